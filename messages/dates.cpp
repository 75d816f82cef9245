// Date values and their text in messages.
#include "dates.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "oslayer.h"

namespace {

constexpr int64_t DAY = 86400;
// A value of day 1 at 12:00 UTC (129600) has 43200 seconds past midnight, at least this, so its
// day starts at 172800.
constexpr int64_t NEXT_DAY_FROM = 39600; // 11:00 UTC

bool special(int32_t v) { return v == 0 || v == 32768 || v == -32768; }

struct civil {
    int year, month, day;
};

// The proleptic Gregorian date of a day count since 1970-01-01.
civil civil_from_days(int64_t z)
{
    // Counts days from 0000-03-01, so each year starts in March and the leap day comes last; an
    // era is 400 years of 146097 days. Trace for 0: z 719468, era 4, doe 135080, yoe 369, doy 306,
    // mp 10, giving day 1, month 1, year 1970.
    z += 719468;
    // Rounds the era down for negative counts, which plain division would round toward zero.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int day = (int)(doy - (153 * mp + 2) / 5 + 1);
    int month = (int)(mp < 10 ? mp + 3 : mp - 9);
    return {(int)(yoe + era * 400 + (month <= 2)), month, day};
}

int current_year()
{
    std::time_t now = std::time(nullptr);
    const std::tm* tm = std::localtime(&now);
    // 2000 stands in when localtime gives no result.
    return tm ? tm->tm_year + 1900 : 2000;
}

bool leap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

} // namespace

int64_t date_day_start(long date)
{
    int32_t v = (int32_t)date;
    if (special(v)) return v;
    // The time of day, kept non-negative: -1 gives 86399, past 11:00, so its day starts at 0.
    int64_t s = ((int64_t)v % DAY + DAY) % DAY;
    return (int64_t)v - s + (s >= NEXT_DAY_FROM ? DAY : 0);
}

long date_integer_digits(long date, bool six_digits)
{
    int32_t v = (int32_t)date;
    if (special(v)) return v;
    if (v < 0) return 0;
    civil c = civil_from_days(date_day_start(v) / DAY);
    long n = (long)year_expand(c.year) * 10000 + c.month * 100 + c.day;
    // Modulo 1000000 drops the century: 19991231 gives 991231.
    return six_digits ? n % 1000000 : n;
}

long date_integer(long date)
{
    static const bool six_digits = [] {
        const char* v = os_getenv("UNIDATESTRIP");
        return v && std::strcmp(v, "0") == 0;
    }();
    return date_integer_digits(date, six_digits);
}

int date_valid(long date)
{
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long n = date_integer(date);
    // Also refuses the special values: -32768 is below 1, and 32768 reads as month 27.
    if (n < 1) return 0;
    int month = (int)(n / 100 % 100), day = (int)(n % 100);
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1]) return 0;
    // In six-digit form n / 10000 is a two-digit year; year_expand gives its century.
    if (month == 2 && day == 29 && !leap(year_expand((int)(n / 10000)))) return 0;
    return 1;
}

int year_expand_from(int year, int current)
{
    if (year > 1000) return year;
    if (year >= 100) return year + 1900;
    // With current 2030 and year 85, d is 55, above 50, so the year is 1985.
    int century = current - current % 100;
    int d = year - current % 100;
    if (d < -50) return century + 100 + year;
    if (d > 50) return century - 100 + year;
    return century + year;
}

int year_expand(int year) { return year_expand_from(year, current_year()); }

int date_to_text(long date, char* out, size_t size, int format)
{
    if (size == 0) return 0;
    out[0] = '\0';
    if (!date_valid(date)) return 0;
    if (format == 3) {
        // Unlike the other formats, this takes the local calendar day of the value, without the
        // 11:00 rule.
        std::time_t t = (int32_t)date;
        const std::tm* tm = std::localtime(&t);
        if (!tm) return 0;
        return os_short_date(year_expand(tm->tm_year + 1900), tm->tm_mon + 1, tm->tm_mday, out,
                             size);
    }
    const char* pattern = format == 1 ? "%m/%d/%y" : format == 2 ? "%d/%m/%y" : "%y/%m/%d";
    int64_t days = date_day_start(date) / DAY;
    civil c = civil_from_days(days);
    std::tm tm = {};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    // Adding 11 keeps the remainder non-negative for days before 1970.
    tm.tm_wday = (int)((days % 7 + 11) % 7); // 1970-01-01 was a Thursday
    size_t n = std::strftime(out, size, pattern, &tm);
    // strftime returns 0 when the text does not fit, leaving out undefined.
    if (n == 0) out[0] = '\0';
    return (int)n;
}
