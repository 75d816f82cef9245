#include "tokenize.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Words of a line as "word|end" items (end shown as the character, or "" at the line's end).
std::vector<std::string> split(const char* line)
{
    word_splitter ws;
    splitter_start(ws, line, " \t\n=", '#');
    std::vector<std::string> out;
    char word[64];
    char end;
    while (splitter_next(ws, word, sizeof word, &end))
        out.push_back(std::string(word) + "|" + (end ? std::string(1, end) : ""));
    return out;
}

using words = std::vector<std::string>;

TEST(WordSplitter, Rules)
{
    struct row {
        const char* line;
        words expected;
    } rows[] = {
        {"", {}},
        {"  \t\n", {}},
        {"CheckInterval = 5\n", {"CheckInterval|=", "5|\n"}},
        {"CheckInterval=5", {"CheckInterval|=", "5|"}},
        {"key   =value", {"key|=", "value|"}},
        {"key\t# note here  \n", {"key|#", "note here|"}},
        {"a b", {"a| ", "b|"}},
        // Quotes keep blanks inside and at the end; the quotes themselves are dropped.
        {"k = ' two words ' x", {"k|=", " two words | ", "x|"}},
        {"k = \"a#b\"", {"k|=", "a#b|"}},
        {"k = `x", {"k|=", "x|"}},
        // A plain word stops at a quote or an opening bracket, which starts the next word.
        {"ab\"cd\"", {"ab|\"", "cd|"}},
        // Brackets nest, quotes inside are matched, the outer pair is dropped.
        {"k = (a (b) [c)] 'd)')=", {"k|=", "a (b) [c)] 'd)'|="}},
        {"{open", {"open|"}},
        {"x = [a]b", {"x|=", "a|b", "b|"}},
        // "=" and "#" at the start of a word give an empty word.
        {"= 5", {"|=", "5|"}},
        {"#all comment", {"|#", "all comment|"}},
    };
    for (const auto& r : rows) EXPECT_EQ(split(r.line), r.expected) << "line: " << r.line;
}

TEST(WordSplitter, LongWordIsCutToTheBuffer)
{
    word_splitter ws;
    splitter_start(ws, "abcdefghij=1", " =", '#');
    char word[5];
    char end;
    ASSERT_EQ(splitter_next(ws, word, sizeof word, &end), 1);
    EXPECT_STREQ(word, "abcd");
    EXPECT_EQ(end, '=');
    ASSERT_EQ(splitter_next(ws, word, sizeof word, &end), 1);
    EXPECT_STREQ(word, "1");
}

FILE* file_with(const std::string& text)
{
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    return f;
}

TEST(OptionsLookup, FirstAssigningLineWins)
{
    struct row {
        const char* text;
        const char* key;
        int found;
        const char* value;
    } rows[] = {
        {"DateFormat = 2\n", "dateformat", 1, "2"},
        {"Check Interval = 0.5\n", "CheckInterval", 1, "0.5"},
        {"Scheduler = dln extra\n", "Scheduler", 1, "dln"},
        {"BlockTime = 3 # minutes\n", "BlockTime", 1, "3"},
        {"Encryption\nEncryption yes\n", "Encryption", 0, ""},
        {"#Encryption = NO\n*Encryption = NO\n", "Encryption", 0, ""},
        {"Encryption =\nEncryption = NO\n", "Encryption", 1, ""},
        {"Encryption # = NO\nEncryption = NO\n", "Encryption", 1, "NO"},
        {"a\n\nRetryCount=7", "RetryCount", 1, "7"},
        {"Other = 1\n", "RetryCount", 0, ""},
        {"dateformat = 'x y'\n", "dateformat", 1, "x y"},
        // A UTF-8 byte-order mark before the first line is not part of its key.
        {"\xEF\xBB\xBF"
         "Encryption = TLS\n",
         "Encryption", 1, "TLS"},
    };
    for (const auto& r : rows) {
        FILE* f = file_with(r.text);
        char value[32] = "junk";
        EXPECT_EQ(options_lookup(f, r.key, value, sizeof value, 1023), r.found) << r.text;
        EXPECT_STREQ(value, r.value) << r.text;
        std::fclose(f);
    }
}

// What follows the first value word, for a reader that wants the whole value: from its first
// character other than a blank to the end of the line, a comment left out.
TEST(OptionsLookup, WhatFollowsTheValue)
{
    struct row {
        const char* line;
        const char* value;
        const char* value_at;
        const char* after;
    } rows[] = {
        {"k = 3\n", "3", "3\n", ""},
        {"k = 3  # note\n", "3", "3  # note\n", ""},
        {"k = 3# note\n", "3", "3# note\n", ""},
        {"k = 30 seconds\n", "30", "30 seconds\n", "seconds\n"},
        {"k = 3 = 4\n", "3", "3 = 4\n", "= 4\n"},
        {"k == 3\n", "", "= 3\n", "= 3\n"},
        {"k = 'a b' c\n", "a b", "'a b' c\n", "c\n"},
        {"k =\n", "", "", ""},
    };
    for (const auto& r : rows) {
        std::vector<std::string> seen;
        options_scan_text(
            r.line, std::strlen(r.line), 1023,
            [](const options_line& ol, void* ctx) {
                *(std::vector<std::string>*)ctx = {ol.value, ol.value_at, ol.after};
                return true;
            },
            &seen);
        EXPECT_EQ(seen, (std::vector<std::string>{r.value, r.value_at, r.after})) << r.line;
    }
}

TEST(OptionsLookup, LongLinesAreReadInPieces)
{
    // With 15-character reads the tail of the first line is a line of its own.
    FILE* f = file_with("# comment line   key = tail\nkey = head\n");
    char value[16];
    EXPECT_EQ(options_lookup(f, "key", value, sizeof value, 15), 1);
    EXPECT_STREQ(value, "tail");
    EXPECT_EQ(options_lookup(f, "key", value, sizeof value, 1023), 1);
    EXPECT_STREQ(value, "head");
    std::fclose(f);
}

TEST(OptionsLookup, ValueIsCutToItsBuffer)
{
    FILE* f = file_with("key = 0123456789\n");
    char value[5];
    EXPECT_EQ(options_lookup(f, "KEY", value, sizeof value, 255), 1);
    EXPECT_STREQ(value, "0123");
    std::fclose(f);
}

} // namespace
