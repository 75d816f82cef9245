// Run-wide values, set once by the run and read by the operations.
#pragma once
#include <cstdint>

#include "method.h"

extern int16_t launching;           // 1 while the task is a launch
extern char record_terminator[2];   // ends every record to and from the gateway
extern const char* revision_string; // "$Revision: 1.22.1.2.1.4 $"
