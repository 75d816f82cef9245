// Run-wide values, set once by the run and read by the operations.
#pragma once
#include <cstdint>

#include "method.h"

extern int poll_interval;           // seconds between two status queries
extern int reply_timeout;           // seconds to wait for a gateway reply
extern int16_t launching;           // 1 while the task is a launch
extern char record_terminator[2];   // ends every record to and from the gateway
extern const char* revision_string; // "$Revision: 1.22.1.2.1.4 $"

// Value of an option row read with decimal_number.
int option_number(const method_options& mo, option_row row);
