#include "decimal.h"

#include <climits>

#include <gtest/gtest.h>

namespace {

TEST(DecimalNumber, BlanksSignDigitsAndRange)
{
    struct row {
        const char* text;
        int value;
    } rows[] = {
        {"42", 42},
        {" \t\n-7x", -7}, // blanks skipped, the rest after the digits ignored
        {"+5", 5},
        {"- 5", 0}, // no blank between sign and digits
        {"abc", 0},
        {"", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
        {"99999999999999999999999", INT_MAX},
    };
    for (const auto& r : rows) EXPECT_EQ(decimal_number(r.text), r.value) << r.text;
}

} // namespace
