// Launching work on the mainframe: "CJ", "CA" and "CO".
#pragma once
#include "job_outcome.h"
#include "method_options.h"

// The job's id, once received, replaces the request key in key.
int launch_job(method_options& mo, char* key, report_mode mode);
int launch_application(method_options& mo, char* key, report_mode mode);
int launch_operation(method_options& mo, char* key, report_mode mode);
