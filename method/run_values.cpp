// Run-wide values, set once by the run and read by the operations.
#include "run_values.h"

int16_t launching;
char record_terminator[2] = {'\n', '\0'};
const char* revision_string = "";
