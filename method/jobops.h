// Job operations: launches, the status query and the follow cycle, and the task dispatcher.
#pragma once
#include "method.h"

// report_status false: follow mode; true: status mode.
int launch_job(method_options& mo, char* key, bool report_status);
int launch_application(method_options& mo, char* key, bool report_status);
int launch_operation(method_options& mo, char* key, bool report_status);
int query_job(method_options& mo, const char* job_id, bool report_status);
int follow_job(method_options& mo, const char* job_id, int first_result);

// Runs the task; returns the exit status (the task result with its sign reversed).
int dispatch_task(method_options& mo, char* key);
