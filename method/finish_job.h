// The finish notice ("FJ").
#pragma once
#include "job_results.h"
#include "method_options.h"

// JOB_DONE the gateway took the notice; JOB_FAILED it reported an error or the reply failed its
// checks; JOB_NOT_FINAL any other answer; JOB_LINK_FAILED link failure.
int finish_job(method_options& mo, const char* key);

// Whether a gateway of this version takes the finish notice: V1R3M2 or later. Version, release
// and modification compare as numbers when the text has the V<n>R<n>M<n> form, else the texts
// compare byte by byte.
bool gateway_takes_finish(const char* version);
