// The start of the run: initialisation, job kind, request key.
#include "run.h"

#include <cctype>
#include <cstdio>

#include "cmdline.h"
#include "identity.h"
#include "optfile.h"
#include "oslayer.h"
#include "request_values.h"
#include "run_values.h"

namespace {

// method_init copies this into revision_string before anything else runs.
constexpr const char* METHOD_REVISION = "$Revision: 1.22.1.2.1.4 $";

// A job kind with any of these bits is classified again from the scheduler and the job text.
constexpr uint32_t JOBKIND_RECLASSIFY = JOBKIND_PLAIN | JOBKIND_DLN_APP | JOBKIND_DLN_OP;
// Each of the two DLN kinds pairs the check-file bit with either the application bit or the
// operation bit.
constexpr uint32_t JOBKIND_DLN_APPLICATION = JOBKIND_CHECKFILE | JOBKIND_DLN_APP;
constexpr uint32_t JOBKIND_DLN_OPERATION = JOBKIND_CHECKFILE | JOBKIND_DLN_OP;

} // namespace

// Matches on an upper-case copy, so "opno" and "jobName" also count, and a match anywhere in the
// text counts, as in "app,jobname=x".
bool names_operation(const std::string& job_text)
{
    std::string upper = job_text;
    for (char& c : upper) c = (char)std::toupper((unsigned char)c);
    return upper.find("JOBNAME") != std::string::npos || upper.find("OPNO") != std::string::npos;
}

void classify_job(method_options& mo)
{
    // Applies only to kinds with a reclassify bit, and only when the scheduler is exactly "DLN";
    // "dln" leaves the kind alone.
    if (!(mo.job_kind & JOBKIND_RECLASSIFY) || !mo.scheduler.equals("DLN")) return;
    mo.job_kind = names_operation(mo.job_text) ? JOBKIND_DLN_OPERATION : JOBKIND_DLN_APPLICATION;
}

int method_init(int argc, char* argv[], method_options& mo, uint32_t kind, const char* scheduler)
{
    revision_string = METHOD_REVISION;
    // Drops every value left from an earlier call.
    mo = method_options{};
    mo.job_kind = kind;
    mo.scheduler.assign(scheduler);
    if (parse_command_line(argc, argv, mo) != 0 || check_gateway_named(mo) != 0 ||
        check_request_values(argc, argv) != 0)
        return -1;
    if (mo.job_id.empty())
        program_identity_step("VIDEVU", revision_string, IDENT_STARTUP, argc, argv);
    mo.settings = read_options_file(mo);
    // The options file's scheduler replaces the one passed in, so classify_job judges by the
    // file's scheduler.
    mo.scheduler.assign(mo.settings.row[OPT_SCHEDULER].text.c_str());
    classify_job(mo);
    // A job number of 0 means none was given, and the process id is used instead.
    if (mo.job_number == 0) mo.job_number = os_process_id();
    return 0;
}

int build_request_key(char* buf, const method_options& mo, int form)
{
    int n;
    if (form == 1)
        n = std::snprintf(buf, REQUEST_KEY_SIZE, "%s%s%s%s%d%d", mo.options_name.c_str(),
                          mo.key_name.c_str(), mo.station.c_str(), mo.job_name.c_str(),
                          mo.job_number, mo.key_number);
    else
        n = std::snprintf(buf, REQUEST_KEY_SIZE, "%s", mo.job_id.c_str());
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    // snprintf returns the length before any cut, so a key of 101 characters returns 67, the bytes
    // kept.
    return n < REQUEST_KEY_SIZE ? n : REQUEST_KEY_SIZE - 1;
}
