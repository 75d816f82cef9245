// The start of the run: initialisation, job kind, request key.
#pragma once
#include <cstdint>
#include <string>

#include "method.h"

constexpr const char* DEFAULT_SCHEDULER = "CA7";

// True when a DLN job text, in any case, names a job name ("JOBNAME") or an operation
// number ("OPNO"): the work is a DLN operation rather than an application.
bool names_operation(const std::string& job_text);

// Sets job_kind from scheduler and job_text.
void classify_job(method_options& mo);

// Steps of the run up to the settings from the options file; 0, or -1 when the command line is
// rejected.
int method_init(int argc, char* argv[], method_options& mo, uint32_t kind, const char* scheduler);

// Builds the request key into buf (REQUEST_KEY_SIZE bytes): form 1 the full form, form 0
// job_id alone. At most REQUEST_KEY_SIZE - 1 characters are kept. Returns the length.
int build_request_key(char* buf, const method_options& mo, int form);
