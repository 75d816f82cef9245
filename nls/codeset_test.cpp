// Converter behaviour beyond the mappings themselves: invalid UTF-8, the stream results, the
// string forms, the shift state of stateful EBCDIC, opening by name, path and link, and tables
// that are broken.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codeset.h"
#include "codeset_fixture.h"
#include "env_guard.h"
#include "oslayer.h"
#include "scratch.h"

namespace {

// The shipped table of that file name, opened once for all tests. A table that is missing
// fails the test, which goes on with the built-in UTF-8 converter in its place.
cs_converter* table(const std::string& file)
{
    static auto* open = new std::map<std::string, cs_converter*>; // kept for the whole run
    cs_converter*& cv = (*open)[file];
    if (!cv) cv = file == "UTF8" ? cs_open("UTF8") : cs_open((ucv_dir() + "/" + file).c_str());
    if (cv) return cv;
    ADD_FAILURE() << "no code-set table " << ucv_dir() << "/" << file;
    static cs_converter* utf8 = cs_open("UTF8");
    return utf8;
}

std::string to8(const cs_converter* cv, const std::string& in)
{
    char buf[256];
    int n = cs_str_to_utf8(cv, in.data(), (int)in.size(), buf, sizeof buf);
    return std::string(buf, (size_t)n);
}

std::string from8(const cs_converter* cv, const std::string& in)
{
    char buf[256];
    int n = cs_str_from_utf8(cv, in.data(), (int)in.size(), buf, sizeof buf);
    return std::string(buf, (size_t)n);
}

// '?' and 'A' as a set writes them.
std::string local(const std::string& file, const std::string& text)
{
    bool ebcdic = file == "1047" || file == "939";
    std::string out;
    for (char c : text) out += ebcdic ? (c == '?' ? '\x6F' : c == 'A' ? '\xC1' : c) : c;
    return out;
}

TEST(CodesetUtf8, InvalidSequencesBecomeOneSubstitute)
{
    struct {
        const char* in;
        const char* utf8;  // kind 6 keeps valid characters whole
        const char* other; // every other kind, in '?' and 'A'
    } cases[] = {
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "?"}, // above U+FFFF
        {"\xC0\xAF", "?", "?"},                        // overlong '/'
        {"\xC0\x80", "?", "?"},                        // overlong NUL
        {"\xE0\x80\xAF", "?", "?"},
        {"\xF0\x80\x80\xAF", "?", "?"},
        {"\xED\xA0\x80", "?", "?"},     // encoded surrogate
        {"\xF4\x90\x80\x80", "?", "?"}, // above U+10FFFF
        {"\xE3\x81"
         "A",
         "?A", "?A"}, // cut short by a byte that is no continuation
        {"\x80"
         "A",
         "?A", "?A"}, // a continuation byte alone
    };
    for (const char* file : {"UTF8", "1252", "1047", "932", "EUCJP", "939", "GB18030"}) {
        cs_converter* cv = table(file);
        ASSERT_NE(cv, nullptr) << file;
        for (const auto& c : cases) {
            std::string want = std::strcmp(file, "UTF8") == 0 ? c.utf8 : local(file, c.other);
            EXPECT_EQ(from8(cv, c.in), want) << file << " " << c.in;
            if (cv->kind == CS_UTF8) {
                EXPECT_EQ(to8(cv, c.in), want);
            }
        }
    }
}

TEST(CodesetStream, InputEndingInsideACharacter)
{
    struct {
        const char* file;
        bool to_utf8;
        const char* in;
        size_t consumed; // bytes before the cut character
        const char* out;
    } cases[] = {
        {"1252", false, "ab\xC3", 2, "ab"},    {"UTF8", true, "a\xF0\x9F\x98", 1, "a"},
        {"932", true, "a\x82", 1, "a"},        {"EUCJP", true, "a\x8F\xB0", 1, "a"},
        {"939", true, "\xC1\x0E\x45", 2, "A"}, {"GB18030", true, "a\x81\x30\x81", 1, "a"},
        {"GB18030", true, "a\x81", 1, "a"},
    };
    for (const auto& c : cases) {
        cs_converter cv = *table(c.file);
        char buf[32];
        const char* in = c.in;
        size_t inleft = std::strlen(c.in);
        char* out = buf;
        size_t outleft = sizeof buf;
        int r = c.to_utf8 ? cs_to_utf8(&cv, &in, &inleft, &out, &outleft)
                          : cs_from_utf8(&cv, &in, &inleft, &out, &outleft);
        EXPECT_EQ(r, CS_INCOMPLETE) << c.file << " " << c.in;
        EXPECT_EQ((size_t)(in - c.in), c.consumed) << c.file;
        EXPECT_EQ(inleft, std::strlen(c.in) - c.consumed);
        EXPECT_EQ(std::string(buf, out), c.out) << c.file;
        EXPECT_EQ(outleft, sizeof buf - (size_t)(out - buf));
    }
    // The string form ends such a text with one substitute.
    EXPECT_EQ(to8(table("932"), "a\x82"), "a?");
}

TEST(CodesetStream, FullOutputStopsAtACharacterBoundary)
{
    struct {
        const char* file;
        bool to_utf8;
        const char* in;
        size_t room;
        size_t consumed;
        const char* out;
    } cases[] = {
        {"1252", true,
         "a\xE9"
         "b",
         2, 1, "a"},                                  // e acute needs two bytes
        {"EUCJP", false, "a\xE4\xB8\x82", 3, 1, "a"}, // U+4E02 is 8F B0 A1
        {"939", false, "\xE6\x97\xA5", 3, 0, ""},     // 0E 45 62 and room for 0F
        {"GB18030", false, "a\xC2\x80", 4, 1, "a"},   // U+0080 takes four bytes
    };
    for (const auto& c : cases) {
        cs_converter cv = *table(c.file);
        char buf[32];
        const char* in = c.in;
        size_t inleft = std::strlen(c.in);
        char* out = buf;
        size_t outleft = c.room;
        int r = c.to_utf8 ? cs_to_utf8(&cv, &in, &inleft, &out, &outleft)
                          : cs_from_utf8(&cv, &in, &inleft, &out, &outleft);
        EXPECT_EQ(r, CS_FULL) << c.file;
        EXPECT_EQ((size_t)(in - c.in), c.consumed) << c.file;
        EXPECT_EQ(std::string(buf, out), c.out) << c.file;
    }
    // The string form still ends with its NUL, after the last whole character.
    char dst[4];
    EXPECT_EQ(cs_str_to_utf8(table("1252"), "\xE9\xE9", -1, dst, sizeof dst), 3);
    EXPECT_STREQ(dst, "\xC3\xA9");
    EXPECT_EQ(cs_str_from_utf8(table("939"), "A\xE6\x97\xA5\xE6\x9C\xAC", -1, dst, sizeof dst), 2);
    EXPECT_STREQ(dst, "\xC1");
}

// Long texts take the converters' runs of many characters at a time; fed one byte per call,
// the same converter goes character by character. Both must agree, and an output area of any
// size must stop at a character boundary without writing past what it returns.
using stream_fn = int (*)(cs_converter*, const char**, size_t*, char**, size_t*);

// One byte per call, the bytes of a cut character carried into the next call.
std::string byte_by_byte(stream_fn f, const cs_converter* cv, const std::string& in)
{
    cs_converter c = *cv;
    std::string out, pending;
    char buf[32];
    for (char ch : in) {
        pending += ch;
        const char* ip = pending.data();
        size_t il = pending.size(), ol = sizeof buf;
        char* op = buf;
        f(&c, &ip, &il, &op, &ol);
        out.append(buf, op);
        pending.erase(0, pending.size() - il);
    }
    char* op = buf;
    size_t ol = sizeof buf;
    f(&c, nullptr, nullptr, &op, &ol); // the reset (kind 4 closes its double-byte run)
    return out.append(buf, op) + pending;
}

// The whole text with `room` bytes of output, then the rest with plenty; the first part's
// result and what lies past its output are checked.
std::string in_two_parts(stream_fn f, const cs_converter* cv, const std::string& in, size_t room,
                         std::string* first)
{
    cs_converter c = *cv;
    std::vector<char> buf(in.size() * 4 + 64, '#');
    const char* ip = in.data();
    size_t il = in.size(), ol = room;
    char* op = buf.data();
    int r = f(&c, &ip, &il, &op, &ol);
    EXPECT_EQ(std::string(op, buf.data() + buf.size()),
              std::string(buf.data() + buf.size() - op, '#'))
        << "written past the output, room " << room;
    EXPECT_EQ(ol, room - (size_t)(op - buf.data()));
    if (r == CS_FULL) { // the next character did not fit; otherwise only a cut one is left
        EXPECT_LT(ol, 5u) << room;
    } else {
        EXPECT_LT(il, 4u) << room;
    }
    *first = std::string(buf.data(), op);
    ol = buf.size() - (size_t)(op - buf.data());
    f(&c, &ip, &il, &op, &ol);
    f(&c, nullptr, nullptr, &op, &ol);
    return std::string(buf.data(), op) + std::string(ip, il);
}

TEST(CodesetStream, LongTextsAgreeWithOneCharacterAtATime)
{
    // ASCII runs of every length between characters of one to four bytes, unmappable ones and
    // invalid sequences, so that every run of eight meets every kind of character.
    const char* pieces[] = {"\xC3\xA9",
                            "\xE2\x82\xAC",
                            "\xC3\x9F",
                            "\xC2\xA2",
                            "\xE3\x82\xB8",
                            "\xE6\x97\xA5",
                            "\xEF\xBD\xB6",
                            "\xEC\x9E\x91",
                            "\xE4\xB8\x9A",
                            "\xF0\x9F\x98\x80",
                            "\x80",
                            "\xC3"
                            "A",
                            "\n",
                            "\x0E",
                            "\x7F"};
    std::mt19937 rng(7);
    std::string utf8;
    while (utf8.size() < 3000) {
        size_t run = rng() % 20;
        for (size_t i = 0; i < run; ++i) utf8 += (char)(' ' + rng() % 95);
        utf8 += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    }
    for (const char* file : {"UTF8", "1252", "1047", "932", "EUCJP", "939", "GB18030"}) {
        cs_converter* cv = table(file);
        ASSERT_NE(cv, nullptr) << file;
        std::string local = byte_by_byte(cs_from_utf8, cv, utf8), first;
        std::string noisy = local; // and stray bytes on the local side
        for (size_t i = 0; i < noisy.size(); i += 1 + rng() % 60) noisy[i] = (char)rng();
        struct {
            stream_fn f;
            const std::string& in;
        } runs[] = {{cs_from_utf8, utf8}, {cs_to_utf8, local}, {cs_to_utf8, noisy}};
        for (const auto& [f, in] : runs) {
            std::string want = byte_by_byte(f, cv, in);
            EXPECT_EQ(in_two_parts(f, cv, in, in.size() * 4 + 16, &first), want) << file;
            for (size_t room = 0; room < 40; ++room) {
                EXPECT_EQ(in_two_parts(f, cv, in, room, &first), want) << file << " " << room;
                EXPECT_EQ(want.compare(0, first.size(), first), 0) << file << " " << room;
            }
            size_t room = want.size() / 2 + rng() % 64;
            EXPECT_EQ(in_two_parts(f, cv, in, room, &first), want) << file << " " << room;
        }
    }
}

TEST(CodesetString, LengthsTerminatorAndEmptyDestination)
{
    cs_converter* cv = table("1252");
    char dst[16];
    std::memset(dst, 'x', sizeof dst);
    EXPECT_EQ(cs_str_to_utf8(cv, "caf\xE9", -1, dst, sizeof dst), 6);
    EXPECT_STREQ(dst, "caf\xC3\xA9");
    std::memset(dst, 'x', sizeof dst);
    EXPECT_EQ(cs_str_to_utf8(cv, "caf\xE9zzz", 4, dst, sizeof dst), 5);
    EXPECT_EQ(std::string(dst, 6), "caf\xC3\xA9x"); // no NUL with a given length
    EXPECT_EQ(cs_str_from_utf8(cv, "caf\xC3\xA9", -1, dst, 0), 0);
    EXPECT_EQ(dst[0], 'c');
    EXPECT_EQ(cs_str_from_utf8(cv, "caf\xC3\xA9", -1, dst, sizeof dst), 5);
    EXPECT_STREQ(dst, "caf\xE9");
}

TEST(CodesetEbcdic, BuiltInTableAndLineEnds)
{
    for (const char* file : {"1047", "037", "939"}) {
        cs_converter* cv = table(file);
        EXPECT_EQ(to8(cv, "\xC1\x15\x25"), "A\n\n") << file;
        EXPECT_EQ(from8(cv, "A\n"), "\xC1\x15") << file;
    }
}

TEST(CodesetEbcdic, ShiftBytesAcrossAStringAndTheReset)
{
    cs_converter* cv = table("939");
    // U+65E5 and U+672C are 45 62 and 45 66 in double-byte mode.
    EXPECT_EQ(from8(cv, "A\xE6\x97\xA5\xE6\x9C\xAC"
                        "B"),
              "\xC1\x0E\x45\x62\x45\x66\x0F\xC2");
    EXPECT_EQ(from8(cv, "A\xE6\x97\xA5"), "\xC1\x0E\x45\x62\x0F"); // closed by the reset
    EXPECT_EQ(from8(cv, "A"), "\xC1"); // nothing left over from the string before
    EXPECT_EQ(to8(cv, "\x0E\x45\x62\x15\x45\x66\x0F\xC1"), "\xE6\x97\xA5\n\xE6\x9C\xAC"
                                                           "A");
    EXPECT_EQ(to8(cv, "\x0E\x45\x62"), "\xE6\x97\xA5");
    EXPECT_EQ(to8(cv, "\xC1"), "A");
    EXPECT_EQ(from8(cv, "\x0E\x0F"), "\x6F\x6F"); // never written as shifts

    cs_converter c = *cv;
    char buf[8];
    const char* in = "\xE6\x97\xA5";
    size_t inleft = 3, outleft = sizeof buf;
    char* out = buf;
    EXPECT_EQ(cs_from_utf8(&c, &in, &inleft, &out, &outleft), CS_OK);
    EXPECT_EQ(cs_from_utf8(&c, nullptr, nullptr, &out, &outleft), CS_OK);
    EXPECT_EQ(cs_from_utf8(&c, nullptr, nullptr, &out, &outleft), CS_OK); // nothing more
    EXPECT_EQ(std::string(buf, out), "\x0E\x45\x62\x0F");
}

TEST(CodesetThreads, CopiesOfOneConverterConvertAtOnce)
{
    cs_converter* cv = table("939");
    const std::string text = "A\xE6\x97\xA5"
                             "B\xE6\x9C\xAC";
    const std::string want = "\xC1\x0E\x45\x62\x0F\xC2\x0E\x45\x66\x0F";
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                wrong[t] += from8(cv, text) != want;
                wrong[t] += to8(cv, want) != text;
            }
        });
    for (auto& th : threads) th.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
}

// An NLX directory that a privileged process trusts wherever the tree lies: the built tables and
// aliases copied into the scratch root.
std::string nlx_parent()
{
    static const std::string dir = [] {
        std::string nlx = scratch_dir("nlx");
        std::filesystem::copy(ucv_dir(), nlx + "/codeset",
                              std::filesystem::copy_options::recursive);
        return nlx;
    }();
    return dir;
}

TEST(CodesetOpen, NamesAreNormalizedAndResolvedThroughAliases)
{
    env_guard kvx("KVX_NLXDIR", nullptr);
    env_guard nlx("NLXDIR", nlx_parent().c_str());
    struct {
        const char* name;
        const char* normalized;
        int kind; // 0: no converter
    } cases[] = {
        {"cp1252", "1252", CS_SINGLE},        {"Windows-1252", "1252", CS_SINGLE},
        {"ISO8859-1", "ISO88591", CS_SINGLE}, {"latin1", "ISO88591", CS_SINGLE},
        {"ZCP-850", "850", CS_SINGLE},        {"ANSI_X3.4-1968", "ASCII", CS_SINGLE},
        {"Shift_JIS", "932", CS_DOUBLE},      {"EUC-JP", "EUCJP", CS_MULTI},
        {"IBM-1047", "1047", CS_EBCDIC},      {"cp939", "939", CS_EBCDIC_DBCS},
        {"gb18030", "GB18030", CS_GB18030},   {"utf-8", "UTF8", CS_UTF8},
        {"65001", "UTF8", CS_UTF8},           {"no-such-set", "NOSUCHSET", 0},
    };
    for (const auto& c : cases) {
        char norm[64];
        cs_normalize_name(c.name, norm, sizeof norm);
        EXPECT_STREQ(norm, c.normalized) << c.name;
        cs_converter* cv = cs_open(c.name);
        EXPECT_EQ(cv ? cv->kind : 0, c.kind) << c.name;
        cs_close(cv);
    }
    env_guard cs("NLX_CODESET", "utf-8");
    char name[64];
    cs_machine_name(name, sizeof name);
    EXPECT_STREQ(name, "UTF8");
}

// UTF-8 and ASCII (the C locale's ANSI_X3.4-1968) are built in and read no file; a name that
// names a table opens it; the aliases file names the others.
TEST(CodesetOpen, BuiltInNamesThenTablesThenAliases)
{
    std::string d = scratch_dir("aliases");
    std::filesystem::create_directories(d + "/codeset");
    write_file(d + "/codeset/aliases", "1252 437\nMYSET 1252\nANSIX341968 1252\nUTF8 1252\n");
    write_file(d + "/codeset/1252", ucv_table("1252"));
    write_file(d + "/codeset/437", ucv_table("437"));
    env_guard kvx("KVX_NLXDIR", nullptr), nlx("NLXDIR", d.c_str()), bin("BINDIR", nullptr);
    struct {
        const char* name;
        const char* normalized;
        const char* e9; // what byte 0xE9 reads as
    } cases[] = {
        {"zcp-1252", "1252", "\xC3\xA9"}, // the table, not its alias 437
        {"myset", "1252", "\xC3\xA9"},    // through the aliases file
        {"ANSI_X3.4-1968", "ASCII", "?"}, // built in
        {"UTF-8", "UTF8", "?"},           // built in: a lone 0xE9 is no UTF-8
    };
    for (const auto& c : cases) {
        char norm[64];
        cs_normalize_name(c.name, norm, sizeof norm);
        EXPECT_STREQ(norm, c.normalized) << c.name;
        cs_converter* cv = cs_open(c.name);
        ASSERT_NE(cv, nullptr) << c.name;
        EXPECT_EQ(to8(cv, "\xE9"), c.e9) << c.name;
        cs_close(cv);
    }
}

TEST(CodesetOpen, TheFourPlacesAndTheNlxVariables)
{
    namespace fs = std::filesystem;
    std::string d = scratch_dir("places");
    std::string t = ucv_table("1252");
    for (const char* sub :
         {"nlx/codeset", "kvx/codeset", "inst/bin", "inst/generic/codeset", "cwd"})
        fs::create_directories(d + "/" + sub);
    write_file(d + "/nlx/codeset/P1", t);
    write_file(d + "/nlx/P2", t);
    write_file(d + "/inst/generic/codeset/P3", t);
    write_file(d + "/cwd/P4", t);
    write_file(d + "/kvx/codeset/P5", t);
    fs::path old = fs::current_path();
    fs::current_path(d + "/cwd");
    {
        env_guard kvx("KVX_NLXDIR", nullptr);
        env_guard nlx("NLXDIR", (d + "/nlx").c_str());
        env_guard bin("BINDIR", (d + "/inst/bin").c_str());
        for (const char* name : {"P1", "P2", "P3", "P4"}) {
            cs_converter* cv = cs_open(name);
            // The working directory is never searched for root: another user may have chosen it.
            if (std::string(name) == "P4" && os_privileged())
                EXPECT_EQ(cv, nullptr);
            else
                EXPECT_NE(cv, nullptr) << name;
            cs_close(cv);
        }
        EXPECT_EQ(cs_open("P5"), nullptr);
        env_guard kvx2("KVX_NLXDIR", (d + "/kvx").c_str()); // before NLXDIR
        cs_converter* cv = cs_open("P5");
        EXPECT_NE(cv, nullptr);
        cs_close(cv);
        EXPECT_EQ(cs_open("P1"), nullptr);
    }
    fs::current_path(old);
}

TEST(CodesetOpen, LinksAreFollowedAtMostFourTimes)
{
    std::string d = scratch_dir("links");
    write_file(d + "/TABLE", ucv_table("1252"));
    // A0 -> A1 -> A2 -> A3 -> TABLE: four links. B0 -> ... -> B4 -> TABLE: five.
    for (int i = 0; i < 4; ++i)
        write_file(d + "/A" + std::to_string(i),
                   i == 3 ? " TABLE\r\n" : "A" + std::to_string(i + 1));
    for (int i = 0; i < 5; ++i)
        write_file(d + "/B" + std::to_string(i), i == 4 ? "TABLE" : "B" + std::to_string(i + 1));
    write_file(d + "/C0", "../TABLE");
    cs_converter* one = cs_open((d + "/A3").c_str());
    cs_converter* four = cs_open((d + "/A0").c_str());
    ASSERT_NE(one, nullptr);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(to8(four, "\xE9"), "\xC3\xA9");
    EXPECT_EQ(cs_open((d + "/B0").c_str()), nullptr);
    EXPECT_EQ(cs_open((d + "/C0").c_str()), nullptr); // a link names a file beside it
    env_guard kvx("KVX_NLXDIR", d.c_str());
    cs_converter* by_name = cs_open("a1");
    EXPECT_NE(by_name, nullptr);
    cs_close(one);
    cs_close(four);
    cs_close(by_name);
}

// A shipped table with some 16-bit fields replaced.
std::string patched(const std::string& file, std::initializer_list<std::pair<size_t, int>> fields)
{
    std::string t = ucv_table(file);
    for (auto [off, v] : fields) {
        if (off + 1 >= t.size()) break; // a missing table has failed the test already
        t[off] = (char)(v & 0xFF);
        t[off + 1] = (char)(v >> 8 & 0xFF);
    }
    return t;
}

cs_converter* open_data(const std::string& name, const std::string& data)
{
    return cs_open(write_table(name, data).c_str());
}

TEST(CodesetTables, BrokenTablesAreRefusedOrGiveSubstitutes)
{
    std::string t1252 = ucv_table("1252");
    EXPECT_EQ(open_data("short", t1252.substr(0, 1759)), nullptr);
    EXPECT_EQ(open_data("magic", patched("1252", {{8, 'x' | 'v' << 8}})), nullptr);
    EXPECT_EQ(open_data("area", patched("1252", {{0, 0xFFFF}, {2, 0x7F}})), nullptr);

    // Kind 8 by the mark at 50, whatever the kind field says.
    cs_converter* cv = open_data("mark", patched("1047", {{48, 1}}));
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(cv->kind, CS_EBCDIC);
    EXPECT_EQ(to8(cv, "\xC1\x15"), "A\n");
    cs_close(cv);

    struct {
        const char* file;
        size_t off; // the field that now points outside the file
        const char* to_in;
        const char* from_in;
        const char* out_to; // what to_in gives now
    } cases[] = {
        {"1252", 224, nullptr, "\xC3\xA9", nullptr},       // row of U+00xx
        {"932", 736 + 2 * 0x82, "\x82\xA0", nullptr, "?"}, // row of lead 0x82
        {"932", 224 + 2 * 0x30, nullptr, "\xE3\x81\x82", nullptr},
        {"EUCJP", 736 + 2 * 0xA4, "\xA4\xA2", nullptr, "??"}, // first node of lead 0xA4
        {"EUCJP", 224 + 2 * 0x4E, nullptr, "\xE4\xB8\x82", nullptr},
        {"939", 736 + 2 * 0x45, "\x0E\x45\x62", nullptr, "?"},
        {"GB18030", 224 + 2 * 0x4E, nullptr, "\xE4\xB8\x82", nullptr},
    };
    for (const auto& c : cases) {
        cs_converter* b = open_data("rows", patched(c.file, {{c.off, 0xFFFF}}));
        ASSERT_NE(b, nullptr) << c.file;
        if (c.to_in) {
            EXPECT_EQ(to8(b, c.to_in), c.out_to) << c.file;
        }
        if (c.from_in) {
            EXPECT_EQ(from8(b, c.from_in), local(c.file, "?")) << c.file;
        }
        cs_close(b);
    }

    // Prefix records and node counts beyond the file: EUCJP's first entries are the prefix
    // records; the count of the 0xA4 node is made huge.
    std::string e = ucv_table("EUCJP");
    ASSERT_GT(e.size(), 1760u);
    size_t area = 1760, node = 4 * (uint8_t(e[736 + 2 * 0xA4]) | uint8_t(e[737 + 2 * 0xA4]) << 8);
    e[area + node] = e[area + node + 1] = '\xFF';
    e[area + node + 2] = e[area + node + 3] = 0; // base 0, count 0xFFFF
    cv = open_data("node", e.substr(0, area + node + 8));
    ASSERT_NE(cv, nullptr);
    std::string got = to8(cv, "\xA4\xA2");
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got.find_first_not_of('?'), std::string::npos);
    EXPECT_EQ(from8(cv, "\xE4\xB8\x82"), "?"); // rows and prefixes now outside the file
    cs_close(cv);
}

// A large table is read in parts: what Latin text needs at the open, the rest on first use.
// The rest comes from the file opened only: replaced or cut short meanwhile, it reads as
// characters that cannot be mapped.
TEST(CodesetTables, TheRestOfATableReadInPartsComesFromTheFileOpened)
{
    std::string t932 = ucv_table("932");
    ASSERT_GT(t932.size(), 4000u);
    struct {
        const char* name;
        std::string now;    // the file's contents after the open
        const char* from_a; // what U+3042 gives
        const char* to_a;   // what 0x82 0xA0 gives
    } cases[] = {
        {"unchanged", t932, "\x82\xA0", "\xE3\x81\x82"},
        {"replaced", ucv_table("936"), "?", "?"},
        {"cut short", t932.substr(0, 4000), "?", "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = scratch_dir("parts") + "/932";
        write_file(path, t932);
        cs_converter* cv = cs_open(path.c_str());
        ASSERT_NE(cv, nullptr);
        EXPECT_EQ(from8(cv, "PAYROLL 12:05"), "PAYROLL 12:05");
        write_file(path, c.now);
        EXPECT_EQ(from8(cv, "\xE3\x81\x82"), c.from_a);
        EXPECT_EQ(to8(cv, "\x82\xA0"), c.to_a);
        EXPECT_EQ(from8(cv, "PAYROLL"), "PAYROLL"); // what the open read stays
        cs_close(cv);
    }
}

// Whatever a table holds, conversion reads only inside it: every kind's table with random
// values in its header rows and code area, truncated at random, converts a mixed text both
// ways (the sanitizers see any read outside).
TEST(CodesetTables, RandomDamageNeverReadsOutside)
{
    std::mt19937 rng(7);
    std::string text = "plain ASCII \xC3\xA9\xE6\x97\xA5\xE4\xB8\x82\xF0\x9F\x98\x80\xC2\x80";
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += (char)b, bytes += (char)(255 - b), bytes += '\x30';
    for (const char* file : {"1252", "1047", "932", "EUCJP", "939", "GB18030"}) {
        std::string t = ucv_table(file);
        ASSERT_GT(t.size(), 1760u) << file;
        for (int round = 0; round < 20; ++round) {
            std::string d = t;
            for (int i = 0; i < 200; ++i) {
                size_t off = 224 + rng() % (d.size() - 226);
                d[off] = (char)rng();
            }
            d.resize(1760 + rng() % (d.size() - 1760));
            cs_converter* cv = open_data("random", d);
            if (!cv) continue;
            std::string a = to8(cv, bytes), b = from8(cv, text);
            EXPECT_LE(a.size(), 256u);
            EXPECT_LE(b.size(), 256u);
            cs_close(cv);
        }
    }
}

TEST(CodesetDefault, ConversionsWithoutAConverterUseTheDefault)
{
    cs_converter* before = cs_default();
    cs_set_default(table("1252"));
    char buf[8];
    EXPECT_EQ(cs_str_to_utf8(nullptr, "\xE9", -1, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "\xC3\xA9");
    cs_set_default(nullptr); // the pass-through
    EXPECT_EQ(cs_str_to_utf8(nullptr, "\xE9", -1, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "\xE9");
    cs_set_default(before);
}

} // namespace

// A cut falls between two characters: never after a lead byte, nor inside a longer character;
// the text's end inside a character needs no cut, unless it lies past the cap.
TEST(CodesetCut, CutsFallBetweenCharacters)
{
    struct {
        const char* file;
        std::string text;
        size_t max, cut;
    } cases[] = {
        {"UTF8", "ABC\xE6\x97\xA5", 4, 3}, // U+65E5, three bytes
        {"UTF8", "ABC\xE6\x97\xA5", 6, 6},
        {"UTF8", "AB\xF0\x9F\x98\x80Z", 5, 2}, // four bytes
        {"UTF8", "A\xC3\xA9", 2, 1},           // two bytes
        {"UTF8", "ABC", 10, 3},
        {"UTF8", "AB\xE6", 10, 3},        // ends inside one: kept whole
        {"UTF8", "AB\xF0\x9F\x98", 3, 2}, // ends inside one past max: cut before it
        {"932", "ABC\x93\xFA", 4, 3},     // U+65E5, lead 0x93
        {"932", "AB\x93\xFA\xB1", 4, 4},  // then a half-width katakana
        {"932", "A\x82\xA0\x82\xA0", 4, 3},
        {"EUCJP", "AB\xC6\xFC", 3, 2},           // U+65E5
        {"EUCJP", "A\x8F\xB0\xA1Z", 3, 1},       // a three-byte character
        {"GB18030", "AB\xC8\xD5", 3, 2},         // U+65E5, two bytes
        {"GB18030", "A\x81\x30\x81\x30Z", 4, 1}, // four bytes
        {"1252", "AB\xE9\xE9", 3, 3},            // single byte: any place
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.file) + " max " + std::to_string(k.max));
        EXPECT_EQ(cs_cut_length(table(k.file), k.text.c_str(), k.max), k.cut);
    }
}
