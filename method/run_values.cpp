// Run-wide values, set once by the run and read by the operations.
#include "run_values.h"

#include "decimal.h"

int poll_interval;
int reply_timeout;
int16_t launching;
char record_terminator[2] = {'\n', '\0'};
const char* revision_string = "";

int option_number(const method_options& mo, option_row row)
{
    return decimal_number(mo.options[row].value.c_str());
}
