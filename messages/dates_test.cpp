#include "dates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(long date, int format)
{
    char out[64];
    int n = date_to_text(date, out, sizeof out, format);
    EXPECT_EQ(n, (int)std::string(out).size());
    return out;
}

// 28 February 2003, 00:00 in UTC+1, that is 27 February 23:00 UTC.
constexpr long FEB28_2003_CET = 1046386800;

TEST(Dates, FormatsOfTheDay)
{
    EXPECT_EQ(text(FEB28_2003_CET, 1), "02/28/03");
    EXPECT_EQ(text(FEB28_2003_CET, 2), "28/02/03");
    EXPECT_EQ(text(FEB28_2003_CET, 0), "03/02/28");
    EXPECT_EQ(text(FEB28_2003_CET, 7), "03/02/28"); // any other number: year first
    EXPECT_EQ(date_integer_digits(FEB28_2003_CET, false), 20030228);
    EXPECT_EQ(date_integer_digits(FEB28_2003_CET, true), 30228);
    // Leap days.
    EXPECT_EQ(text(951782400, 1), "02/29/00"); // 2000-02-29 00:00 UTC
    EXPECT_EQ(text(1078012800 + 3600, 2), "29/02/04");
    EXPECT_EQ(date_valid(951782400), 1);
}

TEST(Dates, DayStartAroundElevenUtc)
{
    const long midnight = 1046390400; // 2003-02-28 00:00 UTC
    struct {
        long value, day_start;
    } rows[] = {
        {midnight, midnight},
        {midnight + 39599, midnight},         // 10:59:59 UTC: the same day
        {midnight + 39600, midnight + 86400}, // 11:00 UTC: the next day
        {midnight - 3600, midnight},          // 23:00 the day before (UTC+1 midnight)
        {midnight - 13 * 3600, midnight},     // 11:00 the day before: this day
        {midnight - 13 * 3600 - 1, midnight - 86400},
        {0, 0},
        {32768, 32768},
        {-32768, -32768}, // no date: unchanged
    };
    for (const auto& r : rows) EXPECT_EQ(date_day_start(r.value), r.day_start) << r.value;
}

TEST(Dates, NoDateWritesNothing)
{
    for (long v : {0L, 32768L, -32768L, -1L, -86400L}) {
        EXPECT_EQ(text(v, 1), "") << v;
        EXPECT_EQ(date_valid(v), 0) << v;
    }
    EXPECT_EQ(date_integer(32768), 32768);
    EXPECT_EQ(date_integer(-5), 0);
    char small[4] = "xyz";
    EXPECT_EQ(date_to_text(FEB28_2003_CET, small, sizeof small, 1), 0); // does not fit
    EXPECT_STREQ(small, "");
}

TEST(Dates, YearExpansion)
{
    struct {
        int year, current, expanded;
    } rows[] = {
        {1999, 2026, 1999}, {2003, 2026, 2003}, {103, 2026, 2003}, {1000, 2026, 2900},
        {26, 2026, 2026},   {76, 2026, 2076},   {77, 2026, 1977},  {0, 2026, 2000},
        {30, 2090, 2130},   {39, 2090, 2139},   {40, 2090, 2040},
    };
    for (const auto& r : rows)
        EXPECT_EQ(year_expand_from(r.year, r.current), r.expanded) << r.year << " in " << r.current;
}

TEST(Dates, SystemShortDate)
{
    // Noon UTC is 28 February in every zone the day start accepts.
    std::string s = text(1046433600, 3);
    EXPECT_NE(s.find("28"), std::string::npos) << s;
    EXPECT_NE(s.find("2"), std::string::npos) << s;
}

} // namespace
