/*
 * Tests formatting and writing of numbered messages. Identifiers, argument slots, substitution and
 * the identifier's room rule are checked through compose_message with given texts, so those cases
 * need no catalog. The formatmsg, issuemsg and message_line cases expect the fallback text, in
 * which the five slots appear comma-separated. The writemsg cases write to a temporary file and
 * compare the wrapped lines, with carriage returns removed.
 */
#include "message.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string compose(const char* text, int catalog, int number, std::vector<msg_arg> args = {},
                    int size = FORMATMSG_SIZE)
{
    std::vector<char> out((size_t)size);
    int n = compose_message(out.data(), size, text, catalog, number, args.data(), args.size());
    // The returned length must match the text that was actually written.
    EXPECT_EQ(n, (int)std::strlen(out.data()));
    return out.data();
}

TEST(MessageIdentity, ProductSetAndNumber)
{
    struct row {
        int catalog, number;
        const char* expected;
    } rows[] = {
        {9100, 21, "EQK91000021  T"},   {100, 5, "EQK21000005  T"}, // below 1000: product 2
        {9000, 2101, "EQK90210001  T"}, // set 0: the set comes from the message number
        {2225, 50, "EQK22250050  T"},   {1129, 3, "EQK11290003  T"},
    };
    for (const auto& r : rows) EXPECT_EQ(compose("T", r.catalog, r.number), r.expected);
}

// Catalog 16100 names product 16, outside 0 to 15, so the text marks the product as too large and
// no catalog is opened.
TEST(MessageIdentity, ProductAboveFifteenUsesTheMarkedFallback)
{
    char buf[FORMATMSG_SIZE];
    int16_t len = 0;
    formatmsg(buf, &len, 16100, 1, {arg_str("a"), arg_int(2)});
    EXPECT_STREQ(buf, "EQK161000001  NO MSG: a,2,,, [product > MAX] ");
    EXPECT_EQ(len, (int16_t)std::strlen(buf));
}

TEST(MessageArguments, RenderedIntoTheirSlots)
{
    long ref = 123456;
    // Only the length limit of arg_strn keeps this field from being read past its end. Its
    // trailing blanks are trimmed, leaving "ab".
    const char field[4] = {'a', 'b', ' ', ' '}; // a blank-padded field without a NUL
    struct row {
        std::vector<msg_arg> args;
        const char* expected;
    } rows[] = {
        {{arg_str("  word \t"), arg_int(4)}, "word|4|||"},
        {{arg_strn("abcdef", 3), arg_strn(field, 4), arg_str(nullptr)}, "abc|ab|||"},
        {{arg_ref(MSGARG_LONGREF, &ref), arg_ref(MSGARG_LONGREF11, &ref), arg_num(MSGARG_INT6, 42)},
         "123456|     123456|    42||"},
        {{arg_num(MSGARG_EMPTY, 9), arg_num(MSGARG_NOSLOT, 1), arg_num(MSGARG_NOSLOT_NL, 1),
          arg_int(-3)},
         "|-3|||"},
        {{arg_num(MSGARG_JOBNUM, (long)0xFFFFFFFEu), arg_num(MSGARG_JOBNUM, 0x40000005),
          arg_num(MSGARG_JOBNUM, 7), arg_num(MSGARG_HHMM, 930), arg_num(MSGARG_HHMM, 1205)},
         "#J2|#S5|#J7|9:30|12:05"},
        {{arg_num(MSGARG_IPADDR, 0x7F000001), arg_num(MSGARG_HEX, 0xBEEF)},
         "127.0.0.1|0000BEEF|||"},
        {{arg_end(), arg_str("never")}, "||||"},
        {{arg_int(1), arg_int(2), arg_int(3), arg_int(4), arg_int(5), arg_int(6)}, "1|2|3|4|5"},
    };
    for (const auto& r : rows) {
        std::string expected = std::string("EQK91000001  ") + r.expected;
        EXPECT_EQ(compose("!1|!2|!3|!4|!5", 9100, 1, r.args), expected);
    }
}

TEST(MessageArguments, SystemErrorText)
{
    std::string expected = std::string("EQK91000001  [") + std::strerror(ENOENT) + "]";
    EXPECT_EQ(compose("[!1]", 9100, 1, {arg_num(MSGARG_ERRNO, ENOENT)}), expected);
}

TEST(MessageArguments, LongStringsAndTheArgumentArea)
{
    // A whole string of 2100 characters or more keeps its trailing blanks.
    std::string long_arg = "  " + std::string(2098, 'x') + "  ";
    // The trailing '#' removes the identifier and ISSUEMSG_SIZE leaves room for the whole
    // argument. Only the two leading blanks go.
    std::string out = compose("[!1]#", 9100, 1, {arg_str(long_arg.c_str())}, ISSUEMSG_SIZE);
    EXPECT_EQ(out, "[" + long_arg.substr(2) + "]");

    // Five arguments share 4200 bytes: the fifth gets what the first four left (195 + NUL).
    std::string k(1000, 'k');
    const char* s = k.c_str();
    // Each of the first four arguments takes 1001 bytes (4004 in all), leaving 196 bytes.
    out = compose("!5#", 9100, 1, {arg_str(s), arg_str(s), arg_str(s), arg_str(s), arg_str(s)},
                  ISSUEMSG_SIZE);
    EXPECT_EQ(out, std::string(195, 'k'));
}

TEST(MessageText, SubstitutionAndIdentifier)
{
    struct row {
        const char* text;
        const char* expected;
    } rows[] = {
        {"Hi ~!!1~ !a !7 !!", "EQK91000002  Hi !x~ a 7 !"},
        {"no identifier#", "no identifier"},
        {"x #", "x "},
        {"", "EQK91000002  "},
        {"trailing !", "EQK91000002  trailing "},
    };
    for (const auto& r : rows) EXPECT_EQ(compose(r.text, 9100, 2, {arg_str("x")}), r.expected);
}

TEST(MessageText, LongTextsGetNoIdentifier)
{
    // 244 characters still get one (cut at the buffer's end); 245 lose the last character.
    std::string t244(244, 'a'), t245(245, 'b');
    std::string out = compose(t244.c_str(), 9100, 2);
    EXPECT_EQ(out.size(), 255u);
    EXPECT_EQ(out.substr(0, 13), "EQK91000002  ");
    EXPECT_EQ(compose(t245.c_str(), 9100, 2), std::string(244, 'b'));
    // issuemsg's size: the limit is 4189.
    std::string t4189(4189, 'c');
    // 4199 - 4189 leaves 10 bytes of room, so there is no identifier and the last character is
    // dropped.
    EXPECT_EQ(compose(t4189.c_str(), 9100, 2, {}, ISSUEMSG_SIZE), std::string(4188, 'c'));
}

// Severity letter and the end of the process.
TEST(IssueMsgDeathTest, SeverityLetterAndExit)
{
    // The threadsafe style runs each death test in a freshly started child, which suits the exit
    // and the closed streams.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(issuemsg(MSG_STDERR | MSG_FATAL, 9100, 21, {arg_str("a")}),
                testing::ExitedWithCode(1), "EQK91000021E NO MSG: a,,,,");
    EXPECT_EXIT(issuemsg(MSG_STDERR | MSG_EXIT | MSG_WARNING, 9100, 21), testing::ExitedWithCode(1),
                "EQK91000021W NO MSG");
    EXPECT_EXIT(issuemsg(MSG_STDERR | MSG_EXIT, 9100, 21), testing::ExitedWithCode(1),
                "EQK91000021I NO MSG");
    EXPECT_EXIT(issuemsg(MSG_STDERR | MSG_EXIT | MSG_WARNING | MSG_ERROR, 9100, 21),
                testing::ExitedWithCode(1), "EQK91000021E NO MSG");
}

TEST(IssueMsg, WritesToStandardOutputWithTheEmptyLineOfCodeSeven)
{
    testing::internal::CaptureStdout();
    // Code 7 comes first, so an empty line follows this message. The argument's blanks are trimmed
    // to "a".
    issuemsg(0, 9100, 21, {arg_num(MSGARG_NOSLOT_NL, 0), arg_str(" a ")});
    // Here code 7 is not first, so no empty line follows; MSG_WARNING makes the letter 'W'.
    issuemsg(MSG_WARNING, 9100, 22, {arg_str("b"), arg_num(MSGARG_NOSLOT_NL, 0)});
    std::string out = testing::internal::GetCapturedStdout();
    std::string plain;
    for (char c : out)
        if (c != '\r') plain += c;
    EXPECT_EQ(plain, "EQK91000021I NO MSG: a,,,,\n\nEQK91000022W NO MSG: b,,,,\n");
}

TEST(MessageLine, LongArgumentsKeepTheIdentifierOnOneLine)
{
    // A file name far past formatmsg's 256 bytes: the line keeps its identifier and the name.
    std::string name = "/" + std::string(400, 'd') + "/run.trace";
    testing::internal::CaptureStderr();
    // The name is longer than formatmsg's 256 bytes, yet it arrives whole because message_line
    // formats at 4200 bytes.
    warning_line(9100, 21, {arg_str(name.c_str())});
    // Flags 0 add no letter, so both blanks stay.
    message_line(0, 9100, 21, {arg_str("x")});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "EQK91000021W NO MSG: " + name + ",,,,\nEQK91000021  NO MSG: x,,,,\n");
}

std::string written(unsigned flags, const std::string& text)
{
    FILE* f = std::tmpfile();
    writemsg(f, flags, text.c_str());
    std::rewind(f);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    // Text-mode files on Windows end lines with "\r\n".
    std::string plain;
    for (char c : out)
        if (c != '\r') plain += c;
    return plain;
}

TEST(WriteMsg, LineBreaks)
{
    std::string a75(75, 'a'), b75(75, 'b'), c50(50, 'c');
    std::string w70(70, 'w');
    struct row {
        std::string text;
        std::string expected;
    } rows[] = {
        {a75 + b75 + c50, a75 + "\n" + b75 + "\n" + c50 + "\n"},
        {a75, a75 + "\n"},
        {"", "\n"},
        {w70 + " word more", w70 + "\nword more\n"},
        {w70 + ",words", w70 + ",\nwords\n"},  // break after the comma, nothing skipped
        {w70 + ", words", w70 + ",\nwords\n"}, // the blank after the comma is dropped
        {w70 + "\tnext step", w70 + "\nnext step\n"},
        {"one\ntwo\\nthree\\Nfour", "one\ntwo\nthree\nfour\n"},
        {"short, text", "short, text\n"},
        {std::string(74, 'x') + "\nend", std::string(74, 'x') + "\nend\n"},
        {std::string(75, 'x') + "\nend", std::string(75, 'x') + "\nend\n"},
    };
    for (const auto& r : rows) EXPECT_EQ(written(0, r.text), r.expected) << r.text;
}

TEST(WriteMsg, PrefixAndBanner)
{
    std::string plus(75, '+'), stars(75, '*');
    EXPECT_EQ(written(MSG_BANNER, "text"), "+ " + plus + "\n+ text\n+ " + plus + "\n");
    EXPECT_EQ(written(MSG_BANNER | MSG_STARS, "t"), "* " + stars + "\n* t\n* " + stars + "\n");
    // With the banner the width is 73; with a bell 74.
    std::string t(80, 'z');
    // Under the banner only 73 of the 80 characters fit on the first line.
    EXPECT_EQ(written(MSG_BANNER, t), "+ " + plus + "\n+ " + t.substr(0, 73) + "\n+ " +
                                          t.substr(73) + "\n+ " + plus + "\n");
    EXPECT_EQ(written(MSG_BELL, t), "\a" + t.substr(0, 74) + "\n\a" + t.substr(74) + "\n");
    std::string timed = written(MSG_TIME | MSG_BANNER, "x");
    // The time prefix is 6 characters: with 69 fill characters and the "+ " mark, the banner line
    // is 77 characters long.
    ASSERT_GE(timed.size(), 6u + 77u);
    EXPECT_EQ(timed[2], ':');
    EXPECT_EQ(timed[5], '/');
    EXPECT_EQ(timed.substr(6, 2), "+ ");
    EXPECT_EQ(timed.find('\n'), 77u); // prefix and fill: 77 characters
}

} // namespace
