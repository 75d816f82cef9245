/*
 * Drives parse_command_line, check_gateway_named, check_request_values and peek_options_file_name
 * with tables of arguments, and compares both the record's fields and the job lines written. The
 * parse helper puts a program name in front of the arguments, resets the process-wide
 * record_terminator to a newline, captures the job lines into a string and splits them at
 * newlines, so each row starts from the same terminator. field() turns the record into comparable
 * text by short keys, and line_matches lets a row name a catalog message by identifier and
 * argument rather than by its wording. The code-set test puts back the default converter it
 * replaced.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmdline.h"
#include "codeset.h"
#include "codeset_fixture.h"
#include "exchange.h"
#include "job_line.h"
#include "oslayer.h"
#include "request_values.h"

namespace {

// A field of the record by name, as text.
std::string field(const method_options& mo, const std::string& name)
{
    if (name == "task") return mo.task.c_str();
    if (name == "c1") return mo.options_name.c_str();
    if (name == "c2") return mo.key_name.c_str();
    if (name == "c3") return mo.kept.c3.c_str();
    if (name == "host") return mo.gateway_host.c_str();
    if (name == "port") return std::to_string(mo.gateway_port);
    // Paired values are joined with a comma so one entry checks both halves; the row "-r 3,70000"
    // expects "3,4464", 4464 being 70000 minus 65536, and -w's 70000 reads the same way.
    if (name == "r") return std::to_string(mo.kept.r1) + "," + std::to_string(mo.kept.r2);
    if (name == "s") return mo.station.c_str();
    if (name == "d") return std::to_string(mo.kept.d1) + "," + std::to_string(mo.key_number);
    if (name == "l") return mo.kept.l.c_str();
    if (name == "o") return mo.kept.o.c_str();
    if (name == "j") return std::string(mo.job_name.c_str()) + "," + std::to_string(mo.job_number);
    if (name == "q") return mo.kept.q.c_str();
    if (name == "w") return std::to_string(mo.kept.w);
    if (name == "text") return mo.job_text;
    if (name == "id") return mo.job_id.c_str();
    // The terminator is shown as its unsigned byte value in decimal, so a newline reads "10" and
    // "-T -1" reads "255" rather than a negative char.
    if (name == "term") return std::to_string((unsigned char)record_terminator[0]);
    if (name == "path") return mo.program_path.c_str();
    // An unknown key yields "?" and the key, so a misspelt name in a row fails its comparison
    // instead of matching an empty field.
    return "?" + name;
}

// The parse's return value, the record it filled, and each captured job line without its newline.
struct parsed {
    int result;
    method_options mo;
    std::vector<std::string> lines;
};

parsed parse(std::vector<std::string> args, std::string program = "videvu")
{
    // argv[0] is the program's path; program_path is taken from it, which
    // ProgramPathUsesThePlatformSeparator checks.
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    // data() gives a writable char* into each string, and args outlives the parse; the trailing
    // null ends argv as a real argv is ended.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // -T changes this global, so without the reset one row's terminator would leak into the next
    // row's "term" field.
    record_terminator[0] = '\n';
    record_terminator[1] = '\0';
    parsed p;
    std::string out;
    // Capture is switched off again before the split, so lines written after the parse go back to
    // their usual place.
    job_line_capture(&out);
    p.result = parse_command_line((int)args.size(), argv.data(), p.mo);
    job_line_capture(nullptr);
    size_t start = 0, nl;
    // Only text up to a newline becomes a line; a trailing piece without one is not compared.
    while ((nl = out.find('\n', start)) != std::string::npos) {
        p.lines.push_back(out.substr(start, nl - start));
        start = nl + 1;
    }
    return p;
}

// An expected line: exact text, or "IDENTIFIER|argument" for a message of the method's
// catalog (its wording is the catalog's).
bool line_matches(const std::string& got, const std::string& want)
{
    // "%EQK91000007|-p" matches a line that begins "%EQK91000007" followed by two blanks and holds
    // "-p" somewhere after the identifier; without a bar the whole line must be equal.
    size_t bar = want.find('|');
    if (bar == std::string::npos) return got == want;
    std::string id = want.substr(0, bar), arg = want.substr(bar + 1);
    return got.compare(0, id.size() + 2, id + "  ") == 0 &&
           got.find(arg, id.size()) != std::string::npos;
}

TEST(CommandLine, OptionsFieldsLinesAndResult)
{
    // host52 is the longest host taken, and one more 'h' is refused; c20 shows the first part of
    // -c cut to 16 characters and s20 shows -s cut to 17.
    const std::string host52(52, 'h'), c20 = "ABCDEFGHIJKLMNOPQRST", s20 = "SSSSSSSSSSSSSSSSSSSS";
    struct row {
        std::vector<std::string> args;
        int result;
        std::vector<std::pair<std::string, std::string>> fields;
        // Left out, lines is empty: the row expects no job line at all.
        std::vector<std::string> lines = {};
    } rows[] = {
        {{"-t", "LJ", "-c", "A,B,C", "JOB1"},
         0,
         {{"task", "LJ"}, {"c1", "A"}, {"c2", "B"}, {"c3", "C"}, {"text", "JOB1"}, {"id", ""}}},
        {{"-c", "A,B", "J"}, 0, {{"c1", "A"}, {"c2", "B"}, {"c3", ""}}},
        {{"-c", c20, "J"}, 0, {{"c1", c20.substr(0, 16)}, {"c2", ""}}},
        {{"-c", "A,B,C,D", "-c", "X", "J"}, 0, {{"c1", "X"}, {"c2", "B"}, {"c3", "C,D"}}},
        {{"-t", "LJ", "W1,ID2,X3"}, 0, {{"text", "W1"}, {"id", "ID2"}}},
        {{"-t", "LJ", ",,W1,ID2", "ignored"}, 0, {{"text", "W1"}, {"id", "ID2"}}},
        {{"-t", "LJ", "W1,,X"}, 0, {{"text", "W1"}, {"id", ""}}},
        {{"-t", "LJ", "W," + std::string(70, 'i')}, 0, {{"id", std::string(64, 'i')}}},
        {{"-n", host52, "-p", "5012", "J"}, 0, {{"host", host52}, {"port", "5012"}}},
        {{"-n", "gw.example   ", "J"}, 0, {{"host", "gw.example"}}}, // a padded field
        {{"-n", "10.1.2.3", "J"}, 0, {{"host", "10.1.2.3"}}},
        {{"-n", "::1", "J"}, 0, {{"host", "::1"}}},
        {{"-n", "[2001:db8::5]", "J"}, 0, {{"host", "[2001:db8::5]"}}},
        {{"-n", "1.2.3.4.example", "J"}, 0, {{"host", "1.2.3.4.example"}}},
        {{"-r", "3,70000", "-d", "1,7", "J"}, 0, {{"r", "3,4464"}, {"d", "1,7"}}},
        {{"-r", "5", "-d", "9", "J"}, 0, {{"r", "5,0"}, {"d", "9,0"}}},
        {{"-s", "WS1   ,x", "-l", "LOC  ", "J"}, 0, {{"s", "WS1"}, {"l", "LOC"}}},
        {{"-s", s20, "J"}, 0, {{"s", s20.substr(0, 17)}}},
        {{"-j", "PAYROLL  ,42", "J"}, 0, {{"j", "PAYROLL,42"}}},
        {{"-j", "NAME", "J"}, 0, {{"j", "NAME,0"}}},
        {{"-o", "/x/y", "-q", "query", "-w", "70000", "-D", "3", "-S", "s", "-u", "J"},
         0,
         {{"o", "/x/y"}, {"q", "query"}, {"w", "4464"}}},
        {{"-T", "59", "J"}, 0, {{"term", "59"}}},
        {{"-T", "1", "-T", "255", "J"}, 0, {{"term", "255"}}},
        // -T: a whole decimal number, its low 8 bits (a warning on standard error beyond 255).
        {{"-T", "0", "J"}, 0, {{"term", "0"}}},
        {{"-T", "315", "J"}, 0, {{"term", "59"}}},
        {{"-T", "256", "J"}, 0, {{"term", "0"}}},
        {{"-T", "-1", "J"}, 0, {{"term", "255"}}},
        {{"-T", "99999999999", "J"}, 0, {{"term", std::to_string(99999999999 % 256)}}},
        // MJ's argument is the job's id, which may be missing (the task then says so).
        {{"-t", "MJ", ""}, 0, {{"text", ""}, {"id", ""}}},
        {{"-t", "MJ", ","}, 0, {{"text", ""}}},
        {{"-t", "LJ", "-t", "GS", "J"}, 0, {{"task", "GS"}}},
        {{"-tCJ", "J"}, 0, {{"task", "CJ"}}},
        {{"--", "J"}, 0, {{"text", "J"}}},
        // Rejected command lines.
        {{"JOB"}, -1, {}, {}},
        {{"-t", "LJ"}, -1, {}, {}},
        {{"-t", "LJ", ",,,"}, -1, {}, {}},
        {{"-t", "lj", "JOB"}, -1, {}, {"EQK91000013|lj", "%UT"}},
        {{"-t", "LJX", "JOB"}, -1, {}, {"EQK91000013|LJX", "%UT"}},
        {{"-t", "LJ", "-p"}, -1, {}, {"%EQK91000007|-p"}},
        {{"-t", "LJ", "-x", "JOB"}, -1, {}, {"%EQK91000008|-x"}},
        // -T: not a whole decimal number; the terminator in force stays.
        {{"-T", "abc", "J"}, -1, {{"term", "10"}}, {"%EQK91000027|abc"}},
        {{"-T", "10abc", "J"}, -1, {{"term", "10"}}, {"%EQK91000027|10abc"}},
        {{"-T", " 59", "J"}, -1, {}, {"%EQK91000027|59"}},
        {{"-T", "0x3b", "J"}, -1, {}, {"%EQK91000027|0x3b"}},
        {{"-T", "59;", "J"}, -1, {}, {"%EQK91000027|59;"}},
        {{"-T", "", "J"}, -1, {}, {"%EQK91000027|-T"}},
        {{"-t", "LJ", ""}, -1, {}, {}},
        // -n: not cut, no port, IPv4 only in the strict dotted form.
        {{"-n", host52 + "h", "J"}, -1, {}, {"%EQK91000062|-n"}},
        {{"-n", "127.0.0.1:5001", "J"}, -1, {}, {"%EQK91000063|127.0.0.1:5001"}},
        {{"-n", "[::1]:5001", "J"}, -1, {}, {"%EQK91000063|[::1]:5001"}},
        {{"-n", "gw.example:5001", "J"}, -1, {}, {"%EQK91000063|gw.example:5001"}},
        {{"-n", "0177.0.0.1", "J"}, -1, {}, {"%EQK91000064|0177.0.0.1"}},
        {{"-n", "0x7f.1", "J"}, -1, {}, {"%EQK91000064|0x7f.1"}},
        {{"-n", "127.1", "J"}, -1, {}, {"%EQK91000064|127.1"}},
        {{"-n", "2130706433", "J"}, -1, {}, {"%EQK91000064|2130706433"}},
        {{"-n", "127.0.0.1 10.0.0.1", "J"}, -1, {}, {"%EQK91000064|127.0.0.1 10.0.0.1"}},
        {{"-n", "0x" + std::string(68, '0'), "J"}, -1, {}, {"%EQK91000062|-n"}},
    };
    for (const auto& r : rows) {
        std::string line;
        // The arguments joined with blanks label each failure, so a failing row can be told apart
        // from the others.
        for (auto& a : r.args) line += a + " ";
        parsed p = parse(r.args);
        EXPECT_EQ(p.result, r.result) << line;
        for (const auto& [name, value] : r.fields)
            EXPECT_EQ(field(p.mo, name), value) << line << name;
        // ASSERT rather than EXPECT: with a wrong count the loop below could index past the
        // expected lines.
        ASSERT_EQ(p.lines.size(), r.lines.size()) << line;
        for (size_t i = 0; i < p.lines.size(); ++i)
            EXPECT_TRUE(line_matches(p.lines[i], r.lines[i])) << line << ": " << p.lines[i];
    }
}

// Every refused value gives exactly one line naming -p and the value; "+80" is taken as 80, while
// a trailing letter, a fraction, 0 or anything past 65535 is refused.
TEST(CommandLine, PortIsAWholeNumberFrom1To65535)
{
    const struct {
        const char* value;
        int port; // 0: rejected
    } rows[] = {
        {"1", 1},        {"65535", 65535}, {"5012", 5012},     {"+80", 80},  {"104745", 0},
        {"39209abc", 0}, {"0", 0},         {"-5", 0},          {"65536", 0}, {"abc", 0},
        {"", 0},         {" 80", 0},       {"99999999999", 0}, {"80.0", 0},
    };
    for (const auto& r : rows) {
        // -n is given so that the port alone decides the outcome of each row.
        parsed p = parse({"-t", "LJ", "-n", "127.0.0.1", "-p", r.value, "JOB"});
        if (r.port) {
            EXPECT_EQ(p.result, 0) << r.value;
            EXPECT_EQ(p.mo.gateway_port, r.port) << r.value;
            EXPECT_TRUE(p.lines.empty()) << r.value;
            continue;
        }
        EXPECT_EQ(p.result, -1) << r.value;
        ASSERT_EQ(p.lines.size(), 1u) << r.value;
        EXPECT_TRUE(line_matches(p.lines[0], std::string("%EQK91000022|-p"))) << p.lines[0];
        // The value as the message shows it: strspn skips leading blanks, so " 80" is looked for
        // as "80".
        std::string shown = std::string(r.value).substr(std::strspn(r.value, " "));
        EXPECT_NE(p.lines[0].find(shown), std::string::npos) << p.lines[0];
    }
}

// Every task connects: a command line that does not name the gateway is refused, naming -n
// first.
TEST(CommandLine, GatewayMustBeNamed)
{
    // missing is the option the one line must name; the "GS" row lacks both and expects "-n".
    const struct {
        std::vector<std::string> args;
        const char* missing; // null: accepted
    } rows[] = {
        {{"-t", "LJ", "-n", "gw", "-p", "5012", "J"}, nullptr},
        {{"-t", "LJ", "-p", "5012", "J"}, "-n"},
        {{"-t", "LJ", "-n", "", "-p", "5012", "J"}, "-n"},
        {{"-t", "LJ", "-n", "gw", "J"}, "-p"},
        {{"-t", "GS", "J"}, "-n"},
    };
    for (const auto& r : rows) {
        parsed p = parse(r.args);
        // The parse accepts a command line without -n or -p; naming the gateway is checked as a
        // later, separate step.
        ASSERT_EQ(p.result, 0);
        std::string out;
        job_line_capture(&out);
        int rc = check_gateway_named(p.mo);
        job_line_capture(nullptr);
        if (!r.missing) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_EQ(rc, -1) << r.missing;
        // The last byte of out is the line's newline, which substr drops before matching.
        EXPECT_TRUE(
            line_matches(out.substr(0, out.size() - 1), std::string("%EQK91000026|") + r.missing))
            << out;
        // The first newline being the last byte proves exactly one line was written.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
    }
}

// Before the run, the same parse quietly takes what chooses the options file: the -c name as
// the run takes it. Nothing is written and nothing ends the process; only an unknown option, a
// missing value or a name that leaves its folder refuses it here (the run refuses the rest).
TEST(CommandLine, PeekTakesTheOptionsNameQuietly)
{
    // When taken is false the name is not compared, so those rows leave it null.
    const struct {
        std::vector<std::string> args;
        bool taken;
        const char* name;
    } rows[] = {
        {{"-t", "LJ", "-c", "DEMO,KEY,X", "JOB"}, true, "DEMO"},
        {{"-c", "ABCDEFGHIJKLMNOPQRST", "J"}, true, "ABCDEFGHIJKLMNOP"},
        {{"-c", "A", "-c", "B,C", "J"}, true, "B"},
        {{"-t", "LJ", "J"}, true, ""},
        {{"-U", "-c", "DEMO", "J"}, true, "DEMO"},
        {{"-v"}, true, ""},
        {{"-t", "lj", "-p", "x", "-T", "59", "-c", "DEMO"}, true, "DEMO"},
        {{"-c", "DEMO", "-x", "J"}, false, nullptr},
        {{"-c", "DEMO", "-p"}, false, nullptr},
        {{"-c", "../x", "-c", "DEMO", "J"}, false, nullptr},
        {{"-c", "DEMO", "-c", "a..b", "J"}, false, nullptr},
    };
    for (const auto& r : rows) {
        std::vector<std::string> args = r.args;
        std::string line;
        for (auto& a : args) line += a + " ";
        // The program is given with '/', so the expected path shows the peek converting it to the
        // platform separator.
        args.insert(args.begin(), "inst/videvu");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Set to a newline before the peek and checked after it: the row with "-T 59" shows the
        // peek leaves the terminator alone.
        record_terminator[0] = '\n';
        fixed_text<PATH_MAX_CHARS> program;
        fixed_text<NAME_PART_MAX> name;
        std::string out;
        job_line_capture(&out);
        bool taken = peek_options_file_name((int)args.size(), argv.data(), program, name);
        job_line_capture(nullptr);
        EXPECT_EQ(taken, r.taken) << line;
        // Even "-v" and the refused "-t lj" write nothing here and do not end the process.
        EXPECT_EQ(out, "") << line;
        EXPECT_EQ(record_terminator[0], '\n') << line;
        if (!r.taken) continue;
        EXPECT_STREQ(name.c_str(), r.name) << line;
        EXPECT_EQ(std::string(program.c_str()),
                  std::string("inst") + os_path_separator() + "videvu");
    }
}

// What requests carry is checked whole, in the order given, once the whole command line is
// read (the terminator that -T chooses counts wherever -T stands); the first value refused is
// the one named, even one that a later option replaced.
TEST(CommandLine, RequestValuesAreCheckedWholeInTheOrderGiven)
{
    // line is the one message expected from check_request_values, or empty when every value
    // passes.
    const struct {
        std::vector<std::string> args;
        const char* line; // "" when accepted
    } rows[] = {
        {{"-c", "DEMO,KEY", "-s", "WS1", "-j", "PAY,1", "-d", "0,7", "JOB,ID"}, ""},
        {{"-c", "DE,MO/x", "-l", "L\x01", "-q", "Q\n", "JOB"}, ""}, // only -c's first part names
        {{"-c", "A\tB", "-c", "DEMO", "JOB"}, "%EQK91000040|0x09"},
        {{"-s", std::string(20, 'S') + "\x01", "JOB"}, "%EQK91000040|0x01"},
        {{"-c", "DEMO,KEY,RE\x1bST", "JOB"}, "%EQK91000040|0x1B"},
        {{"-c", "DEMO", "-j", "P#Y,1", "-T", "35", "JOB"}, "%EQK91000040|-j"},
        {{"-c", "DEMO", "-d", "0,7", "-T", "44", "J,ID"}, ""}, // a comma ends no record here
        {{"-c", "../x", "-s", "W\x01", "JOB"}, "%EQK91000042|../x"},
        {{"-s", "W\x01", "-c", "../x", "JOB"}, "%EQK91000040|-s"},
        {{"-c", "DEMO", "-s", "W\x7f", "J\n"}, "%EQK91000040|0x7F"},
        {{"-c", "DEMO", ",,J\x7f"}, "%EQK91000041|0x7F"},
    };
    for (const auto& r : rows) {
        std::string line;
        for (auto& a : r.args) line += a + " ";
        parsed p = parse(r.args);
        // Every row parses; only the later whole-value check may refuse, so a value replaced by a
        // later option is still seen.
        ASSERT_EQ(p.result, 0) << line;
        std::string out;
        job_line_capture(&out);
        int rc = check_request_values(p.mo);
        job_line_capture(nullptr);
        // An empty expected line means the values are accepted and nothing may be written.
        if (!*r.line) {
            EXPECT_EQ(rc, 0) << line;
            EXPECT_EQ(out, "") << line;
            continue;
        }
        EXPECT_EQ(rc, -1) << line;
        // Exactly one line: its first newline must be its last byte.
        ASSERT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
        EXPECT_TRUE(line_matches(out.substr(0, out.size() - 1), r.line)) << line << ": " << out;
    }
}

TEST(CommandLine, ProgramPathUsesThePlatformSeparator)
{
    // A program path with two '/' shows each one turned into the platform separator.
    parsed p = parse({"-t", "LJ", "J"}, "inst/methods/videvu");
    std::string expected =
        std::string("inst") + os_path_separator() + "methods" + os_path_separator() + "videvu";
    EXPECT_EQ(field(p.mo, "path"), expected);
}

TEST(JobLines, FormatsAndNewlineCuts)
{
    // Every writer keeps only the text before the first newline, an empty or null state argument
    // still leaves the blank after the state, and an empty plain line is still one newline.
    std::string out;
    job_line_capture(&out);
    job_line_plain("plain\nrest");
    job_line_message("EQK91000007  text");
    job_line_success("reply text\nmore");
    job_line_state("EXEC", "J0001234");
    job_line_state("WAIT", "");
    job_line_state("ABEND", nullptr);
    job_line_state("EX\nEC", "J1");
    job_line_unsupported();
    job_line_plain("");
    job_line_capture(nullptr);
    EXPECT_EQ(out, "plain\n"
                   "%EQK91000007  text\n"
                   "%JS reply text\n"
                   "%CJ EXEC J0001234\n"
                   "%CJ WAIT \n"
                   "%CJ ABEND \n"
                   "%CJ EX\n"
                   "%UT\n"
                   "\n");
}

} // namespace

// A number outside 0 to 255 is taken by its low 8 bits with one warning naming the byte.
TEST(CommandLine, TerminatorBeyondAByteIsWarnedAbout)
{
    // A null byte means no warning: 255, 0 and "-0" stay within a byte and are taken silently.
    struct {
        const char* value;
        const char* byte; // in the warning; nullptr: no warning
    } cases[] = {
        {"315", "59 (0x3B, ';')"}, {"256", "0 (0x00)"}, {"-1", "255 (0xFF)"},
        {"255", nullptr},          {"0", nullptr},      {"-0", nullptr},
    };
    for (const auto& k : cases) {
        // The warning goes to standard error, not to the job lines, so it is captured through
        // gtest instead of job_line_capture.
        testing::internal::CaptureStderr();
        parsed p = parse({"-T", k.value, "J"});
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(p.result, 0) << k.value;
        if (!k.byte) {
            EXPECT_EQ(err, "") << k.value;
            continue;
        }
        // rfind at position 0 returning 0 means the text starts with the warning's identifier.
        EXPECT_EQ(err.rfind("EQK91000061W", 0), 0u) << err;
        EXPECT_NE(err.find(k.byte), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
}

// A value cut to its field is cut between two characters of the run's code set.
TEST(CommandLine, ValuesAreCutBetweenCharacters)
{
    struct {
        std::string set; // a table of the build, or the built-in UTF-8
        std::string day; // U+65E5 there
    } sets[] = {{"UTF8", "\xE6\x97\xA5"}, {"932", "\x93\xFA"}};
    // The default converter is process-wide; it is saved here and put back after each set so later
    // tests see the one they started with.
    cs_converter* before = cs_default();
    for (const auto& cs : sets) {
        SCOPED_TRACE(cs.set);
        cs_converter* cv =
            cs.set == "UTF8" ? cs_open("UTF8") : cs_open((ucv_dir() + "/" + cs.set).c_str());
        ASSERT_NE(cv, nullptr);
        cs_set_default(cv);
        const std::string day = cs.day, sixteen(16, 'S');
        std::string six;
        // Six copies give -c's key part many more bytes than it can hold, while the first part of
        // -c is cut before day.
        for (int i = 0; i < 6; ++i) six += day;
        struct row {
            std::vector<std::string> args;
            std::string name, value;
        } rows[] = {
            {{"-s", sixteen + day, "J"}, "s", sixteen},
            // Two bytes still fit in 17 after 15 letters; three do not.
            {{"-s", std::string(15, 'S') + day, "J"},
             "s",
             std::string(15, 'S') + (day.size() == 2 ? day : "")},
            {{"-j", std::string(40, 'J') + day + ",7", "J"}, "j", std::string(40, 'J') + ",7"},
            {{"-c", std::string(15, 'C') + day + ",K" + six, "J"}, "c1", std::string(15, 'C')},
            {{"-t", "LJ", "W," + std::string(63, 'i') + day}, "id", std::string(63, 'i')},
        };
        for (const auto& r : rows) {
            parsed p = parse(r.args);
            EXPECT_EQ(p.result, 0);
            EXPECT_EQ(field(p.mo, r.name), r.value) << r.args[1];
        }
        // Put back before the close, so the default never points at a converter already closed.
        cs_set_default(before);
        cs_close(cv);
    }
}
