// Launching work on the mainframe: "CJ", "CA" and "CO".
#pragma once
#include "method.h"

// report_status false: follow mode; true: status mode. The job's id, once received, replaces
// the request key in key.
int launch_job(method_options& mo, char* key, bool report_status);
int launch_application(method_options& mo, char* key, bool report_status);
int launch_operation(method_options& mo, char* key, bool report_status);
