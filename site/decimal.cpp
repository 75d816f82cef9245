// The one reader of decimal numbers in text.
#include "decimal.h"

#include <cctype>
#include <climits>

int decimal_number(const char* text)
{
    const char* p = text;
    while (std::isspace((unsigned char)*p)) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // Growth stops once v passes INT_MAX, so v can't overflow long long. "-2147483648" ends
    // exactly at INT_MIN, while "2147483648" saturates at INT_MAX.
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v <= INT_MAX) v = v * 10 + (*p - '0'); // stops growing once past the range
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

namespace {
const char* skip_digits(const char* p, int* count)
{
    while (*p >= '0' && *p <= '9') ++p, ++*count;
    return p;
}
} // namespace

bool is_decimal_text(const char* text, bool fraction)
{
    if (!text) return false;
    const char* p = text + (*text == '+' || *text == '-');
    int digits = 0;
    p = skip_digits(p, &digits);
    if (fraction && *p == '.') p = skip_digits(p + 1, &digits);
    // Digits are counted across both parts, so with fraction "1." and ".5" pass while "." and "-"
    // fail.
    return digits > 0 && *p == '\0';
}
