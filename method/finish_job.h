// The finish notice ("FJ").
#pragma once
#include "method.h"

// 0 the gateway took the notice; -1 it reported an error or the reply failed its checks; 1 any
// other answer; -2 link failure.
int finish_job(method_options& mo, const char* key);
