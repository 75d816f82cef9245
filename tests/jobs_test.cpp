// The installed method against the gateway simulator: each task from the command line to the
// exit status, the lines for the job manager and the requests the gateway received.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gateway.h"
#include "harness.h"
#include "registration.h"

namespace {

// "ID" and 62 sixes make 64 characters. One case appends "ABCDEF" to get 70 characters and expects
// the id cut back to these 64.
const std::string ID64 = "ID" + std::string(62, '6'); // a job id of 64 characters

// One run of the method, written with designated initializers. The cases that leave scenario empty
// rely on the simulator's own answers, which give JOB00001 and the FOLLOWED lines.
struct job_case {
    std::string name;
    std::string task;
    std::string job_arg;
    std::string scenario = {};              // simulator lines
    std::string options = {};               // more lines of the options file
    std::vector<std::string> lines;         // job-manager lines after the version report
    int status;                             // as the shell sees it
    // Only the requests after the first two are listed here, because check_case checks "CV" and
    // "QS" itself. "{key}" stands for the request key that run_job builds.
    std::vector<std::string> requests = {}; // received after "CV" and "QS"; {key}: the request key
    std::vector<std::string> args = {};     // more options on the command line
    // The simulator ends its replies with this character. The TERM case pairs '#' with "-T 35" on
    // the command line, 35 being the code of '#'.
    char terminator = '\n';
    // This is compared exactly with the count of message-45 warnings, so the default of 0 allows
    // none.
    int reconnects = 0; // warnings on standard error that the link is made again
};

// The warning of a reconnect (message 45), one line each.
int reconnect_warnings(const std::string& err)
{
    int n = 0;
    // Only lines that begin with the identifier, the W and a blank count. A mention of the message
    // elsewhere in a line does not.
    for (const std::string& line : lines_of(err)) n += line.rfind("EQK91000045W ", 0) == 0;
    return n;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    // The search goes on after the inserted text, so a replacement that contains from is not
    // replaced again. "QJ {key} {key}" gets both keys replaced.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

// An expected line with '*' matches a catalog message whatever its wording: the part before
// the first '*' starts the line (the message identifier), and each later part (an argument
// value) occurs in the rest, in order.
bool line_matches(const std::string& expected, const std::string& line)
{
    size_t star = expected.find('*');
    if (star == std::string::npos) return expected == line;
    // The prefix must match exactly. For "EQK91000017  *2", the line must start with "EQK91000017
    // " and hold "2" somewhere after it.
    if (line.compare(0, star, expected, 0, star) != 0) return false;
    size_t at = star;
    while (star != std::string::npos) {
        size_t next = expected.find('*', star + 1);
        // This is the text up to the next '*', or to the end. An empty part, as in "%EQK91000004
        // *", matches anywhere, so only the prefix is checked.
        std::string part =
            expected.substr(star + 1, next == std::string::npos ? next : next - star - 1);
        // The parts are found left to right, each after the end of the one before, so their order
        // counts. Text between the parts is ignored.
        at = line.find(part, at);
        if (at == std::string::npos) return false;
        at += part.size();
        star = next;
    }
    return true;
}

struct outcome {
    run_result run;
    std::vector<gw_request> requests;
    std::string key;
};

// Runs the method once against a fresh simulator, with its own options file beside it.
outcome run_job(const job_case& c, const std::string& c_part1)
{
    // The simulator lives until return, so its requests are copied while it still runs. If it
    // failed to start, the empty outcome makes check_case fail on the status and on the request
    // count.
    gateway gw(c.scenario, c.terminator);
    outcome o;
    if (!gw.gw) return o;
    // The file is named after c_part1, so each case has its own options file and key. The file is
    // removed after the run.
    std::string opts = e2e_install_dir() + "/methods/" + c_part1 + "_videvu.opts";
    // The first line that sets a key wins: the case's own lines come before the defaults.
    write_file(opts, c.options + "CheckInterval = 0\nEncryption = YES\nBlockTime = 0.1\n");

    // The key is built from -c, the station, the two values of -j and the 7 of -d 0,7. For
    // example, "LF3" gives "LF3WS1PAYROLL427", as set below.
    std::vector<std::string> args = {
        "-t", c.task,  "-n", "127.0.0.1", "-p", std::to_string(gw_port(gw.gw)),
        "-c", c_part1, "-s", "WS1",       "-j", "PAYROLL,42",
        "-d", "0,7"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The job argument comes last, after any extra options from the case.
    args.push_back(c.job_arg);
    // The run has a 30-second limit. A run killed at the limit reports status -1, which no case
    // expects.
    o.run = run_method(args, {}, 30);
    o.requests = gw.requests();
    o.key = c_part1 + "WS1PAYROLL427";
    std::remove(opts.c_str());
    return o;
}

void check_case(const job_case& c, const std::string& c_part1, bool enciphered = true)
{
    SCOPED_TRACE(c.name);
    outcome o = run_job(c, c_part1);
    std::string context = "stdout:\n" + o.run.out + "stderr:\n" + o.run.err;

    EXPECT_EQ(o.run.status, c.status) << context;

    // job_lines drops the version report when there is one. A run with a job id prints none, so
    // all its lines are compared.
    std::vector<std::string> lines = job_lines(o.run.out);
    // The sizes must agree first. The comparison stops at the first line that does not match.
    bool same = lines.size() == c.lines.size();
    for (size_t i = 0; same && i < lines.size(); ++i)
        same = line_matches(replace_all(c.lines[i], "{key}", o.key), lines[i]);
    EXPECT_TRUE(same) << context;
    EXPECT_EQ(reconnect_warnings(o.run.err), c.reconnects) << context;

    // Every run opens with the version and the scheduler's status.
    std::vector<std::string> got;
    for (const gw_request& r : o.requests) {
        got.push_back(r.text);
        // Every request has to match the expected cipher mode, including those sent again on a new
        // connection.
        EXPECT_EQ(r.enciphered, enciphered) << r.text;
    }
    // When there are fewer than two requests, the case stops here, before any index below is read.
    ASSERT_GE(got.size(), 2u) << context;
    EXPECT_EQ(got[0], "CV " + o.key);
    // Only the start of "QS" up to the key and a blank is checked, because the scheduler that
    // follows varies: CA7, DLN or RQK.
    EXPECT_EQ(got[1].rfind("QS " + o.key + " ", 0), 0u) << got[1];
    std::vector<std::string> want;
    for (const std::string& r : c.requests) want.push_back(replace_all(r, "{key}", o.key));
    // The remaining requests must match in number and in order.
    EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()), want) << context;
}

void check_cases(const std::vector<job_case>& cases, const std::string& prefix)
{
    // Each case gets the prefix plus its index, for example "KIND0" to "KIND3". This makes the key
    // and the options file different for each case.
    for (size_t i = 0; i < cases.size(); ++i) check_case(cases[i], prefix + std::to_string(i));
}

// These are the lines that the cases with no scenario expect: the launch answer and two query
// answers, each shown as a "%" state line followed by its text.
const std::vector<std::string> FOLLOWED = {"%CJ WAIT JOB00001",         "JOB JOB00001 WAITING",
                                           "%CJ EXEC JOB00001",         "JOB JOB00001 RUNNING",
                                           "%JS JOB JOB00001 ENDED OK", "JOB JOB00001 ENDED OK"};

// The launch request depends on the job argument and the scheduler. CA7 gets "CJ". Under DLN, "CA"
// is for an application, and "CO" is for jobname= or OPNO=. Each case is followed by three queries
// and a finish notice.
TEST(JobsE2E, LaunchEachKindAndFollowToSuccess)
{
    // Skipping here, before check_cases, means no simulator or options file is made when there is
    // no installation.
    E2E_REQUIRE_INSTALL();
    check_cases(
        {
            {.name = "plain job",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .lines = FOLLOWED,
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001",
                          "QJ {key} JOB00001", "FJ {key} JOB00001"}},
            {.name = "DLN application",
             .task = "LJ",
             .job_arg = "PAYAPP",
             .options = "Scheduler = DLN\n",
             .lines = FOLLOWED,
             .status = 0,
             .requests = {"CA {key} DLN PAYAPP", "QJ {key} JOB00001", "QJ {key} JOB00001",
                          "QJ {key} JOB00001", "FJ {key} JOB00001"}},
            {.name = "DLN operation named by its job name, in any case",
             .task = "LJ",
             .job_arg = "jobname=PAY01",
             .options = "Scheduler = DLN\n",
             .lines = FOLLOWED,
             .status = 0,
             .requests = {"CO {key} DLN jobname=PAY01", "QJ {key} JOB00001", "QJ {key} JOB00001",
                          "QJ {key} JOB00001", "FJ {key} JOB00001"}},
            {.name = "DLN operation named by its number",
             .task = "LJ",
             .job_arg = "OPNO=10",
             .options = "Scheduler = DLN\n",
             .lines = FOLLOWED,
             .status = 0,
             .requests = {"CO {key} DLN OPNO=10", "QJ {key} JOB00001", "QJ {key} JOB00001",
                          "QJ {key} JOB00001", "FJ {key} JOB00001"}},
        },
        "KIND");
}

// Encryption = NO comes before the default Encryption = YES, and the first line wins. check_case
// is then told that every request arrives plain.
TEST(JobsE2E, ClearTrafficWhenEncryptionIsOff)
{
    E2E_REQUIRE_INSTALL();
    job_case c = {.name = "clear",
                  .task = "LJ",
                  .job_arg = "PAYJOB",
                  .options = "Encryption = NO\n",
                  .lines = FOLLOWED,
                  .status = 0,
                  .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001",
                               "QJ {key} JOB00001", "FJ {key} JOB00001"}};
    check_case(c, "CLEAR", false);
}

// Launch answers in follow mode ("LJ"): the job is followed after a launch that returned an id
// or a state that is not final.
TEST(JobsE2E, LaunchOutcomesInFollowMode)
{
    // When a final launch answer carries no job id, the finish notice names the request key itself
    // ("FJ {key} {key}"). A refusal (2006), a gateway error (4) and code 3 under RQK send no
    // notice. The gateway error cases print the whole reply, for example "CJR {key} 4 --JCL
    // ERROR".
    E2E_REQUIRE_INSTALL();
    // Code 9 with RetryCount 2 sends the launch three times and prints BUSY each time. It ends
    // with message 17 carrying 2, and status 1. Under CA7, code 3 is resent until code 5 gives
    // JOB00777, which is then followed. Code 2030 to an application gives status 253, while code 9
    // to "CA" is printed whole and the follow goes on.
    check_cases(
        {
            {.name = "success at once",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "cj 2000 -- PAYJOB ENDED OK",
             .lines = {"%JS PAYJOB ENDED OK", "PAYJOB ENDED OK"},
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {.name = "success without a text",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "cj 2010",
             .lines = {"%JS ", ""},
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {.name = "abnormal end: the text alone, then the finish notice",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "cj 2001 -- PAYJOB ABENDED S0C4",
             .lines = {"PAYJOB ABENDED S0C4"},
             .status = 1,
             .requests = {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {.name = "refused",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "cj 2006 -- NOT AUTHORIZED",
             .lines = {"NOT AUTHORIZED"},
             .status = 1,
             .requests = {"CJ {key} CA7 PAYJOB"}},
            {.name = "gateway error: the whole reply",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "cj 4 -- JCL ERROR",
             .lines = {"CJR {key} 4 --JCL ERROR"},
             .status = 1,
             .requests = {"CJ {key} CA7 PAYJOB"}},
            {.name = "code 3 is an error for a scheduler other than CA7",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "cj 3 -- NO SCHEDULER",
             .options = "Scheduler = RQK\n",
             .lines = {"CJR {key} 3 --NO SCHEDULER"},
             .status = 1,
             .requests = {"CJ {key} RQK PAYJOB"}},
            {.name = "busy to the end of the retries",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "cj 9 -- BUSY",
             .options = "RetryCount = 2\n",
             .lines = {"BUSY", "BUSY", "BUSY", "EQK91000017  *2"},
             .status = 1,
             .requests = {"CJ {key} CA7 PAYJOB", "CJ {key} CA7 PAYJOB", "CJ {key} CA7 PAYJOB"}},
            {.name = "code 3 is busy for CA7 and sent again at once",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "cj 3 times=2 -- BUSY\ncj 5 -- JOB00777\nqj 2000 -- DONE",
             .lines = {"BUSY", "BUSY", "%JS DONE", "DONE"},
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "CJ {key} CA7 PAYJOB", "CJ {key} CA7 PAYJOB",
                          "QJ {key} JOB00777", "FJ {key} JOB00777"}},
            {.name = "a code without final meaning: the job is followed by its request key",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "cj 7 -- QUEUED\nqj 2000 -- DONE",
             .lines = {"QUEUED", "%JS DONE", "DONE"},
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} {key}", "FJ {key} {key}"}},
            {.name = "running at launch",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "cj 2002 -- RUNNING\nqj 2000 -- DONE",
             .lines = {"%CJ EXEC {key}", "RUNNING", "%JS DONE", "DONE"},
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} {key}", "FJ {key} {key}"}},
            {.name = "an id of 70 characters keeps 64",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "cj 5 -- " + ID64 + "ABCDEF\nqj 2002 -- RUNNING\nqj 2000 -- DONE",
             .lines = {"%CJ EXEC " + ID64, "RUNNING", "%JS DONE", "DONE"},
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} " + ID64, "QJ {key} " + ID64,
                          "FJ {key} " + ID64}},
            {.name = "application unknown to DLN",
             .task = "LJ",
             .job_arg = "PAYAPP",
             .scenario = "ca 2030 -- WHATEVER",
             .options = "Scheduler = DLN\n",
             .lines = {"APPLICATION UNKNOWN TO DLN"},
             .status = 253,
             .requests = {"CA {key} DLN PAYAPP"}},
            {.name = "code 9 to an application launch is not busy",
             .task = "LJ",
             .job_arg = "PAYAPP",
             .scenario = "ca 9 -- BUSY\nqj 2011 -- APP DONE",
             .options = "Scheduler = DLN\n",
             .lines = {"CAR {key} 9 --BUSY", "%JS APP DONE", "APP DONE"},
             .status = 0,
             .requests = {"CA {key} DLN PAYAPP", "QJ {key} {key}", "FJ {key} {key}"}},
            {.name = "operation refused",
             .task = "LJ",
             .job_arg = "OPNO=3",
             .scenario = "co 2031 -- OP REFUSED",
             .options = "Scheduler = DLN\n",
             .lines = {"OP REFUSED"},
             .status = 1,
             .requests = {"CO {key} DLN OPNO=3"}},
            {.name = "operation ended abnormally",
             .task = "LJ",
             .job_arg = "OPNO=3",
             .scenario = "co 2027 -- OP FAILED",
             .options = "Scheduler = DLN\n",
             .lines = {"OP FAILED"},
             .status = 1,
             .requests = {"CO {key} DLN OPNO=3", "FJ {key} {key}"}},
        },
        "LF");
}

// "GS" for a job without an id launches in status mode and queries once when the launch
// returned the job's id.
TEST(JobsE2E, LaunchOutcomesInStatusMode)
{
    E2E_REQUIRE_INSTALL();
    // "GS" launches without following. Each case's lines include a "%CJ" state line: SUCC, WAIT,
    // EXEC, ABEND or EXTRN. States that are not final (waiting, running, or codes with no final
    // meaning) exit 255, an unknown application exits 253, and failures exit 1. With no scenario,
    // the one query sees WAITING.
    check_cases(
        {
            {.name = "success: one state line without an id",
             .task = "GS",
             .job_arg = "PAYJOB",
             .scenario = "cj 2000 -- DONE",
             .lines = {"%CJ SUCC "},
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {.name = "id received, then one query",
             .task = "GS",
             .job_arg = "PAYJOB",
             .lines = {"%CJ WAIT JOB00001", "JOB JOB00001 WAITING"},
             .status = 255,
             .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001"}},
            {.name = "abnormal end",
             .task = "GS",
             .job_arg = "PAYJOB",
             .scenario = "cj 2004 -- ABENDED",
             .lines = {"%CJ ABEND {key}", "ABENDED"},
             .status = 1,
             .requests = {"CJ {key} CA7 PAYJOB"}},
            {.name = "refused",
             .task = "GS",
             .job_arg = "PAYJOB",
             .scenario = "cj 2006 -- NOT AUTHORIZED",
             .lines = {"%CJ EXTRN ", "NOT AUTHORIZED"},
             .status = 1,
             .requests = {"CJ {key} CA7 PAYJOB"}},
            {.name = "gateway error",
             .task = "GS",
             .job_arg = "PAYJOB",
             .scenario = "cj 9999 -- DOWN",
             .lines = {"%CJ EXTRN ", "CJR {key} 9999 --DOWN"},
             .status = 1,
             .requests = {"CJ {key} CA7 PAYJOB"}},
            {.name = "busy without retries",
             .task = "GS",
             .job_arg = "PAYJOB",
             .scenario = "cj 9 -- BUSY",
             .options = "RetryCount = 0\n",
             .lines = {"BUSY", "%CJ EXTRN ", "EQK91000017  *0"},
             .status = 1,
             .requests = {"CJ {key} CA7 PAYJOB"}},
            {.name = "a code without final meaning",
             .task = "GS",
             .job_arg = "PAYJOB",
             .scenario = "cj 7 -- HELD",
             .lines = {"%CJ EXTRN ", "HELD"},
             .status = 255,
             .requests = {"CJ {key} CA7 PAYJOB"}},
            {.name = "operation chosen from the job text, unknown to DLN",
             .task = "GS",
             .job_arg = "Opno=5",
             .scenario = "co 2030",
             .options = "Scheduler = DLN\n",
             .lines = {"%CJ EXTRN ", "APPLICATION UNKNOWN TO DLN"},
             .status = 253,
             .requests = {"CO {key} DLN Opno=5"}},
            {.name = "application running",
             .task = "GS",
             .job_arg = "PAYAPP",
             .scenario = "ca 2015 -- APP RUNNING",
             .options = "Scheduler = DLN\n",
             .lines = {"%CJ EXEC {key}", "APP RUNNING"},
             .status = 255,
             .requests = {"CA {key} DLN PAYAPP"}},
        },
        "LS");
}

// Query answers while a launched job is followed ("LJ", the launch gives JOB00001), and once
// for a job whose id the job manager gave ("GS" with JOB00077).
TEST(JobsE2E, QueryOutcomes)
{
    // While following ("LJ"), a gateway error ends the job: the whole reply is printed and the
    // finish notice is still sent. Codes with no final meaning, here 2006 and 2030, are printed
    // whole and the follow goes on. Code 2023 ends it like 2000.
    E2E_REQUIRE_INSTALL();
    // "GS" with JOB00077 queries at once, with no launch. An abnormal end exits 0, and its text
    // comes before "%CJ ABEND". For a busy answer, message 17 comes before "%CJ EXTRN ", the
    // reverse of the launch's order in status mode.
    check_cases(
        {
            {.name = "follow: abnormal end after waiting",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "qj 2003 -- WAITING\nqj 2001 -- ABENDED S0C4",
             .lines = {"%CJ WAIT JOB00001", "WAITING", "ABENDED S0C4"},
             .status = 1,
             .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001",
                          "FJ {key} JOB00001"}},
            {.name = "follow: gateway error ends the job",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "qj 1 -- NO SUCH JOB",
             .lines = {"QJR {key} 1 --NO SUCH JOB"},
             .status = 1,
             .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "FJ {key} JOB00001"}},
            {.name = "follow: busy to the end of the retries",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "qj 3 -- BUSY",
             .options = "RetryCount = 1\n",
             .lines = {"BUSY", "BUSY", "EQK91000017  *1"},
             .status = 1,
             .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001",
                          "FJ {key} JOB00001"}},
            {.name = "follow: busy answers are sent again, the follow goes on",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "qj 9 times=2 -- BUSY\nqj 2000 -- DONE",
             .lines = {"BUSY", "BUSY", "%JS DONE", "DONE"},
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001",
                          "QJ {key} JOB00001", "FJ {key} JOB00001"}},
            {.name = "follow: codes without final meaning go on",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "qj 2006 -- HELD\nqj 2030 -- ODD\nqj 2023 -- DONE",
             .lines = {"QJR {key} 2006 --HELD", "QJR {key} 2030 --ODD", "%JS DONE", "DONE"},
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001",
                          "QJ {key} JOB00001", "FJ {key} JOB00001"}},
            {.name = "status: success",
             .task = "GS",
             .job_arg = "PAYJOB,JOB00077",
             .scenario = "qj 2000 -- DONE",
             .lines = {"%CJ SUCC JOB00077"},
             .status = 0,
             .requests = {"QJ {key} JOB00077", "FJ {key} JOB00077"}},
            {.name = "status: abnormal end is reported, not failed",
             .task = "GS",
             .job_arg = "PAYJOB,JOB00077",
             .scenario = "qj 2001 -- ABENDED",
             .lines = {"ABENDED", "%CJ ABEND JOB00077"},
             .status = 0,
             .requests = {"QJ {key} JOB00077"}},
            {.name = "status: waiting",
             .task = "GS",
             .job_arg = "PAYJOB,JOB00077",
             .lines = {"%CJ WAIT JOB00077", "JOB JOB00077 WAITING"},
             .status = 255,
             .requests = {"QJ {key} JOB00077"}},
            {.name = "status: gateway error",
             .task = "GS",
             .job_arg = "PAYJOB,JOB00077",
             .scenario = "qj 6 -- GONE",
             .lines = {"%CJ EXTRN ", "QJR {key} 6 --GONE"},
             .status = 1,
             .requests = {"QJ {key} JOB00077"}},
            {.name = "status: busy without retries",
             .task = "GS",
             .job_arg = "PAYJOB,JOB00077",
             .scenario = "qj 9 -- BUSY",
             .options = "RetryCount = 0\n",
             .lines = {"BUSY", "EQK91000017  *0", "%CJ EXTRN "},
             .status = 1,
             .requests = {"QJ {key} JOB00077"}},
            {.name = "status: a code without final meaning",
             .task = "GS",
             .job_arg = "PAYJOB,JOB00077",
             .scenario = "qj 5 -- ODD",
             .lines = {"%CJ EXTRN ", "QJR {key} 5 --ODD"},
             .status = 255,
             .requests = {"QJ {key} JOB00077"}},
        },
        "Q");
}

// "MJ" queries a given id with no launch. The unsupported "CJ" task prints "%UT", exits 251 and
// sends nothing after "CV" and "QS". "CF" sends one "CF" request: the simulator's default answer
// exits 0, 3002 exits 1 with no lines, and other codes print their text and exit 1.
TEST(JobsE2E, OtherTasks)
{
    E2E_REQUIRE_INSTALL();
    check_cases(
        {
            {.name = "MJ follows a job launched earlier",
             .task = "MJ",
             .job_arg = "JOB00042",
             .lines = {"%CJ WAIT JOB00042", "JOB JOB00042 WAITING", "%CJ EXEC JOB00042",
                       "JOB JOB00042 RUNNING", "%JS JOB JOB00042 ENDED OK",
                       "JOB JOB00042 ENDED OK"},
             .status = 0,
             .requests = {"QJ {key} JOB00042", "QJ {key} JOB00042", "QJ {key} JOB00042",
                          "FJ {key} JOB00042"}},
            {.name = "the CJ task is not supported",
             .task = "CJ",
             .job_arg = "PAYJOB",
             .lines = {"%UT"},
             .status = 251},
            {.name = "CF: file found",
             .task = "CF",
             .job_arg = "PROD.DATA.IN",
             .lines = {},
             .status = 0,
             .requests = {"CF {key} PROD.DATA.IN"}},
            {.name = "CF: file check failed",
             .task = "CF",
             .job_arg = "PROD.DATA.IN",
             .scenario = "cf 3002 -- EMPTY",
             .lines = {},
             .status = 1,
             .requests = {"CF {key} PROD.DATA.IN"}},
            {.name = "CF: another answer",
             .task = "CF",
             .job_arg = "PROD.DATA.IN",
             .scenario = "cf 4 -- NOT CATALOGED",
             .lines = {"NOT CATALOGED"},
             .status = 1,
             .requests = {"CF {key} PROD.DATA.IN"}},
        },
        "T");
}

// The finish notice follows a final answer only from a gateway at V1R3M2 or later, the numbers
// compared as numbers.
TEST(JobsE2E, FinishNoticeByGatewayVersion)
{
    E2E_REQUIRE_INSTALL();
    // The lines of a successful end: the "%JS" state line, then the text on its own.
    const std::vector<std::string> ended = {"%JS DONE", "DONE"};
    // The finish notice is sent only from V1R3M2 upward, with each number compared as a number. So
    // V1R3M10 and V10R1M0 get "FJ", while V1R3M1 does not, even after an abnormal end. "cv 6001"
    // with no version text sends no notice either.
    check_cases(
        {
            {.name = "V1R3M1",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "version V1R3M1\ncj 2000 -- DONE",
             .lines = ended,
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB"}},
            {.name = "V1R3M1, abnormal end",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "version V1R3M1\ncj 2001 -- ABENDED",
             .lines = {"ABENDED"},
             .status = 1,
             .requests = {"CJ {key} CA7 PAYJOB"}},
            {.name = "V1R3M2",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "version V1R3M2\ncj 2000 -- DONE",
             .lines = ended,
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {.name = "V2R1M0",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "version V2R1M0\ncj 2000 -- DONE",
             .lines = ended,
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {.name = "V1R3M10",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "version V1R3M10\ncj 2000 -- DONE",
             .lines = ended,
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {.name = "V10R1M0",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "version V10R1M0\ncj 2000 -- DONE",
             .lines = ended,
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {.name = "no version",
             .task = "LJ",
             .job_arg = "PAYJOB",
             .scenario = "cv 6001\ncj 2000 -- DONE",
             .lines = ended,
             .status = 0,
             .requests = {"CJ {key} CA7 PAYJOB"}},
        },
        "FJ");
}

// The second query reaches the gateway, which closes instead of replying. The run ends with status
// 2 and no finish notice.
TEST(JobsE2E, LinkLostInTheMiddleOfAFollow)
{
    E2E_REQUIRE_INSTALL();
    // The receive failure is reported as a "%" message and, during a launch task, once more
    // as a plain line.
    check_case({.name = "closed after the first query",
                .task = "LJ",
                .job_arg = "PAYJOB",
                .scenario = "qj 2003 -- WAITING\nqj close",
                .lines = {"%CJ WAIT JOB00001", "WAITING", "%EQK91000004  *", "EQK91000004  *"},
                .status = 2,
                .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001"}},
               "LOST");
}

// Reconnect: a query whose link was lost (closed before or after its reply, or no reply in
// time) is sent again on a new connection, opened as at the start (opening block, "CV",
// "QS"); a launch never is. The failures recovered from reach the job manager as nothing; the
// last one, when every reconnect allowed is used, as without Reconnect.
TEST(JobsE2E, ReconnectDuringAFollow)
{
    E2E_REQUIRE_INSTALL();
    // The lines of a follow that one reconnect saves: one WAITING answer, then the final one.
    const std::vector<std::string> done = {"%CJ WAIT JOB00001", "WAITING", "%JS DONE", "DONE"};
    // The lost query, then "CV" and "QS" on the new connection, then the same query again and the
    // notice. check_case already takes the first "CV" and "QS", so only these later ones are
    // listed.
    const std::vector<std::string> reopened = {
        "CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001", "CV {key}",
        "QS {key} CA7",        "QJ {key} JOB00001", "FJ {key} JOB00001"};
    const std::vector<job_case> cases = {
        {.name = "closed before the reply",
         .task = "LJ",
         .job_arg = "PAYJOB",
         .scenario = "qj 2003 -- WAITING\nqj close\nqj 2000 -- DONE",
         .options = "Reconnect = 2\n",
         .lines = done,
         .status = 0,
         .requests = reopened,
         .reconnects = 1},
        // The query after the hang-up never reaches the gateway.
        {.name = "closed after the reply",
         .task = "LJ",
         .job_arg = "PAYJOB",
         .scenario = "qj 2003 hangup -- WAITING\nqj 2000 -- DONE",
         .options = "Reconnect = 1\n",
         .lines = done,
         .status = 0,
         .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "CV {key}", "QS {key} CA7",
                      "QJ {key} JOB00001", "FJ {key} JOB00001"},
         .reconnects = 1},
        {.name = "no reply in time",
         .task = "LJ",
         .job_arg = "PAYJOB",
         .scenario = "qj 2003 -- WAITING\nqj silent\nqj 2000 -- DONE",
         .options = "Reconnect = 1\nBlockTime = 0.05\n",
         .lines = done,
         .status = 0,
         .requests = reopened,
         .reconnects = 1},
        // Every query is lost: two reconnects, then the receive failure as without Reconnect.
        {.name = "every reconnect used",
         .task = "LJ",
         .job_arg = "PAYJOB",
         .scenario = "qj 2003 -- WAITING\nqj close",
         .options = "Reconnect = 2\n",
         .lines = {"%CJ WAIT JOB00001", "WAITING", "%EQK91000004  *", "EQK91000004  *"},
         .status = 2,
         .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001", "CV {key}",
                      "QS {key} CA7", "QJ {key} JOB00001", "CV {key}", "QS {key} CA7",
                      "QJ {key} JOB00001"},
         .reconnects = 2},
        {.name = "MJ: the first query",
         .task = "MJ",
         .job_arg = "JOB00042",
         .scenario = "qj close\nqj 2000 -- DONE",
         .options = "Reconnect = 1\n",
         .lines = {"%JS DONE", "DONE"},
         .status = 0,
         .requests = {"QJ {key} JOB00042", "CV {key}", "QS {key} CA7", "QJ {key} JOB00042",
                      "FJ {key} JOB00042"},
         .reconnects = 1},
        // The launch's answer is lost: the job may run already, so nothing is sent again.
        {.name = "launch lost",
         .task = "LJ",
         .job_arg = "PAYJOB",
         .scenario = "cj close",
         .options = "Reconnect = 3\n",
         .lines = {"%EQK91000004  *", "EQK91000004  *"},
         .status = 2,
         .requests = {"CJ {key} CA7 PAYJOB"}},
    };
    // The prefix gives the keys "RECON0" to "RECON5". The clear case below takes a name of its
    // own.
    check_cases(cases, "RECON");
    // In the clear: the new connection sends no opening block either.
    job_case clear = cases[0];
    // The lines become "Reconnect = 2" and "Encryption = NO", both ahead of the defaults, so NO
    // wins.
    clear.options += "Encryption = NO\n";
    // With false, the "CV" and "QS" of the new connection must also arrive plain.
    check_case(clear, "RECONCLEAR", false);
}

// The gateway stopped during the pause between two queries, then started again on the same
// port (serving, or refusing the scheduler) or never again. The new gateway is asked for the
// same job id and never sees a launch. The reconnect is one warning and one trace line.
TEST(JobsE2E, GatewayStoppedDuringAPause)
{
    E2E_REQUIRE_INSTALL();
    // 0.067 minutes is about 4.02 s, the pause between queries.
    const int pause = 4; // CheckInterval 0.067 minutes
    struct restart_case {
        const char* name;
        // With nullptr, the port stays closed, so the reconnect fails with message 1.
        const char* scenario; // of the gateway started again; nullptr: none is
        std::vector<std::string> lines;
        int status;
        std::vector<std::string> requests; // received by the second gateway
    } cases[] = {
        {"started again",
         "qj 2000 -- DONE",
         {"%JS DONE", "DONE"},
         0,
         {"CV {key}", "QS {key} CA7", "QJ {key} JOB00001", "FJ {key} JOB00001"}},
        {"refusing", "qs 4 -- NOT NOW", {"NOT NOW"}, 2, {"CV {key}", "QS {key} CA7"}},
        {"never again", nullptr, {"%EQK91000001  *", "EQK91000001  *"}, 2, {}},
    };
    int n = 0;
    for (const restart_case& c : cases) {
        SCOPED_TRACE(c.name);
        // STOP0, STOP1 and STOP2 keep the options file, the key and the trace file apart for each
        // case.
        std::string part1 = "STOP" + std::to_string(n++);
        std::string key = part1 + "WS1PAYROLL427";
        std::string opts = e2e_install_dir() + "/methods/" + part1 + "_videvu.opts";
        std::string traces = scratch_dir("reconnect-trace"),
                    trace = traces + "/" + part1 + ".trace";
        // Reconnect = 1 allows one new connection. The trace goes to a scratch folder, named in
        // the method's own path form.
        write_file(opts, "CheckInterval = 0.067\nReconnect = 1\nBlockTime = 0.1\nTraceFolder = " +
                             e2e_path_for_method(traces) + "\n");
        // The first gateway is held by a pointer so that reset can stop it in the middle of the
        // run.
        auto first = std::make_unique<gateway>("qj 2003 -- WAITING", '\n');
        ASSERT_NE(first->gw, nullptr);
        // The port is kept, so the gateway started again listens where the method reconnects.
        int port = gw_port(first->gw);
        run_result run;
        // run_method blocks until the method ends, so it runs on its own thread while this thread
        // stops and starts gateways. run is read only after join.
        std::thread method([&] {
            run = run_method({"-t", "LJ", "-n", "127.0.0.1", "-p", std::to_string(port), "-c",
                              part1, "-s", "WS1", "-j", "PAYROLL,42", "-d", "0,7", "PAYJOB"},
                             {{"VIDEVU_TRACE", e2e_path_for_method(trace)}}, 60);
        });
        // Stopped once the first query is answered; the next query, one pause later, finds
        // the connection closed, and the reconnect comes one more pause after that.
        auto asked = [&] {
            for (const gw_request& r : first->requests())
                if (r.text.rfind("QJ ", 0) == 0) return true;
            return false;
        };
        // Wait up to 600 times 50 ms, about 30 s, for the first query.
        for (int i = 0; i < 600 && !asked(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the answer on its way
        first.reset();
        std::unique_ptr<gateway> second;
        if (c.scenario) {
            // Waiting 6 s, one and a half pauses, starts the new gateway after the query that
            // finds the link closed (about 4 s) and before the reconnect (about 8 s).
            std::this_thread::sleep_for(std::chrono::milliseconds(pause * 1500));
            second = std::make_unique<gateway>(c.scenario, '\n', port);
        }
        method.join();
        std::remove(opts.c_str());
        std::string context = "stdout:\n" + run.out + "stderr:\n" + run.err;

        EXPECT_EQ(run.status, c.status) << context;
        // These are the first gateway's answers, which come before the lines of each case.
        std::vector<std::string> want = {"%CJ WAIT JOB00001", "WAITING"};
        want.insert(want.end(), c.lines.begin(), c.lines.end());
        std::vector<std::string> lines = job_lines(run.out);
        bool same = lines.size() == want.size();
        for (size_t i = 0; same && i < lines.size(); ++i) same = line_matches(want[i], lines[i]);
        EXPECT_TRUE(same) << context;
        // One warning is expected in each case, including when no gateway comes back.
        EXPECT_EQ(reconnect_warnings(run.err), 1) << context;
        int traced = 0;
        // The trace must show the one reconnect as "reconnect 1 of 1" exactly once.
        for (const std::string& line : lines_of(read_file(trace)))
            traced += line.find("reconnect 1 of 1") != std::string::npos;
        EXPECT_EQ(traced, 1) << read_file(trace);
        std::vector<std::string> got;
        // In the case with no restart, second stays null, so got stays empty, as that case
        // expects.
        if (second)
            for (const gw_request& r : second->requests()) got.push_back(r.text);
        std::vector<std::string> expected;
        for (const std::string& r : c.requests) expected.push_back(replace_all(r, "{key}", key));
        EXPECT_EQ(got, expected) << context;
    }
}

// With another record terminator the job's id is taken without the terminator that ends the
// reply: the state lines and the later requests carry the id alone.
TEST(JobsE2E, OtherRecordTerminator)
{
    E2E_REQUIRE_INSTALL();
    // "-T 35" tells the method the terminator whose code is 35, '#', which the simulator uses. So
    // the id must come without '#' in the lines and in the later requests.
    check_case({.name = "-T 35",
                .task = "LJ",
                .job_arg = "PAYJOB",
                .scenario = "qj 2002 -- RUNNING\nqj 2000 -- DONE",
                // The terminator ends each reply: no part of the job's lines.
                .lines = {"%CJ EXEC JOB00001", "RUNNING", "%JS DONE", "DONE"},
                .status = 0,
                .requests = {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001",
                             "FJ {key} JOB00001"},
                .args = {"-T", "35"},
                .terminator = '#'},
               "TERM");
}

// "LJ" pauses for the poll interval before its first query; "MJ" asks at once and pauses
// only between queries.
TEST(JobsE2E, PauseBeforeQueries)
{
    E2E_REQUIRE_INSTALL();
    using std::chrono::duration;
    // 0.034 minutes is 2.04 s.
    const double pause = 2.0; // CheckInterval 0.034 minutes
    // The seconds between two requests, taken from the times the simulator recorded.
    auto gap = [](const gw_request& a, const gw_request& b) {
        return duration<double>(b.at - a.at).count();
    };
    // "LJ": launch, one query that ends the job. "MJ": two queries.
    struct pause_case {
        const char* task;
        const char* scenario;
    } cases[] = {{"LJ", "qj 2000 -- DONE"}, {"MJ", "qj 2003 -- WAITING\nqj 2000 -- DONE"}};
    for (const pause_case& p : cases) {
        SCOPED_TRACE(p.task);
        // JOB00042 is the job name that "LJ" launches and the id that "MJ" follows. run_job is
        // used here, not check_case, so only the status and the timing are checked.
        job_case c = {.name = p.task,
                      .task = p.task,
                      .job_arg = "JOB00042",
                      .scenario = p.scenario,
                      .options = "CheckInterval = 0.034\n",
                      .lines = {},
                      .status = 0};
        outcome o = run_job(c, std::string("PAUSE") + p.task);
        EXPECT_EQ(o.run.status, 0) << o.run.out << o.run.err;
        std::vector<gw_request> queries;
        for (const gw_request& r : o.requests)
            if (r.text.rfind("QJ ", 0) == 0) queries.push_back(r);
        ASSERT_GE(o.requests.size(), 2u);
        ASSERT_FALSE(queries.empty());
        // o.requests[1] is "QS", the last request before the task begins.
        double first = gap(o.requests[1], queries[0]); // from "QS" to the first query
        if (p.task[0] == 'L') {
            // 0.1 s of slack below 2.04 s still means a full pause before the first query of "LJ".
            EXPECT_GE(first, pause - 0.1);
        } else {
            // "MJ" must ask well within the pause, and pause only between its two queries.
            EXPECT_LT(first, pause - 0.5);
            ASSERT_EQ(queries.size(), 2u);
            EXPECT_GE(gap(queries[0], queries[1]), pause - 0.1);
        }
    }
}

// A busy answer is sent again BusyPause seconds later, not in the same millisecond.
TEST(JobsE2E, BusyPauseSpacesTheResends)
{
    E2E_REQUIRE_INSTALL();
    // Two busy answers, then an id, then the end. With BusyPause = 1, each resend should come a
    // second later.
    job_case c = {.name = "busy pause",
                  .task = "LJ",
                  .job_arg = "PAYJOB",
                  .scenario = "cj 9 times=2 -- BUSY\ncj 5 -- JOB00777\nqj 2000 -- DONE",
                  .options = "BusyPause = 1\n",
                  .lines = {},
                  .status = 0};
    outcome o = run_job(c, "BUSYPAUSE");
    EXPECT_EQ(o.run.status, 0) << o.run.out << o.run.err;
    std::vector<gw_request> launches;
    for (const gw_request& r : o.requests)
        if (r.text.rfind("CJ ", 0) == 0) launches.push_back(r);
    // Three launches: two busy and the one that got JOB00777.
    ASSERT_EQ(launches.size(), 3u) << o.run.out;
    // Each gap must be at least 0.9 s, allowing 0.1 s below the BusyPause of 1 s.
    for (size_t i = 1; i < launches.size(); ++i)
        EXPECT_GE(std::chrono::duration<double>(launches[i].at - launches[i - 1].at).count(), 0.9);
}

} // namespace
