// Run-wide values, set once by the run and read by the operations.
#include "method.h"

#include <climits>
#include <cstdlib>

int poll_interval;
int reply_timeout;
int16_t launching;
char record_terminator[2] = {'\n', '\0'};
const char* revision_string = "";

int decimal_number(const char* text)
{
    // strtol and a clamp: atoi has no defined result for digits beyond the int range.
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

int option_number(const method_options& mo, option_row row)
{
    return decimal_number(mo.options[row].value.c_str());
}
