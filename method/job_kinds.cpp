// Job kinds: how the scheduler and the job text choose one.
#include "job_kinds.h"

#include <cctype>

#include "method_options.h"

namespace {

// A job kind with any of these bits is classified again from the scheduler and the job text.
constexpr uint32_t JOBKIND_RECLASSIFY = JOBKIND_PLAIN | JOBKIND_DLN_APP | JOBKIND_DLN_OP;
constexpr uint32_t JOBKIND_DLN_APPLICATION = JOBKIND_CHECKFILE | JOBKIND_DLN_APP;
constexpr uint32_t JOBKIND_DLN_OPERATION = JOBKIND_CHECKFILE | JOBKIND_DLN_OP;

} // namespace

bool names_operation(const std::string& job_text)
{
    std::string upper = job_text;
    for (char& c : upper) c = (char)std::toupper((unsigned char)c);
    return upper.find("JOBNAME") != std::string::npos || upper.find("OPNO") != std::string::npos;
}

void classify_job(method_options& mo)
{
    if (!(mo.job_kind & JOBKIND_RECLASSIFY) || !mo.scheduler.equals("DLN")) return;
    mo.job_kind = names_operation(mo.job_text) ? JOBKIND_DLN_OPERATION : JOBKIND_DLN_APPLICATION;
}
