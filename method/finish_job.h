// The finish notice ("FJ").
#pragma once
#include "method.h"

// JOB_DONE the gateway took the notice; JOB_FAILED it reported an error or the reply failed its
// checks; JOB_NOT_FINAL any other answer; JOB_LINK_FAILED link failure.
int finish_job(method_options& mo, const char* key);
