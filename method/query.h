// The status query ("QJ") and the follow cycle.
#pragma once
#include "method.h"

// report_status false: follow mode; true: status mode.
int query_job(method_options& mo, const char* job_id, bool report_status);

// Follows a job: queries it (after a pause when pause_first) and again every CheckInterval
// (the setting) seconds until a query's result is final. A lost link is made again as often
// as Reconnect allows; nothing here sends a launch again.
int follow_job(method_options& mo, const char* job_id, bool pause_first);
