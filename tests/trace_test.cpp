// The run trace (VIDEVU_TRACE): what a traced run records, and that tracing changes nothing
// the job manager sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gateway.h"
#include "harness.h"
#include "registration.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> files_in(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().string());
    return names;
}

struct traced_run {
    run_result run;
    std::string transcript; // the simulator's deciphered record of the connection
};

// A privileged run writes its trace only in the TraceFolder of its options file: while this
// lives, the installation's videvu.opts names folder (the method's view of it).
struct trace_folder_option {
    std::string opts = e2e_install_dir() + "/methods/videvu.opts", saved = read_all(opts);
    explicit trace_folder_option(const std::string& folder)
    {
        // The first line that sets a key wins: the sample's own "TraceFolder =" comes later.
        write_file(opts, "TraceFolder = " + e2e_path_for_method(folder) + "\n" + saved);
    }
    ~trace_folder_option() { write_file(opts, saved); }
};

// One LJ run, enciphered, against a fresh simulator that keeps a transcript; the job waits
// once, runs once and ends well. env adds VIDEVU_TRACE or not; folder, when given, is the
// options file's TraceFolder.
traced_run run_lj(const env_list& env, const std::string& folder = "")
{
    traced_run t;
    gw_config cfg;
    cfg.transcript_dir = scratch_dir("trace-gw");
    std::string error;
    gw_server* gw = gw_start(cfg, &error);
    if (!gw) {
        ADD_FAILURE() << error;
        return t;
    }
    std::string opts = e2e_install_dir() + "/methods/TRACE_videvu.opts";
    write_file(opts,
               "CheckInterval = 0\nEncryption = YES\nBlockTime = 0.1\n" +
                   (folder.empty() ? "" : "TraceFolder = " + e2e_path_for_method(folder) + "\n"));
    t.run = run_method({"-t", "LJ", "-n", "127.0.0.1", "-p", std::to_string(gw_port(gw)), "-c",
                        "TRACE", "-s", "WS1", "-j", "PAYROLL,42", "-d", "0,7", "PAYJOB"},
                       env, 30);
    gw_stop(gw);
    fs::remove(opts);
    t.transcript = read_all(cfg.transcript_dir + "/conn-1.log");
    return t;
}

TEST(TraceE2E, TracedRunShowsEveryExchangeInPlainTextAndChangesNothingElse)
{
    E2E_REQUIRE_INSTALL();
    std::string dir = scratch_dir("trace");
    traced_run traced = run_lj({{"VIDEVU_TRACE", e2e_path_for_method(dir + "/run-%p.trace")}}, dir);
    ASSERT_EQ(traced.run.status, 0) << traced.run.out << traced.run.err;

    std::vector<std::string> files = files_in(dir);
    ASSERT_EQ(files.size(), 1u);
    std::string name = fs::path(files[0]).filename().string();
    EXPECT_TRUE(name.rfind("run-", 0) == 0 && name.find('%') == std::string::npos) << name;
    std::string trace = read_all(files[0]);

    // Every record the simulator received ("> ") and sent ("< ") stands deciphered in the
    // trace, in the same order.
    size_t at = 0, records = 0;
    for (const std::string& line : lines_of(traced.transcript)) {
        if (line.size() < 3 || line[2] == '[' || (line[0] != '>' && line[0] != '<')) continue;
        std::string want = (line[0] == '>' ? "request: " : "reply  : ") + line.substr(2);
        size_t found = trace.find(want + "\n", at);
        EXPECT_NE(found, std::string::npos) << want << "\nin\n" << trace;
        if (found != std::string::npos) at = found;
        ++records;
    }
    EXPECT_GE(records, 12u) << traced.transcript; // CV, QS, CJ, three QJ, FJ and the replies
    for (const char* part : {"command line: ", "installation directory: ", "options file: ",
                             "options in force: CheckInterval=0 Scheduler=CA7 Encryption=YES",
                             "enciphered", "code set ", "catalog opened: ", "exit status 0"})
        EXPECT_NE(trace.find(part), std::string::npos) << part << "\nin\n" << trace;
    // Every line carries the process id.
    for (const std::string& line : lines_of(trace)) EXPECT_EQ(line[0], '[') << line;
    if (!e2e_under_wine()) {
        struct stat st {};
        ASSERT_EQ(stat(files[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    traced_run plain = run_lj({}, dir);
    EXPECT_EQ(plain.run.status, traced.run.status);
    EXPECT_EQ(plain.run.out, traced.run.out);
    EXPECT_EQ(plain.run.err, traced.run.err);
    EXPECT_EQ(files_in(dir).size(), 1u);
}

TEST(TraceE2E, UnopenableTraceFileGivesOneWarningAndTheSameRun)
{
    E2E_REQUIRE_INSTALL();
    std::string dir = scratch_dir("trace-missing");
    std::string path = e2e_path_for_method(dir + "/no-such-folder/run.trace");
    traced_run warned = run_lj({{"VIDEVU_TRACE", path}}, dir + "/no-such-folder");
    traced_run plain = run_lj({}, dir + "/no-such-folder");

    EXPECT_EQ(warned.run.status, plain.run.status);
    EXPECT_EQ(warned.run.out, plain.run.out);
    std::vector<std::string> extra = lines_of(warned.run.err);
    ASSERT_EQ(extra.size(), lines_of(plain.run.err).size() + 1) << warned.run.err;
    EXPECT_EQ(extra[0].rfind("EQK91000030  ", 0), 0u) << extra[0];
    EXPECT_NE(extra[0].find(path), std::string::npos) << extra[0];
    EXPECT_EQ(warned.run.err.substr(warned.run.err.find('\n') + 1), plain.run.err);
    EXPECT_TRUE(files_in(dir).empty());
}

// A quick traced run: the command line is refused before any connection.
run_result run_refused(const std::string& trace, const std::string& job = "JOB")
{
    return run_method({"-t", "LJ", "-x", job}, {{"VIDEVU_TRACE", e2e_path_for_method(trace)}}, 20);
}

bool warns_unopened(const run_result& r)
{
    return r.err.rfind("EQK91000030  ", 0) == 0 && r.status == 2;
}

// The trace goes only to a file the run creates, or to the account's own private regular file:
// a planted link, a FIFO, a hard link, a file others may write or another account's file is
// refused with the one warning, and left as it was.
TEST(TraceE2E, TraceCannotBeAimedAtAFileTheAccountShouldNotTouch)
{
    E2E_REQUIRE_INSTALL();
    if (e2e_under_wine()) GTEST_SKIP() << "links, FIFOs and owners are POSIX cases";
    std::string dir = scratch_dir("trace-attacks");
    std::string victim = dir + "/victim";
    write_file(victim, "keep\n");
    chmod(victim.c_str(), 0600);
    trace_folder_option in_force(dir);

    struct row {
        std::string name;
        std::string (*plant)(const std::string& dir, const std::string& victim);
    } rows[] = {
        {"symbolic link to the account's file",
         [](const std::string& d, const std::string& v) {
             std::string p = d + "/link.trace";
             EXPECT_EQ(symlink(v.c_str(), p.c_str()), 0);
             return p;
         }},
        {"dangling symbolic link",
         [](const std::string& d, const std::string&) {
             std::string p = d + "/dangling.trace";
             EXPECT_EQ(symlink((d + "/created-through-link").c_str(), p.c_str()), 0);
             return p;
         }},
        {"FIFO without a reader",
         [](const std::string& d, const std::string&) {
             std::string p = d + "/fifo.trace";
             EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
             return p;
         }},
        {"hard link to the account's file",
         [](const std::string& d, const std::string& v) {
             std::string p = d + "/hard.trace";
             EXPECT_EQ(link(v.c_str(), p.c_str()), 0);
             return p;
         }},
        {"file others may write",
         [](const std::string& d, const std::string&) {
             std::string p = d + "/shared.trace";
             write_file(p, "keep\n");
             chmod(p.c_str(), 0666);
             return p;
         }},
    };
    for (const row& r : rows) {
        std::string path = r.plant(dir, victim);
        run_result res = run_refused(path);
        EXPECT_TRUE(warns_unopened(res)) << r.name << ": " << res.status << res.err;
        EXPECT_EQ(read_all(victim), "keep\n") << r.name;
    }
    EXPECT_FALSE(fs::exists(dir + "/created-through-link"));
    EXPECT_EQ(read_all(dir + "/shared.trace"), "keep\n");

    if (geteuid() != 0) GTEST_SKIP() << "another account's file needs root to make";
    std::string theirs = dir + "/theirs.trace";
    write_file(theirs, "keep\n");
    chmod(theirs.c_str(), 0600);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(warns_unopened(run_refused(theirs)));
    EXPECT_EQ(read_all(theirs), "keep\n");
}

// The account's own trace file is appended to, run after run; a newline in an argument is
// written escaped, so every line is one event beginning with the process id.
TEST(TraceE2E, OwnFileIsReusedAndEveryLineIsOneEvent)
{
    E2E_REQUIRE_INSTALL();
    std::string dir = scratch_dir("trace-own");
    std::string path = dir + "/run.trace";
    trace_folder_option in_force(dir);
    EXPECT_EQ(run_refused(path).err, "");
    run_result second = run_refused(path, "PAY\n[1] 0 ms  forged\x1b[2J");
    EXPECT_EQ(second.err, "");
    std::string trace = read_all(path);
    size_t runs = 0;
    for (const std::string& line : lines_of(trace)) {
        EXPECT_EQ(line[0], '[') << line;
        EXPECT_EQ(line.find_first_of("\x1b\r"), std::string::npos) << line;
        runs += line.find("run started") != std::string::npos;
    }
    EXPECT_EQ(runs, 2u) << trace;
    EXPECT_NE(trace.find("PAY\\n[1] 0 ms  forged\\x1B[2J"), std::string::npos) << trace;
}

// The trace ends with one summary line whose counts agree with what the run did: the requests
// the simulator received (busy re-sends included), the re-sends, the reconnect of the followed
// job, and the bytes of every traced record each way with its terminator (no cipher, so no
// opening block), then the exit status.
TEST(TraceE2E, SummaryLineCountsTheRun)
{
    E2E_REQUIRE_INSTALL();
    gateway gw("qs 9 times=2 -- BUSY\nqs 2\nqj 2003 -- JOB {id} WAITING\nqj close\n"
               "qj 2000 -- JOB {id} ENDED OK\n",
               '\n');
    std::string opts = e2e_install_dir() + "/methods/SUM_videvu.opts";
    std::string dir = scratch_dir("trace-summary");
    write_file(opts, "CheckInterval = 0\nEncryption = NO\nBlockTime = 0.1\nReconnect = 1\n"
                     "TraceFolder = " +
                         e2e_path_for_method(dir) + "\n");
    run_result r = run_method({"-t", "LJ", "-n", "127.0.0.1", "-p", std::to_string(gw_port(gw.gw)),
                               "-c", "SUM", "-s", "WS1", "-j", "PAYROLL,42", "-d", "0,7", "PAYJOB"},
                              {{"VIDEVU_TRACE", e2e_path_for_method(dir + "/run.trace")}}, 30);
    fs::remove(opts);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    size_t requests = gw.requests().size();
    EXPECT_EQ(requests, 13u); // CV, 3 QS, CJ, 2 QJ; again CV, 3 QS, QJ, FJ
    std::vector<std::string> lines = lines_of(read_all(dir + "/run.trace"));
    ASSERT_FALSE(lines.empty());
    long long sent = 0, received = 0;
    for (const std::string& line : lines) {
        size_t at = line.find("request: ");
        if (at != std::string::npos) sent += (long long)(line.size() - at - 9 + 1);
        at = line.find("reply  : ");
        if (at != std::string::npos) received += (long long)(line.size() - at - 9 + 1);
    }
    std::string want = "run summary: ";
    const std::string& last = lines.back();
    size_t at = last.find(want);
    ASSERT_NE(at, std::string::npos) << last;
    size_t ms = last.find(" ms, ", at);
    ASSERT_NE(ms, std::string::npos) << last;
    EXPECT_EQ(last.substr(ms), " ms, requests 13, busy re-sends 4, reconnects 1, bytes sent " +
                                   std::to_string(sent) + ", received " + std::to_string(received) +
                                   ", exit status 0 (0 to the shell)");
    size_t summaries = 0;
    for (const std::string& line : lines) summaries += line.find(want) != std::string::npos;
    EXPECT_EQ(summaries, 1u);
}

// Every traced run ends with its summary, whatever ends it: a refused connect, a check. The
// trace folder is the site file's, taken by a per-name file that inherits it (a privileged run
// traces only there, a check as a run).
TEST(TraceE2E, EveryRunEndsWithItsSummary)
{
    E2E_REQUIRE_INSTALL();
    gateway gw("", '\n');
    int closed;
    {
        gateway gone("", '\n');
        closed = gw_port(gone.gw);
    }
    std::string dir = scratch_dir("trace-summaries");
    trace_folder_option site(dir);
    std::string opts = e2e_install_dir() + "/methods/SUMS_videvu.opts";
    write_file(opts, "Inherit = videvu.opts\nEncryption = NO\nCheckInterval = 0\n");
    const std::string port = std::to_string(gw_port(gw.gw));
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
    } rows[] = {
        {"a run", {"-t", "LJ", "-n", "127.0.0.1", "-p", port, "-c", "SUMS", "PAYJOB"}, 0},
        {"a refused connect",
         {"-t", "LJ", "-n", "127.0.0.1", "-p", std::to_string(closed), "-c", "SUMS", "PAYJOB"},
         2},
        {"a check", {"--check", "-n", "127.0.0.1", "-p", port, "-c", "SUMS"}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string trace = dir + "/" + std::to_string(&r - rows) + ".trace";
        run_result res = run_method(r.args, {{"VIDEVU_TRACE", e2e_path_for_method(trace)}}, 30);
        EXPECT_EQ(res.status, r.status) << res.out << res.err;
        EXPECT_EQ(res.err.find("EQK91000068"), std::string::npos) << res.err;
        std::vector<std::string> lines = lines_of(read_all(trace));
        ASSERT_FALSE(lines.empty()) << res.err;
        std::string end = ", exit status " + std::to_string(r.status) + " (" +
                          std::to_string(r.status) + " to the shell)";
        EXPECT_NE(lines.back().find("run summary: "), std::string::npos) << lines.back();
        EXPECT_EQ(
            lines.back().substr(lines.back().size() - std::min(lines.back().size(), end.size())),
            end);
    }
    fs::remove(opts);
}

// Root's trace goes only into the TraceFolder of the installation's options: not without one,
// not beside it (a stand-in for /etc/profile.d), not into a file there that is no trace of the
// method (a stand-in for root's own 0644 /root/.bashrc), not into a folder others may write.
TEST(TraceE2E, PrivilegedTraceOnlyWhereTheSiteSaid)
{
    E2E_REQUIRE_INSTALL();
    if (e2e_under_wine()) GTEST_SKIP() << "owners and modes are POSIX cases";
    if (geteuid() != 0) GTEST_SKIP() << "the rule applies to root only; this account is not";
    std::string dir = scratch_dir("trace-site"), traces = dir + "/traces";
    std::string profile_d = dir + "/profile.d", bashrc = traces + "/bashrc";
    fs::create_directories(profile_d);
    write_file(bashrc, "keep\n");
    chmod(bashrc.c_str(), 0644);
    chmod(traces.c_str(), 0700);

    run_result none = run_refused(traces + "/new.trace");
    EXPECT_EQ(none.err.rfind("EQK91000068  ", 0), 0u) << none.err;
    EXPECT_EQ(lines_of(none.err).size(), 1u) << none.err;
    EXPECT_FALSE(fs::exists(traces + "/new.trace"));

    trace_folder_option in_force(traces);
    for (const std::string& path : {profile_d + "/videvu.sh", bashrc, dir + "/new.trace"})
        EXPECT_TRUE(warns_unopened(run_refused(path))) << path;
    EXPECT_TRUE(fs::is_empty(profile_d));
    EXPECT_FALSE(fs::exists(dir + "/new.trace"));
    EXPECT_EQ(read_all(bashrc), "keep\n");

    chmod(traces.c_str(), 0770);
    // A text longer than a message holds goes without its identifier (formatmsg's 256 bytes).
    run_result shared = run_refused(traces + "/new.trace");
    EXPECT_NE(shared.err.find("is writable by group or others"), std::string::npos) << shared.err;
    EXPECT_FALSE(fs::exists(traces + "/new.trace"));
    chmod(traces.c_str(), 0700);
    EXPECT_EQ(run_refused(traces + "/new.trace").err, "");
    EXPECT_NE(read_all(traces + "/new.trace").find("run started"), std::string::npos);
}

} // namespace
