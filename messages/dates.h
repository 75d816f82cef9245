// Date values in messages: a signed 32-bit count of seconds since 1970-01-01 00:00 UTC that
// stands for a calendar day. 0, 32768 and -32768 denote no date.
#pragma once
#include <cstddef>
#include <cstdint>

// The start of the value's UTC day; a value from 11:00 UTC on counts as the next day, so the
// local midnight of a zone from UTC-11 to UTC+13 gives 00:00 UTC of that day. Special values
// are returned unchanged.
int64_t date_day_start(long date);

// The day as yyyymmdd, or yymmdd when UNIDATESTRIP is 0 (read once). Special values are
// returned unchanged, other negative values give 0.
long date_integer(long date);
long date_integer_digits(long date, bool six_digits);

// 1 when the value's date integer is a real calendar date, else 0.
int date_valid(long date);

// Two- or three-digit years to four digits: years above 1000 stay, 100 to 1000 count from
// 1900, below 100 fall within 50 years of the current year.
int year_expand(int year);
int year_expand_from(int year, int current_year);

// Writes the date: format 1 "%m/%d/%y", 2 "%d/%m/%y", 3 the system's short date format, any
// other "%y/%m/%d". Returns the length; an invalid date writes "" and gives 0.
int date_to_text(long date, char* out, size_t size, int format);
