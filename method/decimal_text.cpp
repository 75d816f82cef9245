// Whether a text is wholly a decimal number.
#include "decimal_text.h"

#include <cctype>

namespace {
const char* skip_digits(const char* p, int* count)
{
    while (std::isdigit((unsigned char)*p)) ++p, ++*count;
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
    // Digits of both sides count together, so with fraction "5." and ".5" pass, while "+", "." and
    // an empty text fail.
    return digits > 0 && *p == '\0';
}
