// Job kinds: the bits of method_options::job_kind, which say what work the job argument names
// and which tasks may act on it, and how the scheduler and the job text choose them.
#pragma once
#include <cstdint>
#include <string>

struct method_options;

constexpr uint32_t JOBKIND_CHECKFILE = 0x02; // the check-file task is allowed
constexpr uint32_t JOBKIND_PLAIN = 0x04;     // a plain job (RQK or CA7)
constexpr uint32_t JOBKIND_DLN_APP = 0x20;   // a DLN application
constexpr uint32_t JOBKIND_DLN_OP = 0x40;    // a DLN operation by job name or operation number
constexpr uint32_t JOBKIND_INITIAL = JOBKIND_CHECKFILE | JOBKIND_PLAIN; // before classify_job

// True when a DLN job text, in any case, names a job name ("JOBNAME") or an operation
// number ("OPNO"): the work is a DLN operation rather than an application.
bool names_operation(const std::string& job_text);

// Sets job_kind from scheduler and job_text.
void classify_job(method_options& mo);
