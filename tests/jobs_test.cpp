// The installed method against the gateway simulator: each task from the command line to the
// exit status, the lines for the job manager and the requests the gateway received.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "gateway.h"
#include "harness.h"

namespace {

const std::string ID64 = "ID" + std::string(62, '6'); // a job id of 64 characters

struct job_case {
    std::string name;
    std::string task;
    std::string job_arg;
    std::string scenario;               // simulator lines
    std::string options;                // more lines of the options file
    std::vector<std::string> lines;     // job-manager lines after the version report
    int status;                         // as the shell sees it
    std::vector<std::string> requests;  // received after "CV" and "QS"; {key}: the request key
    std::vector<std::string> args = {}; // more options on the command line
    char terminator = '\n';
};

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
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
    if (line.compare(0, star, expected, 0, star) != 0) return false;
    size_t at = star;
    while (star != std::string::npos) {
        size_t next = expected.find('*', star + 1);
        std::string part =
            expected.substr(star + 1, next == std::string::npos ? next : next - star - 1);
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
    gateway gw(c.scenario, c.terminator);
    outcome o;
    if (!gw.gw) return o;
    std::string opts = e2e_install_dir() + "/methods/" + c_part1 + "_videvu.opts";
    // The first line that sets a key wins: the case's own lines come before the defaults.
    write_file(opts, c.options + "CheckInterval = 0\nEncryption = YES\nBlockTime = 0.1\n");

    std::vector<std::string> args = {
        "-t", c.task,  "-n", "127.0.0.1", "-p", std::to_string(gw_port(gw.gw)),
        "-c", c_part1, "-s", "WS1",       "-j", "PAYROLL,42",
        "-d", "0,7"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(c.job_arg);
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

    std::vector<std::string> lines = job_lines(o.run.out);
    bool same = lines.size() == c.lines.size();
    for (size_t i = 0; same && i < lines.size(); ++i)
        same = line_matches(replace_all(c.lines[i], "{key}", o.key), lines[i]);
    EXPECT_TRUE(same) << context;

    // Every run opens with the version and the scheduler's status.
    std::vector<std::string> got;
    for (const gw_request& r : o.requests) {
        got.push_back(r.text);
        EXPECT_EQ(r.enciphered, enciphered) << r.text;
    }
    ASSERT_GE(got.size(), 2u) << context;
    EXPECT_EQ(got[0], "CV " + o.key);
    EXPECT_EQ(got[1].rfind("QS " + o.key + " ", 0), 0u) << got[1];
    std::vector<std::string> want;
    for (const std::string& r : c.requests) want.push_back(replace_all(r, "{key}", o.key));
    EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()), want) << context;
}

void check_cases(const std::vector<job_case>& cases, const std::string& prefix)
{
    for (size_t i = 0; i < cases.size(); ++i) check_case(cases[i], prefix + std::to_string(i));
}

const std::vector<std::string> FOLLOWED = {"%CJ WAIT JOB00001",         "JOB JOB00001 WAITING",
                                           "%CJ EXEC JOB00001",         "JOB JOB00001 RUNNING",
                                           "%JS JOB JOB00001 ENDED OK", "JOB JOB00001 ENDED OK"};

TEST(JobsE2E, LaunchEachKindAndFollowToSuccess)
{
    E2E_REQUIRE_INSTALL();
    check_cases(
        {
            {"plain job",
             "LJ",
             "PAYJOB",
             "",
             "",
             FOLLOWED,
             0,
             {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001", "QJ {key} JOB00001",
              "FJ {key} JOB00001"}},
            {"DLN application",
             "LJ",
             "PAYAPP",
             "",
             "Scheduler = DLN\n",
             FOLLOWED,
             0,
             {"CA {key} DLN PAYAPP", "QJ {key} JOB00001", "QJ {key} JOB00001", "QJ {key} JOB00001",
              "FJ {key} JOB00001"}},
            {"DLN operation named by its job name, in any case",
             "LJ",
             "jobname=PAY01",
             "",
             "Scheduler = DLN\n",
             FOLLOWED,
             0,
             {"CO {key} DLN jobname=PAY01", "QJ {key} JOB00001", "QJ {key} JOB00001",
              "QJ {key} JOB00001", "FJ {key} JOB00001"}},
            {"DLN operation named by its number",
             "LJ",
             "OPNO=10",
             "",
             "Scheduler = DLN\n",
             FOLLOWED,
             0,
             {"CO {key} DLN OPNO=10", "QJ {key} JOB00001", "QJ {key} JOB00001", "QJ {key} JOB00001",
              "FJ {key} JOB00001"}},
        },
        "KIND");
}

TEST(JobsE2E, ClearTrafficWhenEncryptionIsOff)
{
    E2E_REQUIRE_INSTALL();
    job_case c = {"clear",
                  "LJ",
                  "PAYJOB",
                  "",
                  "Encryption = NO\n",
                  FOLLOWED,
                  0,
                  {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001",
                   "QJ {key} JOB00001", "FJ {key} JOB00001"}};
    check_case(c, "CLEAR", false);
}

// Launch answers in follow mode ("LJ"): the job is followed after a launch that returned an id
// or a state that is not final.
TEST(JobsE2E, LaunchOutcomesInFollowMode)
{
    E2E_REQUIRE_INSTALL();
    check_cases(
        {
            {"success at once",
             "LJ",
             "PAYJOB",
             "cj 2000 -- PAYJOB ENDED OK",
             "",
             {"%JS PAYJOB ENDED OK", "PAYJOB ENDED OK"},
             0,
             {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {"success without a text",
             "LJ",
             "PAYJOB",
             "cj 2010",
             "",
             {"%JS ", ""},
             0,
             {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {"abnormal end: the text alone, then the finish notice",
             "LJ",
             "PAYJOB",
             "cj 2001 -- PAYJOB ABENDED S0C4",
             "",
             {"PAYJOB ABENDED S0C4"},
             1,
             {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {"refused",
             "LJ",
             "PAYJOB",
             "cj 2006 -- NOT AUTHORIZED",
             "",
             {"NOT AUTHORIZED"},
             1,
             {"CJ {key} CA7 PAYJOB"}},
            {"gateway error: the whole reply",
             "LJ",
             "PAYJOB",
             "cj 4 -- JCL ERROR",
             "",
             {"CJR {key} 4 --JCL ERROR"},
             1,
             {"CJ {key} CA7 PAYJOB"}},
            {"code 3 is an error for a scheduler other than CA7",
             "LJ",
             "PAYJOB",
             "cj 3 -- NO SCHEDULER",
             "Scheduler = RQK\n",
             {"CJR {key} 3 --NO SCHEDULER"},
             1,
             {"CJ {key} RQK PAYJOB"}},
            {"busy to the end of the retries",
             "LJ",
             "PAYJOB",
             "cj 9 -- BUSY",
             "RetryCount = 2\n",
             {"BUSY", "BUSY", "BUSY", "EQK91000017  *2"},
             1,
             {"CJ {key} CA7 PAYJOB", "CJ {key} CA7 PAYJOB", "CJ {key} CA7 PAYJOB"}},
            {"code 3 is busy for CA7 and sent again at once",
             "LJ",
             "PAYJOB",
             "cj 3 times=2 -- BUSY\ncj 5 -- JOB00777\nqj 2000 -- DONE",
             "",
             {"BUSY", "BUSY", "%JS DONE", "DONE"},
             0,
             {"CJ {key} CA7 PAYJOB", "CJ {key} CA7 PAYJOB", "CJ {key} CA7 PAYJOB",
              "QJ {key} JOB00777", "FJ {key} JOB00777"}},
            {"a code without final meaning: the job is followed by its request key",
             "LJ",
             "PAYJOB",
             "cj 7 -- QUEUED\nqj 2000 -- DONE",
             "",
             {"QUEUED", "%JS DONE", "DONE"},
             0,
             {"CJ {key} CA7 PAYJOB", "QJ {key} {key}", "FJ {key} {key}"}},
            {"running at launch",
             "LJ",
             "PAYJOB",
             "cj 2002 -- RUNNING\nqj 2000 -- DONE",
             "",
             {"%CJ EXEC {key}", "RUNNING", "%JS DONE", "DONE"},
             0,
             {"CJ {key} CA7 PAYJOB", "QJ {key} {key}", "FJ {key} {key}"}},
            {"an id of 70 characters keeps 64",
             "LJ",
             "PAYJOB",
             "cj 5 -- " + ID64 + "ABCDEF\nqj 2002 -- RUNNING\nqj 2000 -- DONE",
             "",
             {"%CJ EXEC " + ID64, "RUNNING", "%JS DONE", "DONE"},
             0,
             {"CJ {key} CA7 PAYJOB", "QJ {key} " + ID64, "QJ {key} " + ID64, "FJ {key} " + ID64}},
            {"application unknown to DLN",
             "LJ",
             "PAYAPP",
             "ca 2030 -- WHATEVER",
             "Scheduler = DLN\n",
             {"APPLICATION UNKNOWN TO DLN"},
             253,
             {"CA {key} DLN PAYAPP"}},
            {"code 9 to an application launch is not busy",
             "LJ",
             "PAYAPP",
             "ca 9 -- BUSY\nqj 2011 -- APP DONE",
             "Scheduler = DLN\n",
             {"CAR {key} 9 --BUSY", "%JS APP DONE", "APP DONE"},
             0,
             {"CA {key} DLN PAYAPP", "QJ {key} {key}", "FJ {key} {key}"}},
            {"operation refused",
             "LJ",
             "OPNO=3",
             "co 2031 -- OP REFUSED",
             "Scheduler = DLN\n",
             {"OP REFUSED"},
             1,
             {"CO {key} DLN OPNO=3"}},
            {"operation ended abnormally",
             "LJ",
             "OPNO=3",
             "co 2027 -- OP FAILED",
             "Scheduler = DLN\n",
             {"OP FAILED"},
             1,
             {"CO {key} DLN OPNO=3", "FJ {key} {key}"}},
        },
        "LF");
}

// "GS" for a job without an id launches in status mode and queries once when the launch
// returned the job's id.
TEST(JobsE2E, LaunchOutcomesInStatusMode)
{
    E2E_REQUIRE_INSTALL();
    check_cases(
        {
            {"success: one state line without an id",
             "GS",
             "PAYJOB",
             "cj 2000 -- DONE",
             "",
             {"%CJ SUCC "},
             0,
             {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {"id received, then one query",
             "GS",
             "PAYJOB",
             "",
             "",
             {"%CJ WAIT JOB00001", "JOB JOB00001 WAITING"},
             255,
             {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001"}},
            {"abnormal end",
             "GS",
             "PAYJOB",
             "cj 2004 -- ABENDED",
             "",
             {"%CJ ABEND {key}", "ABENDED"},
             1,
             {"CJ {key} CA7 PAYJOB"}},
            {"refused",
             "GS",
             "PAYJOB",
             "cj 2006 -- NOT AUTHORIZED",
             "",
             {"%CJ EXTRN ", "NOT AUTHORIZED"},
             1,
             {"CJ {key} CA7 PAYJOB"}},
            {"gateway error",
             "GS",
             "PAYJOB",
             "cj 9999 -- DOWN",
             "",
             {"%CJ EXTRN ", "CJR {key} 9999 --DOWN"},
             1,
             {"CJ {key} CA7 PAYJOB"}},
            {"busy without retries",
             "GS",
             "PAYJOB",
             "cj 9 -- BUSY",
             "RetryCount = 0\n",
             {"BUSY", "%CJ EXTRN ", "EQK91000017  *0"},
             1,
             {"CJ {key} CA7 PAYJOB"}},
            {"a code without final meaning",
             "GS",
             "PAYJOB",
             "cj 7 -- HELD",
             "",
             {"%CJ EXTRN ", "HELD"},
             255,
             {"CJ {key} CA7 PAYJOB"}},
            {"operation chosen from the job text, unknown to DLN",
             "GS",
             "Opno=5",
             "co 2030",
             "Scheduler = DLN\n",
             {"%CJ EXTRN ", "APPLICATION UNKNOWN TO DLN"},
             253,
             {"CO {key} DLN Opno=5"}},
            {"application running",
             "GS",
             "PAYAPP",
             "ca 2015 -- APP RUNNING",
             "Scheduler = DLN\n",
             {"%CJ EXEC {key}", "APP RUNNING"},
             255,
             {"CA {key} DLN PAYAPP"}},
        },
        "LS");
}

// Query answers while a launched job is followed ("LJ", the launch gives JOB00001), and once
// for a job whose id the job manager gave ("GS" with JOB00077).
TEST(JobsE2E, QueryOutcomes)
{
    E2E_REQUIRE_INSTALL();
    check_cases(
        {
            {"follow: abnormal end after waiting",
             "LJ",
             "PAYJOB",
             "qj 2003 -- WAITING\nqj 2001 -- ABENDED S0C4",
             "",
             {"%CJ WAIT JOB00001", "WAITING", "ABENDED S0C4"},
             1,
             {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001",
              "FJ {key} JOB00001"}},
            {"follow: gateway error ends the job",
             "LJ",
             "PAYJOB",
             "qj 1 -- NO SUCH JOB",
             "",
             {"QJR {key} 1 --NO SUCH JOB"},
             1,
             {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "FJ {key} JOB00001"}},
            {"follow: busy to the end of the retries",
             "LJ",
             "PAYJOB",
             "qj 3 -- BUSY",
             "RetryCount = 1\n",
             {"BUSY", "BUSY", "EQK91000017  *1"},
             1,
             {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001",
              "FJ {key} JOB00001"}},
            {"follow: busy answers are sent again, the follow goes on",
             "LJ",
             "PAYJOB",
             "qj 9 times=2 -- BUSY\nqj 2000 -- DONE",
             "",
             {"BUSY", "BUSY", "%JS DONE", "DONE"},
             0,
             {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001", "QJ {key} JOB00001",
              "FJ {key} JOB00001"}},
            {"follow: codes without final meaning go on",
             "LJ",
             "PAYJOB",
             "qj 2006 -- HELD\nqj 2030 -- ODD\nqj 2023 -- DONE",
             "",
             {"QJR {key} 2006 --HELD", "QJR {key} 2030 --ODD", "%JS DONE", "DONE"},
             0,
             {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001", "QJ {key} JOB00001",
              "FJ {key} JOB00001"}},
            {"status: success",
             "GS",
             "PAYJOB,JOB00077",
             "qj 2000 -- DONE",
             "",
             {"%CJ SUCC JOB00077"},
             0,
             {"QJ {key} JOB00077", "FJ {key} JOB00077"}},
            {"status: abnormal end is reported, not failed",
             "GS",
             "PAYJOB,JOB00077",
             "qj 2001 -- ABENDED",
             "",
             {"ABENDED", "%CJ ABEND JOB00077"},
             0,
             {"QJ {key} JOB00077"}},
            {"status: waiting",
             "GS",
             "PAYJOB,JOB00077",
             "",
             "",
             {"%CJ WAIT JOB00077", "JOB JOB00077 WAITING"},
             255,
             {"QJ {key} JOB00077"}},
            {"status: gateway error",
             "GS",
             "PAYJOB,JOB00077",
             "qj 6 -- GONE",
             "",
             {"%CJ EXTRN ", "QJR {key} 6 --GONE"},
             1,
             {"QJ {key} JOB00077"}},
            {"status: busy without retries",
             "GS",
             "PAYJOB,JOB00077",
             "qj 9 -- BUSY",
             "RetryCount = 0\n",
             {"BUSY", "EQK91000017  *0", "%CJ EXTRN "},
             1,
             {"QJ {key} JOB00077"}},
            {"status: a code without final meaning",
             "GS",
             "PAYJOB,JOB00077",
             "qj 5 -- ODD",
             "",
             {"%CJ EXTRN ", "QJR {key} 5 --ODD"},
             255,
             {"QJ {key} JOB00077"}},
        },
        "Q");
}

TEST(JobsE2E, OtherTasks)
{
    E2E_REQUIRE_INSTALL();
    check_cases(
        {
            {"MJ follows a job launched earlier",
             "MJ",
             "JOB00042",
             "",
             "",
             {"%CJ WAIT JOB00042", "JOB JOB00042 WAITING", "%CJ EXEC JOB00042",
              "JOB JOB00042 RUNNING", "%JS JOB JOB00042 ENDED OK", "JOB JOB00042 ENDED OK"},
             0,
             {"QJ {key} JOB00042", "QJ {key} JOB00042", "QJ {key} JOB00042", "FJ {key} JOB00042"}},
            {"the CJ task is not supported", "CJ", "PAYJOB", "", "", {"%UT"}, 251, {}},
            {"CF: file found", "CF", "PROD.DATA.IN", "", "", {}, 0, {"CF {key} PROD.DATA.IN"}},
            {"CF: file check failed",
             "CF",
             "PROD.DATA.IN",
             "cf 3002 -- EMPTY",
             "",
             {},
             1,
             {"CF {key} PROD.DATA.IN"}},
            {"CF: another answer",
             "CF",
             "PROD.DATA.IN",
             "cf 4 -- NOT CATALOGED",
             "",
             {"NOT CATALOGED"},
             1,
             {"CF {key} PROD.DATA.IN"}},
        },
        "T");
}

// The finish notice follows a final answer only from a gateway at V1R3M2 or later.
TEST(JobsE2E, FinishNoticeByGatewayVersion)
{
    E2E_REQUIRE_INSTALL();
    const std::vector<std::string> ended = {"%JS DONE", "DONE"};
    check_cases(
        {
            {"V1R3M1",
             "LJ",
             "PAYJOB",
             "version V1R3M1\ncj 2000 -- DONE",
             "",
             ended,
             0,
             {"CJ {key} CA7 PAYJOB"}},
            {"V1R3M1, abnormal end",
             "LJ",
             "PAYJOB",
             "version V1R3M1\ncj 2001 -- ABENDED",
             "",
             {"ABENDED"},
             1,
             {"CJ {key} CA7 PAYJOB"}},
            {"V1R3M2",
             "LJ",
             "PAYJOB",
             "version V1R3M2\ncj 2000 -- DONE",
             "",
             ended,
             0,
             {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {"V2R1M0",
             "LJ",
             "PAYJOB",
             "version V2R1M0\ncj 2000 -- DONE",
             "",
             ended,
             0,
             {"CJ {key} CA7 PAYJOB", "FJ {key} {key}"}},
            {"no version",
             "LJ",
             "PAYJOB",
             "cv 6001\ncj 2000 -- DONE",
             "",
             ended,
             0,
             {"CJ {key} CA7 PAYJOB"}},
        },
        "FJ");
}

TEST(JobsE2E, LinkLostInTheMiddleOfAFollow)
{
    E2E_REQUIRE_INSTALL();
    // The receive failure is reported as a "%" message and, during a launch task, once more
    // as a plain line.
    check_case({"closed after the first query",
                "LJ",
                "PAYJOB",
                "qj 2003 -- WAITING\nqj close",
                "",
                {"%CJ WAIT JOB00001", "WAITING", "%EQK91000004  *", "EQK91000004  *"},
                2,
                {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001"}},
               "LOST");
}

// With another record terminator the job's id is taken without the terminator that ends the
// reply: the state lines and the later requests carry the id alone.
TEST(JobsE2E, OtherRecordTerminator)
{
    E2E_REQUIRE_INSTALL();
    check_case(
        {"-T 35",
         "LJ",
         "PAYJOB",
         "qj 2002 -- RUNNING\nqj 2000 -- DONE",
         "",
         {"%CJ EXEC JOB00001", "RUNNING#", "%JS DONE#", "DONE#"},
         0,
         {"CJ {key} CA7 PAYJOB", "QJ {key} JOB00001", "QJ {key} JOB00001", "FJ {key} JOB00001"},
         {"-T", "35"},
         '#'},
        "TERM");
}

// "LJ" pauses for the poll interval before its first query; "MJ" asks at once and pauses
// only between queries.
TEST(JobsE2E, PauseBeforeQueries)
{
    E2E_REQUIRE_INSTALL();
    using std::chrono::duration;
    const double pause = 2.0; // CheckInterval 0.034 minutes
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
        job_case c = {p.task, p.task, "JOB00042", p.scenario, "CheckInterval = 0.034\n", {}, 0, {}};
        outcome o = run_job(c, std::string("PAUSE") + p.task);
        EXPECT_EQ(o.run.status, 0) << o.run.out << o.run.err;
        std::vector<gw_request> queries;
        for (const gw_request& r : o.requests)
            if (r.text.rfind("QJ ", 0) == 0) queries.push_back(r);
        ASSERT_GE(o.requests.size(), 2u);
        ASSERT_FALSE(queries.empty());
        double first = gap(o.requests[1], queries[0]); // from "QS" to the first query
        if (p.task[0] == 'L') {
            EXPECT_GE(first, pause - 0.1);
        } else {
            EXPECT_LT(first, pause - 0.5);
            ASSERT_EQ(queries.size(), 2u);
            EXPECT_GE(gap(queries[0], queries[1]), pause - 0.1);
        }
    }
}

} // namespace
