// The installed method's command line: rejections, a wrong task code, usage and version.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "gateway.h"
#include "harness.h"

namespace {

const std::string REVISION = "$Revision: 1.22.1.2.1.4 $";

bool starts_with(const std::string& s, const std::string& p)
{
    return s.compare(0, p.size(), p) == 0;
}

TEST(CommandLineE2E, RejectedCommandLinesEndWithTwo)
{
    E2E_REQUIRE_INSTALL();
    struct row {
        std::vector<std::string> args;
        std::vector<std::string> prefixes; // each line's beginning
        std::string arg;                   // the argument the message shows
    } rows[] = {
        {{}, {}, ""},
        {{"JOB"}, {}, ""},
        {{"-t", "LJ", "-n", "127.0.0.1"}, {}, ""},
        {{"-t", "LJ", "-p"}, {"%EQK91000007  "}, "-p"},
        {{"-t", "LJ", "-x", "JOB"}, {"%EQK91000008  "}, "-x"},
        // Nothing listens on port 1: a run that tried would add a connect failure.
        {{"-t", "LJ", "-n", "127.0.0.1", "JOB"}, {"%EQK91000026  "}, "-p"},
        {{"-t", "CF", "-p", "1", "SYS1.DATA"}, {"%EQK91000026  "}, "-n"},
        {{"-t", "LJ", "-n", "127.0.0.1", "-p", "1", "-T", "0x3b", "JOB"},
         {"%EQK91000027  "},
         "0x3b"},
    };
    for (const auto& r : rows) {
        run_result res = run_method(r.args);
        std::string cmd;
        for (auto& a : r.args) cmd += a + " ";
        EXPECT_EQ(res.status, 2) << cmd;
        auto lines = lines_of(res.out);
        ASSERT_EQ(lines.size(), r.prefixes.size()) << cmd << res.out;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(starts_with(lines[i], r.prefixes[i])) << lines[i];
            EXPECT_NE(lines[i].find(r.arg), std::string::npos) << lines[i];
        }
    }
}

TEST(CommandLineE2E, PortOutOfRangeOrNoNumberConnectsNowhere)
{
    E2E_REQUIRE_INSTALL();
    gw_config cfg;
    std::string error;
    gw_server* gw = gw_start(cfg, &error);
    ASSERT_NE(gw, nullptr) << error;
    // Read as before, the first two would reach the simulator: port + 65536 wraps to it.
    std::string port = std::to_string(gw_port(gw));
    for (const std::string& value :
         {std::to_string(gw_port(gw) + 65536), port + "abc", std::string("0"), std::string("-5")}) {
        run_result res = run_method({"-t", "CF", "-n", "127.0.0.1", "-p", value, "SYS1.DATA"});
        EXPECT_EQ(res.status, 2) << value;
        auto lines = lines_of(res.out);
        ASSERT_EQ(lines.size(), 1u) << value << ": " << res.out;
        EXPECT_TRUE(starts_with(lines[0], "%EQK91000022  ")) << lines[0];
        EXPECT_NE(lines[0].find("-p"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(value), std::string::npos) << lines[0];
    }
    EXPECT_EQ(gw_connections(gw), 0);
    gw_stop(gw);
}

TEST(CommandLineE2E, WrongTaskCode)
{
    E2E_REQUIRE_INSTALL();
    run_result res = run_method({"-t", "lj", "-n", "127.0.0.1", "-p", "1", "JOB1"});
    EXPECT_EQ(res.status, 2);
    auto lines = lines_of(res.out);
    ASSERT_EQ(lines.size(), 2u) << res.out;
    EXPECT_TRUE(starts_with(lines[0], "EQK91000013  ")) << lines[0];
    EXPECT_NE(lines[0].find("lj"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "%UT");
}

TEST(CommandLineE2E, UsageAndVersion)
{
    E2E_REQUIRE_INSTALL();
    run_result res = run_method({"-t", "LJ", "-U", "JOB1"});
    EXPECT_EQ(res.status, 2);
    auto lines = lines_of(res.out);
    ASSERT_GE(lines.size(), 4u) << res.out;
    EXPECT_TRUE(starts_with(lines[0], "KVX for UNIX ")) << lines[0];
    EXPECT_NE(lines[0].find("videvu"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - REVISION.size() - 3), " (" + REVISION + ")");
    EXPECT_EQ(lines[1], "Program patch revision: " + REVISION);
    EXPECT_TRUE(starts_with(lines[2], "EQK91000014  ")) << lines[2];
    EXPECT_NE(lines[2].find("videvu"), std::string::npos) << lines[2];
    // The usage lines name every option the method takes.
    std::string usage = res.out.substr(res.out.find("EQK91000014"));
    for (char letter : std::string("cnprsdlojqtwSTDvVuU")) {
        std::string option = std::string("-") + letter;
        size_t at = usage.find(option);
        while (at != std::string::npos && std::isalpha((unsigned char)usage[at + 2]))
            at = usage.find(option, at + 1);
        EXPECT_NE(at, std::string::npos) << option << " in\n" << usage;
    }
    EXPECT_NE(usage.find("EQK91000081  To try the link without a job: videvu --check "),
              std::string::npos)
        << usage;

    // -v as the first argument ends with 0, anywhere else with 2.
    EXPECT_EQ(run_method({"-v"}).status, 0);
    EXPECT_EQ(run_method({"-V", "-t", "LJ", "JOB1"}).status, 0);
    EXPECT_EQ(run_method({"-t", "LJ", "-v", "JOB1"}).status, 2);
}

// A value that would end a request early, or an options name that leaves its folder, is refused
// before the gateway is reached: one "%" line naming the option, status 2, no connection.
TEST(CommandLineE2E, ValuesThatWouldBreakARequestSendNothing)
{
    E2E_REQUIRE_INSTALL();
    gateway gw("", '\n');
    ASSERT_NE(gw.gw, nullptr);
    std::string port = std::to_string(gw_port(gw.gw));
    struct row {
        std::vector<std::string> args; // before the job argument
        std::string job;
        std::string prefix;             // the line's beginning
        std::vector<std::string> shown; // in the line, in order
    } rows[] = {
        // A second request hidden in the job argument, as a job's author could write it.
        {{}, "PAYJOB\nCJ DEMOWS1PAY17 CA7 EVILJOB", "%EQK91000041  ", {"0x0A", "7"}},
        {{}, "PAYJOB,ID\r1", "%EQK91000041  ", {"0x0D", "10"}},
        {{"-T", "35"}, "PAY#JOB", "%EQK91000041  ", {"0x23", "4"}},
        {{"-c", "DE\tMO"}, "PAYJOB", "%EQK91000040  ", {"-c", "0x09", "3"}},
        {{"-s", "WS1\x1b"}, "PAYJOB", "%EQK91000040  ", {"-s", "0x1B", "4"}},
        {{"-j", "PAY\x7f,1"}, "PAYJOB", "%EQK91000040  ", {"-j", "0x7F", "4"}},
        {{"-d", "0,7\n"}, "PAYJOB", "%EQK91000040  ", {"-d", "0x0A", "4"}},
        {{"-c", "../../../tmp/a,PROD"}, "PAYJOB", "%EQK91000042  ", {"-c", "../../../tmp/a"}},
        {{"-c", "sub\\a"}, "PAYJOB", "%EQK91000042  ", {"-c", "sub\\a"}},
        {{"-c", "C:a,PROD"}, "PAYJOB", "%EQK91000042  ", {"-c", "C:a"}},
        {{"-c", "a..b"}, "PAYJOB", "%EQK91000042  ", {"-c", "a..b"}},
    };
    for (const auto& r : rows) {
        std::vector<std::string> args = {"-t",   "LJ", "-n",  "127.0.0.1", "-p",    port, "-c",
                                         "DEMO", "-s", "WS1", "-j",        "PAY,1", "-d", "0,7"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        args.push_back(r.job);
        run_result res = run_method(args);
        std::string what = r.job + " " + (r.args.empty() ? "" : r.args[1]);
        EXPECT_EQ(res.status, 2) << what;
        auto lines = lines_of(res.out);
        ASSERT_EQ(lines.size(), 1u) << what << ": " << res.out;
        EXPECT_TRUE(starts_with(lines[0], r.prefix)) << lines[0];
        size_t at = r.prefix.size();
        for (const std::string& s : r.shown) {
            at = lines[0].find(s, at);
            ASSERT_NE(at, std::string::npos) << s << " in " << lines[0];
        }
    }
    EXPECT_EQ(gw_connections(gw.gw), 0);
}

// Every tool of the installation answers -h and --help with its usage on standard output.
TEST(CommandLineE2E, ToolsAnswerHelp)
{
    E2E_REQUIRE_INSTALL();
    std::vector<std::string> tools = {"ucvconv"};
    if (!e2e_under_wine()) tools.insert(tools.end(), {"qzbgw", "mkcat"});
    for (const std::string& tool : tools) {
        for (const char* flag : {"-h", "--help"}) {
            run_result r = run_installed("bin/" + tool + (e2e_under_wine() ? ".exe" : ""), {flag});
            EXPECT_EQ(r.status, 0) << tool << " " << flag;
            EXPECT_EQ(r.out.rfind("usage: " + tool, 0), 0u) << tool << " " << flag << r.out;
        }
    }
}

} // namespace
