// videvu --check against the simulator: the options and where each value came from, then the
// connection, CV and QS, each step passed or FAILED with a run's status; nothing launched, no
// line for the job manager.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gateway.h"
#include "harness.h"
#include "registration.h"

namespace {

// The check's lines that begin with one of the prefixes, in order.
std::vector<std::string> lines_starting(const std::string& out,
                                        const std::vector<std::string>& prefixes)
{
    std::vector<std::string> got;
    for (const std::string& line : lines_of(out))
        for (const std::string& p : prefixes)
            if (line.rfind(p, 0) == 0) got.push_back(line);
    return got;
}

// A per-name file that inherits the installation's sample (Scheduler CA7 on its line) and sets
// its own CheckInterval; Encryption NO so that the simulator's requests read plain.
struct check_files {
    std::string opts = e2e_install_dir() + "/methods/CHK_videvu.opts";
    check_files()
    {
        write_file(opts,
                   "# the check\nInherit = videvu.opts\nEncryption = NO\nCheckInterval = 0.01\n");
    }
    ~check_files() { std::remove(opts.c_str()); }
};

run_result run_check(int port)
{
    return run_method(
        {"--check", "-n", "127.0.0.1", "-p", std::to_string(port), "-c", "CHK", "-s", "WS1"}, {},
        30);
}

} // namespace

// The whole check: each gateway's answers decide which step fails and the exit status; only CV
// and QS reach the gateway. A CV that fails its checks is status 1 and QS still follows, as in
// a run.
TEST(CheckE2E, StepsAndTheirStatus)
{
    E2E_REQUIRE_INSTALL();
    check_files files;
    const std::vector<std::string> steps = {"connect ", "opening ", "CV ", "QS ", "check ", "    "};
    struct row {
        const char* name;
        const char* scenario;
        int status;
        std::vector<std::string> lines; // the step lines after "connect"
    } rows[] = {
        {"a gateway that serves the scheduler",
         "",
         0,
         {"opening       passed: Encryption = NO: the records go plain",
          "CV            passed: gateway version V1R3M2; it gets the finish notice (FJ)",
          "QS            passed: the gateway serves the scheduler CA7",
          "check passed: nothing was launched or queried"}},
        {"an old gateway that does not serve it",
         "version V1R3M1\nqs 4 -- NOT SERVED\n",
         2,
         {"opening       passed: Encryption = NO: the records go plain",
          "CV            passed: gateway version V1R3M1; before V1R3M2: no finish notice (FJ)",
          "QS            FAILED (status 2): the gateway did not say that it serves the scheduler "
          "CA7",
          "    NOT SERVED", "check FAILED: the first step marked FAILED gives the status"}},
        {"a CV answer that fails its checks",
         "cv 6000 key=OTHER -- V1R3M2\n",
         1,
         {"opening       passed: Encryption = NO: the records go plain",
          "CV            FAILED (status 1): version unknown: no finish notice",
          "QS            passed: the gateway serves the scheduler CA7",
          "check FAILED: the first step marked FAILED gives the status"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        gateway gw(r.scenario, '\n');
        run_result res = run_check(gw_port(gw.gw));
        EXPECT_EQ(res.status, r.status) << res.out << res.err;
        std::vector<std::string> got = lines_starting(res.out, steps);
        // The kept lines of CV's failure name its reply; only their start is compared.
        std::vector<std::string> shown;
        for (const std::string& l : got)
            if (l.rfind("    EQK", 0) != 0) shown.push_back(l);
        ASSERT_FALSE(shown.empty()) << res.out;
        EXPECT_EQ(shown[0].rfind("connect       passed: 127.0.0.1 port ", 0), 0u) << res.out;
        shown.erase(shown.begin());
        EXPECT_EQ(shown, r.lines) << res.out;
        std::vector<std::string> texts;
        for (const gw_request& q : gw.requests()) texts.push_back(q.text.substr(0, 2));
        EXPECT_EQ(texts, (std::vector<std::string>{"CV", "QS"}));
        for (const std::string& l : lines_of(res.out)) EXPECT_NE(l.rfind("%", 0), 0u) << l;
    }
}

// The options part: the file chosen, the names looked for, the file inherited, and every value
// with the file and line it came from or "default".
TEST(CheckE2E, ShowsWhereEachValueCameFrom)
{
    E2E_REQUIRE_INSTALL();
    check_files files;
    gateway gw("", '\n');
    run_result res = run_check(gw_port(gw.gw));
    ASSERT_EQ(res.status, 0) << res.out << res.err;
    std::string sep = e2e_under_wine() ? "\\" : "/";
    std::vector<std::string> got = lines_starting(
        res.out,
        {"options file: ", "  looked for: ", "  inherits: ", "  Encryption ", "  Scheduler ",
         "  TLSCAFile ", "  Inherit ", "  CheckInterval ", "  BlockTime ", "command line: "});
    ASSERT_EQ(got.size(), 10u) << res.out;
    EXPECT_NE(got[0].find(sep + "CHK_videvu.opts"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("CHK_videvu.opts, then "), std::string::npos) << got[1];
    EXPECT_NE(got[2].find(sep + "videvu.opts"), std::string::npos) << got[2];
    // Minutes as the run uses them.
    EXPECT_NE(got[3].find("  CheckInterval  = 0.01   ("), std::string::npos) << got[3];
    EXPECT_NE(got[3].find("CHK_videvu.opts line 4; 0.600 s)"), std::string::npos) << got[3];
    EXPECT_NE(got[4].find("Scheduler      = CA7   ("), std::string::npos) << got[4];
    EXPECT_NE(got[4].find(sep + "videvu.opts line "), std::string::npos) << got[4];
    EXPECT_NE(got[5].find("Encryption     = NO   ("), std::string::npos) << got[5];
    EXPECT_NE(got[5].find("CHK_videvu.opts line 3)"), std::string::npos) << got[5];
    EXPECT_NE(got[6].find("  BlockTime      = 2   ("), std::string::npos) << got[6];
    EXPECT_NE(got[6].find("; 120 s)"), std::string::npos) << got[6];
    EXPECT_EQ(got[7], "  TLSCAFile      = (none)   (default)");
    EXPECT_NE(got[8].find("CHK_videvu.opts line 2)"), std::string::npos) << got[8];
    EXPECT_EQ(got[9], "command line: gateway 127.0.0.1 port " + std::to_string(gw_port(gw.gw)) +
                          ", station WS1, records end with byte 10");
}

// Nothing listens: the connect step fails with a run's status and message, and nothing follows.
TEST(CheckE2E, ARefusedConnectEndsTheCheck)
{
    E2E_REQUIRE_INSTALL();
    check_files files;
    int port;
    {
        gateway gone("", '\n');
        port = gw_port(gone.gw);
    }
    run_result res = run_check(port);
    EXPECT_EQ(res.status, 2) << res.out << res.err;
    std::vector<std::string> got = lines_starting(res.out, {"connect ", "    ", "check ", "CV "});
    ASSERT_EQ(got.size(), 3u) << res.out;
    EXPECT_EQ(got[0], "connect       FAILED (status 2): 127.0.0.1 port " + std::to_string(port));
    EXPECT_EQ(got[1].rfind("    EQK91000001  ", 0), 0u) << got[1];
    EXPECT_EQ(got[2], "check FAILED: the first step marked FAILED gives the status");
}

// A command line the run would refuse: the parser's own message, for a person, and status 2.
TEST(CheckE2E, ARefusedCommandLineIsForAPersonToo)
{
    E2E_REQUIRE_INSTALL();
    run_result res = run_method({"--check", "-p", "5001"}, {}, 30);
    EXPECT_EQ(res.status, 2) << res.out << res.err;
    EXPECT_EQ(lines_of(res.out),
              (std::vector<std::string>{
                  "EQK91000026  Option -n is missing; -n and -p name the gateway to connect to.",
                  "command line  FAILED (status 2)",
                  "check FAILED: the first step marked FAILED gives the status"}));
}

// Stopped while it waits for the gateway's answer to QS: the step says so, with a stopped
// run's status.
TEST(CheckE2E, AStoppedCheckSaysSo)
{
    E2E_REQUIRE_INSTALL();
    check_files files;
    gateway gw("qs silent\n", '\n');
    run_result res = run_method_stopped(
        {"--check", "-n", "127.0.0.1", "-p", std::to_string(gw_port(gw.gw)), "-c", "CHK", "-s",
         "WS1"},
        [&] { return gw.requests().size() >= 2; }, 300, {}, 30);
    EXPECT_EQ(res.status, 4) << res.out << res.err;
    std::vector<std::string> got = lines_starting(res.out, {"QS ", "check "});
    ASSERT_EQ(got.size(), 2u) << res.out;
    EXPECT_EQ(got[0].rfind("QS            FAILED (status 4): stopped by ", 0), 0u) << got[0];
    EXPECT_EQ(got[1], "check FAILED: the first step marked FAILED gives the status");
}
