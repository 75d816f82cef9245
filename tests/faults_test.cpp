// The gateway fault matrix: a whole enciphered "LJ" run (opening, CV, QS, CJ, QJ, QJ, FJ) in
// which one reply at a time goes wrong. Each row states the exit status and the "%" lines.
// A link failure before the job's final answer must end with 2, never 0; a failure of the
// finish notice alone keeps "%JS" and 0; no row may hang.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "registration.h"

namespace {

// The replies of the clean run, in order, as scenario lines give them.
struct reply_slot {
    const char* name;
    const char* command;
    const char* code; // none for the opening answer
    const char* text;
};
const reply_slot SLOTS[] = {
    {"open", "open", "", "OK"},
    {"CV", "cv", "6000", "V1R3M2"},
    {"QS", "qs", "2", ""},
    {"CJ", "cj", "5", "JOB00001"},
    {"QJ1", "qj", "2002", "RUNNING"},
    {"QJ2", "qj", "2000", "DONE"},
    {"FJ", "fj", "5000", "RELEASED"},
};

// The "%" lines ('*': a catalog message whose identifier is before the star).
const std::string RECV = "%EQK91000004  *";   // the receive failed: closed, or no reply in time
const std::string SEND = "%EQK91000005  *";   // the send failed: the link is gone
const std::string KEY = "%EQK91000015  *";    // the reply names another key
const std::string EXEC = "%CJ EXEC JOB00001"; // the job runs
const std::string DONE = "%JS DONE";          // its final answer

// One row: a reply, what goes wrong with it (the options of its scenario line; "cut" stands
// for every cut=N from 0 to the reply's last byte) and how the run must end. The opening answer
// has no fields: only cut, silence and garbage apply to it, and it waits a fixed minute.
struct matrix_row {
    const char* slot;
    const char* fault;
    int status;
    std::vector<std::string> percent;
};
const matrix_row MATRIX[] = {
    {"open", "cut", 2, {RECV}},
    {"open", "silent", 2, {RECV}},
    {"open", "garbage=12", 2, {RECV}}, // no 0 byte ends it
    // Without the version the run goes on to "QS", whose send finds the link gone.
    {"CV", "cut", 2, {RECV, SEND, SEND}},
    {"CV", "silent", 2, {RECV, SEND, SEND}},
    {"CV", "key=WRONG", 0, {KEY, EXEC, DONE}}, // the version is unknown, nothing else
    {"CV", "prefix=XXR", 0, {EXEC, DONE}},
    {"CV", "garbage=12", 2, {RECV, SEND, SEND}},
    {"CV", "raw zero=0", 0, {EXEC, DONE}},
    {"CV", "pad=1100", 0, {EXEC, DONE}}, // a reply past the room is cut, its rest dropped
    {"QS", "cut", 2, {RECV, SEND}},
    {"QS", "silent", 2, {RECV, SEND}},
    {"QS", "key=WRONG", 2, {KEY}},
    {"QS", "prefix=XXR", 2, {}}, // told on standard error
    {"QS", "garbage=12", 2, {RECV, SEND}},
    {"QS", "raw zero=0", 2, {}},
    {"QS", "pad=1100", 0, {EXEC, DONE}},
    {"CJ", "cut", 2, {RECV}},
    {"CJ", "silent", 2, {RECV}},
    {"CJ", "key=WRONG", 1, {KEY}},
    {"CJ", "prefix=XXR", 1, {}},
    {"CJ", "garbage=12", 2, {RECV}},
    {"CJ", "raw zero=0", 1, {}},
    {"CJ", "pad=1100", 0, {"%CJ EXEC JOB00001X*", DONE}}, // the id: its 64 characters
    {"QJ1", "cut", 2, {RECV}},
    {"QJ1", "silent", 2, {RECV}},
    {"QJ1", "key=WRONG", 1, {KEY}},
    {"QJ1", "prefix=XXR", 1, {}},
    {"QJ1", "garbage=12", 2, {RECV}},
    {"QJ1", "raw zero=0", 1, {}},
    {"QJ1", "pad=1100", 0, {EXEC, DONE}},
    {"QJ2", "cut", 2, {EXEC, RECV}},
    {"QJ2", "silent", 2, {EXEC, RECV}},
    {"QJ2", "key=WRONG", 1, {EXEC, KEY}},
    {"QJ2", "prefix=XXR", 1, {EXEC}},
    {"QJ2", "garbage=12", 2, {EXEC, RECV}},
    {"QJ2", "raw zero=0", 1, {EXEC}},
    {"QJ2", "pad=1100", 0, {EXEC, "%JS DONEX*"}},
    // The finish notice alone: the job's end stands.
    {"FJ", "cut", 0, {EXEC, DONE, RECV}},
    {"FJ", "silent", 0, {EXEC, DONE, RECV}},
    {"FJ", "key=WRONG", 0, {EXEC, DONE, KEY}},
    {"FJ", "prefix=XXR", 0, {EXEC, DONE}},
    {"FJ", "garbage=12", 0, {EXEC, DONE, RECV}},
    {"FJ", "raw zero=0", 0, {EXEC, DONE}},
    {"FJ", "pad=1100", 0, {EXEC, DONE}},
};

// The bytes of a reply on the wire, its terminator included.
size_t reply_size(const reply_slot& r, const std::string& key)
{
    if (!r.code[0]) return std::string(r.text).size() + 1; // ended by a 0 byte
    size_t n = std::string(r.command).size() + 1 + 1 + key.size() + 1 + std::string(r.code).size();
    if (r.text[0]) n += 3 + std::string(r.text).size();
    return n + 1;
}

const reply_slot& slot_named(const std::string& name)
{
    for (const reply_slot& r : SLOTS)
        if (name == r.name) return r;
    ADD_FAILURE() << "no reply " << name;
    return SLOTS[0];
}

// The clean lines with the fault's options on one reply.
std::string scenario_for(const reply_slot& faulty, const std::string& options)
{
    std::string s;
    for (const reply_slot& r : SLOTS) {
        bool bad = &r == &faulty;
        if (!r.code[0] && !bad) continue; // the default opening answer
        std::string line = r.command;
        if (bad && options.rfind("raw", 0) == 0) {
            s += line + " " + options + " --\n";
            continue;
        }
        if (r.code[0]) line += std::string(" ") + r.code;
        if (bad) line += " " + options;
        if (r.text[0]) line += std::string(" -- ") + r.text;
        s += line + "\n";
    }
    return s;
}

struct run_case {
    const matrix_row* row;
    std::string fault; // as written in the scenario
    run_result run;
};

bool line_matches(const std::string& expected, const std::string& line)
{
    size_t star = expected.find('*');
    if (star == std::string::npos) return expected == line;
    return line.compare(0, star, expected, 0, star) == 0;
}

void run_one(run_case& c, int number, const env_list& env)
{
    char c_part1[8];
    std::snprintf(c_part1, sizeof c_part1, "F%03d", number);
    gateway gw(scenario_for(slot_named(c.row->slot), c.fault), '\n');
    if (!gw.gw) return;
    std::string opts = e2e_install_dir() + "/methods/" + c_part1 + "_videvu.opts";
    // Three seconds of BlockTime keep the silent rows short. (Not one: the deadline is counted
    // in whole seconds, so one second can be over at once.)
    write_file(opts, "CheckInterval = 0\nEncryption = YES\nBlockTime = 0.05\n");
    c.run = run_method({"-t", "LJ", "-n", "127.0.0.1", "-p", std::to_string(gw_port(gw.gw)), "-c",
                        c_part1, "-s", "WS1", "-j", "PAYROLL,42", "-d", "0,7", "PAYJOB"},
                       env, 120);
    std::remove(opts.c_str());
}

TEST(FaultMatrix, EveryReplyGoesWrongInEveryWay)
{
    E2E_REQUIRE_INSTALL();
    const std::string key = "F000WS1PAYROLL427"; // the length of every run's key
    std::vector<run_case> cases;
    for (const matrix_row& row : MATRIX) {
        if (std::string(row.fault) != "cut") {
            cases.push_back({&row, row.fault, {}});
            continue;
        }
        size_t size = reply_size(slot_named(row.slot), key);
        for (size_t n = 0; n < size; ++n) {
            // Under wine a run costs about a second: the ends and the middle of each reply.
            if (e2e_under_wine() && n > 1 && n != size / 2 && n + 2 < size) continue;
            cases.push_back({&row, "cut=" + std::to_string(n), {}});
        }
    }
    // A few runs at a time: most of a run is waiting. One registration for all of them.
    const env_list env = with_registration();
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < cases.size();) run_one(cases[i], (int)i, env);
        });
    for (auto& t : workers) t.join();

    for (const run_case& c : cases) {
        std::vector<std::string> percent;
        for (const std::string& l : lines_of(c.run.out))
            if (!l.empty() && l[0] == '%') percent.push_back(l);
        bool same = percent.size() == c.row->percent.size();
        for (size_t i = 0; same && i < percent.size(); ++i)
            same = line_matches(c.row->percent[i], percent[i]);
        std::string shown;
        for (const std::string& p : percent) shown += "\n  " + p;
        std::string where = std::string(c.row->slot) + " " + c.fault;
        EXPECT_EQ(c.run.status, c.row->status) << where << shown << "\nstderr:\n" << c.run.err;
        EXPECT_TRUE(same) << where << shown;
    }
}

} // namespace
