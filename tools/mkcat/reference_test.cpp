/*
 * Tests the explanation parser, the two-way check and the page section against one small source.
 * The source has set 1, plus set 100 with message 7, which uses !1, and message 8, whose "~!" is
 * no argument. The check helper folds parse and check results into one string, so each table row
 * just names a fragment that the error must contain.
 */
#include "reference.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Set 1 holds the catalog's own name, which both the check and the page skip.
constexpr const char* SOURCE = "$set 1\n1 qzb messages\n$set 100\n"
                               "7 Option !1 needs a value.\n8 Unknown ~!option.\n";
// A complete explanation file: it gives set 100 a title, has a continuation under then:, and has
// no args: for message 8, whose text uses no argument.
constexpr const char* WHOLE = "$set 100 Messages of the method\n"
                              "7\nargs: !1 the option.\nmeans: m7\nthen: t7\n  and more\ndo: d7\n"
                              "8\nmeans: m8\nthen: t8\ndo: d8\n";

// The faults that the check reports for the source against the explanations ("" when none).
std::string check(const std::string& explain)
{
    msg_catalog cat;
    msg_explanations ex;
    std::string error;
    EXPECT_EQ(msgsrc_parse(SOURCE, "q.msg", cat, error), 0) << error;
    // Parse failures get a "parse: " prefix, so rows can tell them apart from check faults.
    if (explain_parse(explain, "q.explain", ex, error) != 0) return "parse: " + error;
    return explain_check(cat, ex, "q.explain", error) == 0 ? "" : error;
}

TEST(MessageReference, BothDirectionsAreChecked)
{
    struct {
        std::string explain;
        std::string fault; // a part of the error, "" for none
    } rows[] = {
        {WHOLE, ""},
        {"$set 100\n7\nargs: !1\nmeans: m\nthen: t\ndo: d\n",
         "message 8 of set 100 has no explanation"},
        {std::string(WHOLE) + "9\nmeans: m\nthen: t\ndo: d\n",
         "q.explain:12: explains message 9 of set 100, which the catalog does not hold"},
        {std::string(WHOLE) + "$set 105\n1\nmeans: m\nthen: t\ndo: d\n", "of set 105"},
        {"$set 100\n7\nargs: !1\nmeans: m\nthen: t\n8\nmeans: m\nthen: t\ndo: d\n",
         "message 7 of set 100: its explanation needs means:, then: and do:"},
        {"$set 100\n7\nmeans: m\nthen: t\ndo: d\n8\nmeans: m\nthen: t\ndo: d\n",
         "does not say what !1 is"},
        {"$set 100\n  stray\n", "parse: q.explain:2: a continuation line needs a field above it"},
        {"means: m\n", "parse: q.explain:1: means: needs a message number above it"},
        {"$set 100\n7\nwhy: m\n", "parse: q.explain:3: expected a message number"},
        {"$set 100\n7\nmeans: a\nmeans: b\n", "parse: q.explain:4: field means: is given twice"},
        {"$set 100\n7\n7\n", "parse: q.explain:3: message 7 of set 100 is explained twice"},
    };
    for (const auto& r : rows) {
        std::string got = check(r.explain);
        if (r.fault.empty())
            EXPECT_EQ(got, "") << r.explain;
        else
            EXPECT_NE(got.find(r.fault), std::string::npos) << r.explain << "\ngot: " << got;
    }
}

TEST(MessageReference, SectionHoldsIdentifierTextAndExplanation)
{
    msg_catalog cat;
    msg_explanations ex;
    std::string error, page;
    ASSERT_EQ(msgsrc_parse(SOURCE, "q.msg", cat, error), 0);
    ASSERT_EQ(explain_parse(WHOLE, "q.explain", ex, error), 0);
    // Product 9 and set 100 give catalog id 9100 and identifiers of the form EQK9100nnnn.
    reference_section(page, "qzb", 9, cat, ex);
    for (const char* part :
         {"## Catalog qzb\n", "### Set 100 (catalog id 9100): Messages of the method\n",
          "#### EQK91000007\n\n```\nOption !1 needs a value.\n```\n",
          "- Arguments: !1 the option.\n", "- What happens next: t7 and more\n",
          "#### EQK91000008\n"})
        EXPECT_NE(page.find(part), std::string::npos) << part << "\nin\n" << page;
    // Set 1 must not show up, so its text "qzb messages" must be absent from the page.
    EXPECT_EQ(page.find("qzb messages"), std::string::npos) << "set 1 is no message";
}

} // namespace
