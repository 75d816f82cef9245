/*
 * Checks msgsrc_parse on the source syntax and on errors reported as file:line, then builds
 * catalog bytes with catalog_bytes and reads them back through catalog_list, and finally compares
 * two catalogs with msgsrc_missing. The parse helper flattens a catalog into (set, number, text)
 * rows in the maps' ascending order, so each expected vector also fixes the order. Catalog layouts
 * are inspected by reading 32-bit fields at the offsets from catalog_format.h, and the damage test
 * patches those fields in place before listing.
 */
#include "msgsrc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_format.h"

namespace {

// Default equality compares all three fields, so vector comparisons need the same texts in the
// same order.
struct message {
    uint32_t set, number;
    std::string text;
    bool operator==(const message&) const = default;
};

std::vector<message> messages_of(const msg_catalog& cat)
{
    std::vector<message> out;
    for (const auto& [set, msgs] : cat.sets)
        for (const auto& [number, src] : msgs) out.push_back({set, number, src.text});
    return out;
}

// EXPECT rather than ASSERT: a failed parse still returns whatever was added, and the error is
// printed.
std::vector<message> parse(const std::string& source)
{
    msg_catalog cat;
    std::string error;
    EXPECT_EQ(msgsrc_parse(source, "t.msg", cat, error), 0) << error;
    return messages_of(cat);
}

TEST(MessageSource, Syntax)
{
    using v = std::vector<message>;
    // Notable rows: only one blank after the number is consumed, so "7  two blanks" keeps a
    // leading blank; "10 " defines an empty text while a bare "1" deletes; returning to $set 2
    // adds to the set already holding message 1; a leading byte-order mark is skipped.
    struct {
        const char* source;
        v want;
    } rows[] = {
        {"1 no set yet: set 1\n", v{{1, 1, "no set yet: set 1"}}},
        {"$ a comment\n$\n\n   \n$set 5 the set of five\n2 two\n1 one",
         v{{5, 1, "one"}, {5, 2, "two"}}},
        {"$set 3\n7  two blanks\n8\tafter a tab\n9 trailing  \n10 \n",
         v{{3, 7, " two blanks"}, {3, 8, "after a tab"}, {3, 9, "trailing  "}, {3, 10, ""}}},
        {"1 a\\tb\\nc\\\\d\\101\\v\\b\\r\\f\n", v{{1, 1, "a\tb\nc\\dA\v\b\r\f"}}},
        {"1 joined \\\nlines \\\r\nand CRLF\r\n2 x\r\n",
         v{{1, 1, "joined lines and CRLF"}, {1, 2, "x"}}},
        {"$quote \"\n1 \"  quoted, \\\"inner\\\" \"  \n2 unquoted \"x\"\n$quote\n3 \"plain\"\n",
         v{{1, 1, "  quoted, \"inner\" "}, {1, 2, "unquoted \"x\""}, {1, 3, "\"plain\""}}},
        {"1 one\n2 two\n1\n", v{{1, 2, "two"}}},                   // a bare number deletes
        {"$set 2\n1 a\n$set 3\n1 b\n$delset 2\n", v{{3, 1, "b"}}}, // $delset forgets a set
        {"$set 2\n1 a\n$set 1\n1 b\n$set 2\n2 c\n", v{{1, 1, "b"}, {2, 1, "a"}, {2, 2, "c"}}},
        {"\xEF\xBB\xBF"
         "1 caf\xC3\xA9 \xE2\x82\xAC\n",
         v{{1, 1, "caf\xC3\xA9 \xE2\x82\xAC"}}},
        {"  12 leading blanks\n", v{{1, 12, "leading blanks"}}},
    };
    for (const auto& r : rows) EXPECT_EQ(parse(r.source), r.want) << r.source;
}

TEST(MessageSource, ErrorsNameTheFileAndLine)
{
    struct {
        const char* source;
        const char* error;
    } rows[] = {
        {"1 a\n\n1 b\n", "t.msg:3: message 1 of set 1 is defined twice (first at t.msg:1)"},
        {"hello\n", "t.msg:1: expected a message number or a $ directive"},
        {"12x\n", "t.msg:1: a blank must separate the message number from its text"},
        {"0 zero\n", "t.msg:1: the message number must be a number from 1 to 32767"},
        {"40000 big\n", "t.msg:1: the message number must be a number from 1 to 32767"},
        {"$set\n", "t.msg:1: $set needs a number from 1 to 32767"},
        {"$set 0\n", "t.msg:1: $set needs a number from 1 to 32767"},
        {"$set 4x\n", "t.msg:1: $set needs a number from 1 to 32767"},
        {"$delset\n", "t.msg:1: $delset needs a number from 1 to 32767"},
        {"$sett 4\n", "t.msg:1: unknown directive $sett"},
        {"$quote ab\n", "t.msg:1: only one quote character may follow $quote"},
        {"1 \\q\n", "t.msg:1: unknown escape \\q"},
        {"1 a\\0b\n", "t.msg:1: octal escape must be from \\001 to \\377"},
        {"1 a\\400\n", "t.msg:1: octal escape must be from \\001 to \\377"},
        {"1 a\\377\n", "t.msg:1: the text of message 1 is not valid UTF-8"},
        {"$quote '\n1 'open\n", "t.msg:2: the closing quote is missing"},
        {"$quote '\n1 'a' b\n", "t.msg:2: text after the closing quote"},
        {"1 ok\n2 caf\xE9\n", "t.msg:2: the line is not valid UTF-8"},
        {"1 a\n2 b\\", "t.msg:2: the file ends after a continuation backslash"},
        {"1 a\\\n\xC3(\n", "t.msg:2: the line is not valid UTF-8"},
    };
    for (const auto& r : rows) {
        msg_catalog cat;
        std::string error;
        EXPECT_EQ(msgsrc_parse(r.source, "t.msg", cat, error), -1) << r.source;
        // rfind at position 0 is a prefix test, so rows may leave out the hint that follows
        // "unknown directive $sett".
        EXPECT_EQ(error.rfind(r.error, 0), 0u) << r.source << " gave: " << error;
    }
}

TEST(MessageSource, DuplicatesAcrossFilesNameBothPlaces)
{
    msg_catalog cat;
    std::string error;
    // Both files go into the same catalog; the blank line puts the first definition at a.msg:3.
    ASSERT_EQ(msgsrc_parse("$set 4\n\n2 first\n", "a.msg", cat, error), 0);
    EXPECT_EQ(msgsrc_parse("$set 4\n2 again\n", "b.msg", cat, error), -1);
    EXPECT_EQ(error, "b.msg:2: message 2 of set 4 is defined twice (first at a.msg:3)");
}

TEST(CatalogFile, LayoutAndListingRoundTrip)
{
    msg_catalog cat;
    std::string error;
    // Set 100 comes first in the source, yet the chain is expected in ascending set order.
    const char* source = "$set 100\n3 c\n1 with\\ttab \\\\ and \\001\n$set 2\n5 five\n$set 9\n";
    ASSERT_EQ(msgsrc_parse(source, "t.msg", cat, error), 0);
    std::string b = catalog_bytes(cat);
    // Reads the 32-bit field at a byte offset of the catalog.
    auto u = [&](size_t off) { return cat_get32((const unsigned char*)b.data() + off); };
    ASSERT_EQ(b.compare(0, 8, "*vezivo*"), 0);
    EXPECT_EQ(u(CATH_FORMAT), 1u);
    EXPECT_EQ(u(CATH_FILE_SIZE), b.size());
    EXPECT_EQ(u(CATH_MESSAGES), 3u);
    EXPECT_EQ(u(CATH_SETS), 2u); // the empty set 9 is left out
    // Sets chained in ascending order, messages ascending within a set.
    size_t r1 = u(CATH_FIRST_SET), r2 = u(r1 + CATS_NEXT);
    EXPECT_EQ(u(r1 + CATS_NUMBER), 2u);
    EXPECT_EQ(u(r2 + CATS_NUMBER), 100u);
    EXPECT_EQ(u(r2 + CATS_NEXT), 0u);
    // Entry offsets count from the set's text area, and each text ends in a zero byte, so STREQ
    // can read a text in place.
    size_t idx = u(r2 + CATS_INDEX), txt = u(r2 + CATS_TEXT);
    EXPECT_EQ(u(idx + CATM_NUMBER), 1u);
    EXPECT_EQ(u(idx + CAT_ENTRY_SIZE + CATM_NUMBER), 3u);
    EXPECT_STREQ(b.c_str() + txt + u(idx + CAT_ENTRY_SIZE + CATM_OFFSET), "c");

    std::string listing;
    ASSERT_EQ(catalog_list((const unsigned char*)b.data(), b.size(), listing, error), 0);
    // The listing escapes the tab and the backslash again and writes byte 1 as the octal escape
    // \001.
    EXPECT_NE(listing.find("$set 100\n1 with\\ttab \\\\ and \\001\n3 c\n"), std::string::npos)
        << listing;
    msg_catalog again;
    // The listing's own "$ 2 sets, ..." line parses as a comment, so reparsing gives identical
    // bytes.
    ASSERT_EQ(msgsrc_parse(listing, "listing", again, error), 0) << error;
    EXPECT_EQ(catalog_bytes(again), b);
}

TEST(CatalogFile, ListingShowsDeletedAndDamagedRecords)
{
    msg_catalog cat;
    std::string error, listing;
    ASSERT_EQ(msgsrc_parse("$set 1\n1 a\n2 b\n$set 2\n1 c\n$set 3\n1 d\n", "t", cat, error), 0);
    std::string b = catalog_bytes(cat);
    unsigned char* p = (unsigned char*)b.data();
    // Set records lie back to back after the header, in ascending set order.
    size_t r1 = cat_get32(p + CATH_FIRST_SET), r2 = r1 + CAT_SET_SIZE, r3 = r2 + CAT_SET_SIZE;
    // Marks message 1 of set 1 deleted through the first entry of that set's index.
    cat_put32(p + cat_get32(p + r1 + CATS_INDEX) + CATM_DELETED, 1); // message 1/1
    cat_put32(p + r2 + CATS_DELETED, 1);
    // Deleted sets do not count toward the header total: the listing visits sets 1, 2 and 3 and
    // stops after two live ones.
    cat_put32(p + CATH_SETS, 2);
    // A text area larger than the file turns set 3 into a damaged comment without failing the
    // listing.
    cat_put32(p + r3 + CATS_TEXT_SIZE, 1u << 30);
    ASSERT_EQ(catalog_list(p, b.size(), listing, error), 0);
    EXPECT_EQ(listing, "$ 2 sets, " + std::to_string(b.size()) +
                           " bytes\n$set 1\n$ deleted: 1 a\n2 b\n$ deleted: set 2\n$set 3\n"
                           "$ damaged: the text area at offset " +
                           std::to_string(cat_get32(p + r3 + CATS_TEXT)) +
                           " lies outside the file\n");

    cat_put32(p + CATH_SETS, 3); // the chain ends before the third live set
    EXPECT_EQ(catalog_list(p, b.size(), listing, error), -1);
    EXPECT_EQ(error, "the chain of sets breaks after 2 of 3 sets");
    // A 10-byte prefix fails the header check before any field is read.
    EXPECT_EQ(catalog_list(p, 10, listing, error), -1);
    EXPECT_EQ(error, "not a catalog file (no catalog header)");
}

} // namespace

namespace {

TEST(MessageSource, MissingMessagesAreNamedBySetAndNumber)
{
    using v = std::vector<std::string>;
    // Only set and number are compared, never texts; a message deleted again in have counts as
    // missing, as does one defined under another set.
    struct {
        const char* want;
        const char* have;
        v missing;
    } rows[] = {
        {"$set 1\n1 a\n$set 100\n1 x\n7 y\n", "$set 1\n1 b\n$set 100\n7 z\n1 w\n", v{}},
        {"$set 100\n1 x\n22 y\n", "$set 100\n1 w\n", v{"100/22"}},
        {"$set 100\n1 x\n$set 105\n1 y\n2 z\n", "$set 100\n1 w\n", v{"105/1", "105/2"}},
        {"$set 100\n7 x\n", "$set 101\n7 w\n", v{"100/7"}},    // same number in another set
        {"$set 100\n7 x\n", "$set 100\n7 w\n7\n", v{"100/7"}}, // deleted again
        {"$set 100\n1 x\n", "", v{"100/1"}},
    };
    for (const auto& r : rows) {
        msg_catalog want, have;
        std::string error;
        // want and have are separate catalogs, parsed fresh for each row.
        ASSERT_EQ(msgsrc_parse(r.want, "C.msg", want, error), 0) << error;
        ASSERT_EQ(msgsrc_parse(r.have, "fr.msg", have, error), 0) << error;
        EXPECT_EQ(msgsrc_missing(want, have), r.missing) << r.want << "against " << r.have;
    }
}

} // namespace
