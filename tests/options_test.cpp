// The options file in runs of the installed method: found beside the program when it was
// started through PATH, and values that are no numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "gateway.h"
#include "harness.h"
#include "registration.h"

namespace {

// A simulator and an options file for the runs whose -c is part1.
struct options_run {
    gw_server* gw = nullptr;
    std::string opts;
    options_run(const std::string& part1, const std::string& content)
    {
        gw_config cfg;
        std::string error;
        gw = gw_start(cfg, &error);
        EXPECT_NE(gw, nullptr) << error;
        opts = e2e_install_dir() + "/methods/" + part1 + "_videvu.opts";
        write_file(opts, content);
    }
    ~options_run()
    {
        if (gw) gw_stop(gw);
        std::remove(opts.c_str());
    }
    std::vector<std::string> args(const std::string& part1) const
    {
        return {"-t", "CF",  "-n",       "127.0.0.1", "-p", std::to_string(gw_port(gw)),
                "-c", part1, "-s",       "WS1",       "-j", "JOB1,5",
                "-d", "0,7", "SYS1.DATA"};
    }
};

// The method started by its bare name and found through PATH, from a current directory that
// holds no program. Under wine through the Windows PATH and cmd: wine's loader would hand the
// program its full path, cmd keeps the bare name as a job manager's CreateProcess does.
run_result run_through_path(const std::vector<std::string>& args)
{
    std::string methods = e2e_install_dir() + "/methods";
    std::vector<std::string> argv;
    env_list env;
    if (e2e_under_wine()) {
        env.push_back({"WINEPATH", e2e_path_for_method(methods)});
        argv = {e2e_wine_runner(), "cmd", "/c", "videvu.exe"};
    } else {
        const char* path = std::getenv("PATH");
        argv = {"env", "PATH=" + methods + ":" + (path ? path : ""), "videvu"};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, with_registration(env));
}

TEST(OptionsE2E, StartedThroughPathReadsTheOptionsBesideTheProgram)
{
    E2E_REQUIRE_INSTALL();
    options_run g("PATHRUN", "Encryption = NO\n");
    run_result r = run_through_path(g.args("PATHRUN"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    auto requests = gw_requests(g.gw);
    ASSERT_FALSE(requests.empty()) << r.out << r.err;
    EXPECT_FALSE(requests[0].enciphered) << "the options file beside the program was not read";
}

// The program's own videvu.opts there but not readable (a folder in its place: root reads any
// file) is said in one warning, and the defaults stand.
TEST(OptionsE2E, AnUnreadableProgramFileIsSaid)
{
    E2E_REQUIRE_INSTALL();
    if (e2e_under_wine()) GTEST_SKIP() << "a POSIX case";
    namespace fs = std::filesystem;
    std::string own = e2e_install_dir() + "/methods/videvu.opts", saved = read_file(own);
    fs::remove(own);
    fs::create_directory(own);
    options_run g("UNREAD", "");
    std::remove(g.opts.c_str()); // no per-name file: the program's own is the one looked for
    run_result r = run_method(g.args("UNREAD"));
    fs::remove(own);
    write_file(own, saved);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    size_t at = r.err.find("EQK91000039W");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("videvu.opts: not a regular file", at), std::string::npos) << r.err;
}

TEST(OptionsE2E, ValuesAndLinesNotAsExpectedWarnAndTheRunGoesOn)
{
    E2E_REQUIRE_INSTALL();
    run_result good, bad;
    {
        options_run g("OPTGOOD", "BlockTime = 2\nCheckInterval = 2\n");
        good = run_method(g.args("OPTGOOD"));
    }
    {
        // A byte-order mark first, as editors on Windows write it: the first key still counts.
        options_run g("OPTBAD", "\xEF\xBB\xBF"
                                "BlockTime = banana\nCheckInterval = 0,02\nRetryCont = 3\n"
                                "RetryCount: 5\nBusyPause = 5 s\nTLSCAFile = /srv/my dir/ca.pem\n");
        bad = run_method(g.args("OPTBAD"));
    }
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    EXPECT_EQ(bad.status, good.status) << bad.out << bad.err;
    auto replace = [](std::string s, const std::string& from, const std::string& to) {
        for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
            s.replace(p, from.size(), to);
        return s;
    };
    EXPECT_EQ(replace(bad.out, "OPTBAD", "OPTGOOD"), good.out);

    // Standard error: the same, and one warning line for each value or line, naming the file:
    // the lines in the file's order, then the values in the order of the table.
    std::vector<std::string> rest, warnings;
    for (const auto& line : lines_of(bad.err))
        (line.rfind("EQK910000", 0) == 0 && line[11] == 'W' ? warnings : rest).push_back(line);
    EXPECT_EQ(rest, lines_of(good.err));
    const struct {
        const char* id;
        const char* shown;
    } want[] = {
        {"EQK91000034W", "RetryCont = 3"},
        {"EQK91000035W", "RetryCount: 5"},
        {"EQK91000023W", "CheckInterval = 0,02"},
        {"EQK91000023W", "BlockTime = banana"},
        {"EQK91000023W", "BusyPause = 5 s is"},
        {"EQK91000038W", "TLSCAFile set, but Encryption is YES, not TLS"},
    };
    ASSERT_EQ(warnings.size(), std::size(want)) << bad.err;
    for (size_t i = 0; i < warnings.size(); ++i) {
        EXPECT_EQ(warnings[i].rfind(want[i].id, 0), 0u) << warnings[i];
        EXPECT_NE(warnings[i].find("OPTBAD_videvu.opts"), std::string::npos) << warnings[i];
        EXPECT_NE(warnings[i].find(want[i].shown), std::string::npos) << warnings[i];
    }
}

} // namespace
