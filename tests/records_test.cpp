// What reaches the gateway as records: a request that would hold the record terminator is not
// sent, whatever part of it brings the byte; -n and the values cut to their fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gateway.h"
#include "harness.h"

namespace {

bool starts_with(const std::string& s, const std::string& p)
{
    return s.compare(0, p.size(), p) == 0;
}

// The method against a fresh simulator that ends records with `terminator`, with an options
// file of its own; the simulator's requests are kept.
struct record_run {
    run_result run;
    std::vector<gw_request> requests;
    int connections = 0;
};

record_run run_against(char terminator, const std::string& options,
                       const std::vector<std::string>& more, const std::string& job,
                       const env_list& env = {})
{
    gateway gw("cj 2000 -- DONE\n", terminator);
    record_run r;
    if (!gw.gw) return r;
    std::string opts = e2e_install_dir() + "/methods/REC_videvu.opts";
    write_file(opts, options + "CheckInterval = 0\nEncryption = YES\nBlockTime = 0.1\n");
    std::vector<std::string> args = {
        "-t", "LJ", "-n", "127.0.0.1", "-p", std::to_string(gw_port(gw.gw)), "-c", "REC"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(job);
    r.run = run_method(args, env, 30);
    r.requests = gw.requests();
    r.connections = gw_connections(gw.gw);
    std::remove(opts.c_str());
    return r;
}

// The byte -T names stands in the request's own text (the command code, the blanks, the
// Scheduler word, a number the method formats): the request is not sent, one "%" line names the
// part, and nothing of the job text reaches the gateway, least of all as a record of its own.
TEST(RecordsE2E, TerminatorInTheRequestsOwnTextSendsNothing)
{
    E2E_REQUIRE_INSTALL();
    const std::string job = "CF X /etc/passwd";
    struct row {
        const char* scheduler;
        int terminator;
        std::vector<std::string> args;
        std::string job;
        std::string message; // the line's beginning
        std::string part;    // in the line
    } rows[] = {
        {"CA7", 55, {"-j", "J,1", "-d", "0,0"}, job, "%EQK91000060  ", "the Scheduler option"},
        {"RQK", 75, {"-j", "J,1", "-d", "0,0"}, job, "%EQK91000060  ", "the Scheduler option"},
        {"DLN", 78, {"-j", "J,1", "-d", "0,0"}, job, "%EQK91000060  ", "the Scheduler option"},
        {"CA7",
         51,
         {"-j", "J,1", "-d", "1,99999999999"},
         job,
         "%EQK91000060  ",
         "the second number of -d"},
        {"CA7", 32, {"-j", "J,1", "-d", "0,0"}, "PAYJOB", "%EQK91000060  ", "a blank"},
        // The job text's own blanks: refused before the gateway is reached.
        {"CA7", 32, {"-j", "J,1", "-d", "0,0"}, job, "%EQK91000041  ", "0x20"},
    };
    for (const auto& r : rows) {
        std::string what = std::string(r.scheduler) + " -T " + std::to_string(r.terminator);
        SCOPED_TRACE(what);
        std::vector<std::string> args = r.args;
        args.insert(args.end(), {"-T", std::to_string(r.terminator)});
        record_run o = run_against((char)r.terminator,
                                   "Scheduler = " + std::string(r.scheduler) + "\n", args, r.job);
        std::string context = "stdout:\n" + o.run.out + "stderr:\n" + o.run.err;
        EXPECT_EQ(o.run.status, 2) << context;
        bool found = false;
        for (const std::string& line : lines_of(o.run.out))
            if (starts_with(line, r.message)) {
                found = true;
                EXPECT_NE(line.find(r.part), std::string::npos) << line;
            }
        EXPECT_TRUE(found) << context;
        for (const gw_request& q : o.requests) {
            EXPECT_EQ(q.text.find("passwd"), std::string::npos) << q.text;
            EXPECT_EQ(q.text.find("PAYJOB"), std::string::npos) << q.text;
            EXPECT_FALSE(starts_with(q.text, "CF")) << q.text;
            EXPECT_FALSE(starts_with(q.text, "CJ")) << q.text;
        }
        if (r.message == "%EQK91000041  ") EXPECT_EQ(o.connections, 0);
    }
}

// -T beyond a byte: its low 8 bits, with one warning; the run itself is as with that byte.
TEST(RecordsE2E, TerminatorOfAnyWholeNumberTakesItsLowBits)
{
    E2E_REQUIRE_INSTALL();
    record_run o = run_against(';', "", {"-j", "PAY,1", "-d", "0,0", "-T", "315"}, "PAYJOB");
    std::string context = "stdout:\n" + o.run.out + "stderr:\n" + o.run.err;
    EXPECT_EQ(o.run.status, 0) << context;
    EXPECT_NE(o.run.out.find("%JS DONE"), std::string::npos) << context;
    EXPECT_TRUE(starts_with(o.run.err, "EQK91000061W")) << context;
    EXPECT_NE(o.run.err.find("59 (0x3B, ';')"), std::string::npos) << context;
    ASSERT_FALSE(o.requests.empty());
    EXPECT_EQ(o.requests[0].text, "CV RECPAY10");
    // The terminator ends each reply and is no part of its text: not in the job's lines, not in
    // the gateway's version (which decides the finish notice).
    for (const std::string& line : lines_of(o.run.out))
        EXPECT_EQ(line.find(';'), std::string::npos) << line;
    EXPECT_TRUE(starts_with(o.requests.back().text, "FJ ")) << o.requests.back().text;
}

// -n names a host alone: a port is said to go in -p, a loose IPv4 form is no address.
TEST(RecordsE2E, HostWithAPortOrALooseAddressIsRefused)
{
    E2E_REQUIRE_INSTALL();
    struct row {
        std::string host, prefix, shown;
    } rows[] = {
        {"127.0.0.1:5001", "%EQK91000063  ", "-p"},
        {"[::1]:5001", "%EQK91000063  ", "-p"},
        {"0177.0.0.1", "%EQK91000064  ", "0177.0.0.1"},
        {"127.1", "%EQK91000064  ", "127.1"},
        {"0x" + std::string(68, '7'), "%EQK91000062  ", "-n"},
    };
    for (const auto& r : rows) {
        run_result res = run_method({"-t", "LJ", "-n", r.host, "-p", "1", "JOB"});
        EXPECT_EQ(res.status, 2) << r.host;
        auto lines = lines_of(res.out);
        ASSERT_EQ(lines.size(), 1u) << r.host << ": " << res.out;
        EXPECT_TRUE(starts_with(lines[0], r.prefix)) << lines[0];
        EXPECT_NE(lines[0].find(r.shown, r.prefix.size()), std::string::npos) << lines[0];
    }
}

// -s of 16 bytes and a character of more than one byte: the station is cut before it (17 bytes
// would end in half of it), in UTF-8 and in a double-byte code set. Under wine the program's
// code set is the ANSI code page, which the locale chooses: ja_JP gives 932, and wine hands the
// argument over in it.
TEST(RecordsE2E, StationIsCutBetweenCharacters)
{
    E2E_REQUIRE_INSTALL();
    const std::string sixteen(16, 'S'), utf8 = "\xE6\x97\xA5", cp932 = "\x93\xFA"; // U+65E5
    struct row {
        env_list env;
        std::string day; // as the argument is given
    };
    std::vector<row> rows;
    if (e2e_under_wine())
        rows = {{{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "\x01"}}, utf8}};
    else
        rows = {{{}, utf8}, {{{"NLX_CODESET", "932"}}, cp932}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.env.empty() ? "UTF-8" : r.env[0].second);
        record_run o = run_against('\n', "", {"-s", sixteen + r.day, "-j", "PAY,1", "-d", "0,0"},
                                   "PAYJOB", r.env);
        ASSERT_FALSE(o.requests.empty()) << o.run.out << o.run.err;
        EXPECT_EQ(o.requests[0].text, "CV REC" + sixteen + "PAY10");
    }
}

// MJ without a job id (an empty argument, or blanks alone): message 18 and status 1, no query.
TEST(RecordsE2E, FollowWithoutAJobIdSaysSo)
{
    E2E_REQUIRE_INSTALL();
    for (const std::string id : {"", " ", "   "}) {
        gateway gw("", '\n');
        std::string opts = e2e_install_dir() + "/methods/REC_videvu.opts";
        write_file(opts, "CheckInterval = 0\nEncryption = YES\nBlockTime = 0.1\n");
        run_result res =
            run_method({"-t", "MJ", "-n", "127.0.0.1", "-p", std::to_string(gw_port(gw.gw)), "-c",
                        "REC", "-s", "WS1", "-j", "PAY,1", "-d", "0,0", id});
        std::remove(opts.c_str());
        EXPECT_EQ(res.status, 1) << "'" << id << "' " << res.out << res.err;
        auto lines = job_lines(res.out);
        ASSERT_EQ(lines.size(), 1u) << res.out;
        EXPECT_TRUE(starts_with(lines[0], "EQK91000018  ")) << lines[0];
        for (const gw_request& q : gw.requests()) EXPECT_FALSE(starts_with(q.text, "QJ")) << q.text;
    }
}

} // namespace
