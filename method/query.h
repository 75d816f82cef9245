// The status query ("QJ") and the follow cycle.
#pragma once
#include "job_outcome.h"
#include "method_options.h"

// One status query of the job's id (busy answers sent again) and the mode's lines for its
// outcome.
int query_job(method_options& mo, const char* job_id, report_mode mode);

// Follows a job: queries it (after a pause when pause_first) and again every CheckInterval
// (the setting) seconds until a query's result is final. A lost link is made again as often
// as Reconnect allows; nothing here sends a launch again.
int follow_job(method_options& mo, const char* job_id, bool pause_first);
