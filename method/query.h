// The status query ("QJ") and the follow cycle.
#pragma once
#include "method.h"

// report_status false: follow mode; true: status mode.
int query_job(method_options& mo, const char* job_id, bool report_status);

// Queries every CheckInterval (the setting) seconds while first_result (then each query's) is not
// final.
int follow_job(method_options& mo, const char* job_id, int first_result);
