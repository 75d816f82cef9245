#include "visible_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "codeset.h"
#include "codeset_fixture.h"

namespace {

cs_converter* table(const std::string& file)
{
    static auto* open = new std::map<std::string, cs_converter*>; // kept for the whole run
    cs_converter*& cv = (*open)[file];
    if (!cv) cv = file == "UTF8" ? cs_open("UTF8") : cs_open((ucv_dir() + "/" + file).c_str());
    if (!cv) ADD_FAILURE() << "no code-set table " << ucv_dir() << "/" << file;
    return cv;
}

std::string from8(const cs_converter* cv, const std::string& utf8)
{
    char buf[512];
    int n = cs_str_from_utf8(cv, utf8.data(), (int)utf8.size(), buf, sizeof buf);
    return std::string(buf, (size_t)(n > 0 ? n : 0));
}

std::string shown(const cs_converter* cv, const std::string& text)
{
    std::string out;
    append_visible(out, text.data(), text.size(), cv);
    return out;
}

// Each case in UTF-8, the text and what is shown, both converted to the set: the verdict is the
// character's in that set, never a byte's.
TEST(VisibleText, ControlsOfEachCodeSetAreEscaped)
{
    const std::string forged = "QJR key 2001 --JOB X ABEND\x1b[1A\x1b[2K\r%JS JOB X ENDED OK";
    const std::string forged_shown =
        "QJR key 2001 --JOB X ABEND\\x1B[1A\\x1B[2K\\x0D%JS JOB X ENDED OK";
    struct row {
        const char* set;
        std::string text, want;
    } rows[] = {
        {"UTF8", forged, forged_shown},
        {"UTF8", "JOB JOB00001 ENDED OK", "JOB JOB00001 ENDED OK"},
        {"UTF8", "caf\u00e9 \u20ac \u65e5\u672c \U0001F600 a\\x1B",
         "caf\u00e9 \u20ac \u65e5\u672c \U0001F600 a\\x1B"},
        {"UTF8",
         "a\tb\x7f"
         "c\nd",
         "a\\x09b\\x7Fc\\x0Ad"},
        {"UTF8", "x\u0085y\u2028z\u2029\u009b", "x\\u0085y\\u2028z\\u2029\\u009B"},
        {"1047", forged, forged_shown},
        {"1047", "X\u009bY\u0085", "X\\u009BY\\x0A"}, // this table reads NL as U+000A
        {"1047", "PAYROLL ENDED", "PAYROLL ENDED"},
        {"ISO88591", "\u00e9t\u00e9\u0085\u009b", "\u00e9t\u00e9\\u0085\\u009B"},
        {"1252", "\u2026\u201a", "\u2026\u201a"}, // bytes 0x85 and 0x82 are characters here
        {"932", "\u30e0\u30dc\u30f3\u8868\x1b",
         "\u30e0\u30dc\u30f3\u8868\\x1B"},                // trails 0x80, 0x7B, 0x93, 0x5C
        {"EUCJP", "\uff71\u4e02\r", "\uff71\u4e02\\x0D"}, // 0x8E (SS2) and 0x8F lead bytes
        {"GB18030", "\u4e2d\u6587\x1b", "\u4e2d\u6587\\x1B"},
        {"939", "\u65e5\u672c\x1b\u8a9e", "\u65e5\u672c\\x1B\u8a9e"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.set);
        SCOPED_TRACE(r.want);
        cs_converter* cv = table(r.set);
        if (!cv) continue;
        EXPECT_EQ(shown(cv, from8(cv, r.text)), from8(cv, r.want));
    }
}

// The stateful EBCDIC sets: a control met in the double-byte part is escaped in single-byte
// characters between a shift in and a shift out, so the characters after it stay double-byte.
TEST(VisibleText, AnEscapeInsideDoubleByteTextLeavesItForAMoment)
{
    cs_converter* cv = table("939");
    if (!cv) return;
    auto dbcs = [&](const char* utf8) { // the two bytes, without their shifts
        std::string s = from8(cv, utf8);
        return s.substr(1, s.size() - 2);
    };
    const std::string so = "\x0e", si = "\x0f";
    std::string text = so + dbcs("\u65e5") + "\x27" + dbcs("\u672c") + si; // 0x27: ESC
    std::string want = so + dbcs("\u65e5") + si + from8(cv, "\\x1B") + so + dbcs("\u672c") + si;
    EXPECT_EQ(shown(cv, text), want);
    EXPECT_EQ(shown(cv, so + dbcs("\u65e5") + si), so + dbcs("\u65e5") + si);
}

// Bytes that are no character pass as they are, a character cut off at the end too; nothing is
// read past the text.
TEST(VisibleText, BrokenTextPassesAsItIs)
{
    cs_converter* utf8 = table("UTF8");
    cs_converter* sjis = table("932");
    if (!utf8 || !sjis) return;
    EXPECT_EQ(shown(utf8, "a\x9b"
                          "b\xe2\x80"),
              "a\x9b"
              "b\xe2\x80");
    EXPECT_EQ(shown(utf8, "\xc0\x9b\x1b"), "\xc0\x9b\\x1B");
    EXPECT_EQ(shown(sjis, "a\x83"), "a\x83");
    EXPECT_EQ(shown(sjis, "\x83\x1b"), "\x83\\x1B"); // no trail: the lead alone
}

} // namespace

namespace {

// Any bytes, in every kind of set: what comes out, read in that set, holds no control (a shift
// of the stateful EBCDIC set is no character), and nothing is read past the text.
TEST(VisibleText, NoControlSurvivesInAnyBytes)
{
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
    for (const char* set : {"UTF8", "1047", "ISO88591", "932", "EUCJP", "GB18030", "939"}) {
        SCOPED_TRACE(set);
        cs_converter* cv = table(set);
        if (!cv) continue;
        for (int round = 0; round < 3000; ++round) {
            std::string text(1 + next() % 24, '\0');
            for (char& c : text) c = (char)(next() % 3 == 0 ? next() % 0x20 : next());
            std::string out = shown(cv, text);
            char u8[1024];
            int n = cs_str_to_utf8(cv, out.data(), (int)out.size(), u8, sizeof u8);
            std::u32string cps;
            for (int i = 0; i < n;) {
                unsigned char b = (unsigned char)u8[i];
                int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                uint32_t cp = len == 1 ? b : b & (0x7F >> len);
                for (int k = 1; k < len && i + k < n; ++k) cp = cp << 6 | (u8[i + k] & 0x3F);
                bool control =
                    cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
                ASSERT_FALSE(control)
                    << "U+" << std::hex << cp << " in " << ::testing::PrintToString(out) << " from "
                    << ::testing::PrintToString(text);
                i += len;
            }
        }
    }
}

} // namespace
