// A run stopped from outside (SIGTERM, SIGINT, SIGHUP; under wine what the runner delivers as
// the console's events): one line for the job manager with the job's id, exit status 4, the
// link closed cleanly and no finish notice.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gateway.h"
#include "harness.h"

namespace {

struct stop_case {
    std::string name;
    std::string scenario;
    std::string options;      // more lines of the options file, before the defaults
    std::string task;         // -t
    std::string job_arg;      // the job argument
    std::string signal_after; // the request after which the signal goes, "" any; ...
    int wait_ms;              // ... and how long after it
    std::string line;         // the last job-manager line: its start, then a part after
    std::string line_part;
    std::vector<std::string> sent; // command codes received after CV and QS
};

// The signals that the method catches, and under wine what wine turns into console events.
std::vector<int> stop_signals()
{
    if (e2e_under_wine()) return {SIGINT};
    return {SIGTERM, SIGINT, SIGHUP};
}

const char* signal_word(int sig)
{
    if (e2e_under_wine()) return "Ctrl+C";
    return sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP";
}

// Waits until the simulator received a request starting with code (any request when empty).
bool await_request(gateway& gw, const std::string& code)
{
    for (int i = 0; i < 600; ++i) {
        for (const gw_request& r : gw.requests())
            if (code.empty() || r.text.rfind(code + " ", 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void check_stop(const stop_case& c, int sig, const std::string& c_part1)
{
    SCOPED_TRACE(c.name + " " + signal_word(sig));
    gateway gw(c.scenario, '\n');
    ASSERT_NE(gw.gw, nullptr);
    std::string opts = e2e_install_dir() + "/methods/" + c_part1 + "_videvu.opts";
    write_file(opts, c.options + "CheckInterval = 0.5\nEncryption = YES\nBlockTime = 0.1\n");
    std::vector<std::string> args = {
        "-t", c.task,  "-n",     "127.0.0.1", "-p", std::to_string(gw_port(gw.gw)),
        "-c", c_part1, "-s",     "WS1",       "-j", "PAYROLL,42",
        "-d", "0,7",   c.job_arg};
    bool sent = false;
    run_result r = run_method_during(
        args,
        [&](int pid) {
            int target = method_process(pid);
            if (target < 0 || !await_request(gw, c.signal_after)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.wait_ms));
            sent = kill(target, sig) == 0;
        },
        {}, 30);
    std::remove(opts.c_str());
    std::string context = "stdout:\n" + r.out + "stderr:\n" + r.err;
    ASSERT_TRUE(sent) << context;

    EXPECT_EQ(r.status, 4) << context;
    std::vector<std::string> lines = job_lines(r.out);
    ASSERT_FALSE(lines.empty()) << context;
    const std::string& last = lines.back();
    EXPECT_EQ(last.rfind(c.line, 0), 0u) << context;
    EXPECT_NE(last.find(signal_word(sig)), std::string::npos) << context;
    EXPECT_NE(last.find(c.line_part), std::string::npos) << context;
    // Only the stop's line speaks of it: no link failure line before it.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_NE(lines[i].rfind("%EQK", 0), 0u) << context;

    std::vector<std::string> got;
    for (const gw_request& q : gw.requests()) got.push_back(q.text.substr(0, 2));
    ASSERT_GE(got.size(), 2u) << context;
    EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()), c.sent) << context;
    // The link was closed, not dropped: the simulator met an orderly end after a whole record
    // (its session may see the end a moment after the method has gone).
    for (int i = 0; i < 100 && gw_clean_closes(gw.gw) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gw_clean_closes(gw.gw), 1) << context;
}

} // namespace

TEST(StopE2E, StoppedRunsWriteOneLineAndEndWithStatus4)
{
    E2E_REQUIRE_INSTALL();
    const std::vector<stop_case> cases = {
        // A job followed again, between two queries: the pause ends at once.
        {"between queries",
         "",
         "",
         "MJ",
         "JOB00077",
         "QJ",
         500,
         "%EQK91000065 ",
         "JOB00077",
         {"QJ"}},
        // After the launch, in the pause before the first query.
        {"after the launch", "", "", "LJ", "JOB1", "CJ", 500, "%EQK91000065 ", "JOB00001", {"CJ"}},
        // The query's answer never comes: the wait for it ends at once (BlockTime is a
        // minute: the run would otherwise outlast the harness's 30 s).
        {"waiting for a query's answer",
         "qj silent\n",
         "BlockTime = 1\n",
         "MJ",
         "JOB00077",
         "QJ",
         500,
         "%EQK91000065 ",
         "JOB00077",
         {"QJ"}},
        // During the launch's exchange: its answer is waited for, and its id named.
        {"during the launch",
         "launch 5 delay=3000 -- JOB00042\n",
         "",
         "LJ",
         "JOB1",
         "CJ",
         200,
         "%EQK91000065 ",
         "JOB00042",
         {"CJ"}},
        // Between two busy answers to a launch: nothing was launched, also for a status
        // report (whose request key is no job's id).
        {"between busy answers",
         "cj 9 -- BUSY\n",
         "BusyPause = 30\n",
         "LJ",
         "JOB1",
         "CJ",
         500,
         "%EQK91000066 ",
         "",
         {"CJ"}},
        {"status report between busy answers",
         "cj 9 -- BUSY\n",
         "BusyPause = 30\n",
         "GS",
         "JOB1",
         "CJ",
         500,
         "%EQK91000066 ",
         "",
         {"CJ"}},
        // During a launch answered busy, with no pause before the re-send: the launch is not
        // sent again.
        {"during a launch answered busy",
         "cj 9 delay=2000 times=1 -- BUSY\n",
         "",
         "LJ",
         "JOB1",
         "CJ",
         200,
         "%EQK91000066 ",
         "",
         {"CJ"}},
        // Before any launch, waiting for "QS": nothing is launched afterwards.
        {"before the launch",
         "qs silent\n",
         "BlockTime = 1\n",
         "LJ",
         "JOB1",
         "QS",
         500,
         "%EQK91000066 ",
         "",
         {}},
    };
    int n = 0;
    for (int sig : stop_signals())
        for (const stop_case& c : cases) check_stop(c, sig, "STOP" + std::to_string(n++));
}
