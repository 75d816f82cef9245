// The start of the run: option table, initialisation, job kind, request key, time options.
#include "run.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "cmdline.h"
#include "identity.h"
#include "optfile.h"
#include "oslayer.h"
#include "run_values.h"

namespace {

constexpr const char* METHOD_REVISION = "$Revision: 1.22.1.2.1.4 $";

struct option_default {
    const char* key;
    const char* value;
};

const option_default option_defaults[OPT_END] = {
    {"CheckInterval", "2"}, {"Scheduler", "CA7"}, {"Encryption", "YES"},
    {"BlockTime", "2"},     {"RetryCount", "10"}, {"SpanInterval", "1"},
};

// A job kind with any of these bits is classified again from the scheduler and the job text.
constexpr uint32_t JOBKIND_RECLASSIFY = JOBKIND_PLAIN | JOBKIND_DLN_APP | JOBKIND_DLN_OP;
constexpr uint32_t JOBKIND_DLN_APPLICATION = JOBKIND_CHECKFILE | JOBKIND_DLN_APP;
constexpr uint32_t JOBKIND_DLN_OPERATION = JOBKIND_CHECKFILE | JOBKIND_DLN_OP;

} // namespace

void fill_option_table(option_table& table)
{
    for (int i = 0; i < OPT_END; ++i) {
        table[i].key = option_defaults[i].key;
        table[i].value.assign(option_defaults[i].value);
    }
    table[OPT_END].key = nullptr;
    table[OPT_END].value.clear();
}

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

int method_init(int argc, char* argv[], option_table& table, method_options& mo, uint32_t kind,
                const char* scheduler)
{
    revision_string = METHOD_REVISION;
    mo = method_options{};
    mo.job_kind = kind;
    mo.scheduler.assign(scheduler);
    if (parse_command_line(argc, argv, mo) != 0) return -1;
    if (mo.job_id.empty())
        program_identity_step("VIDEVU", revision_string, IDENT_STARTUP, argc, argv);
    read_options_file(table, mo);
    mo.scheduler.assign(mo.options[OPT_SCHEDULER].value.c_str());
    classify_job(mo);
    if (mo.j_number == 0) mo.j_number = os_process_id();
    return 0;
}

int minutes_to_seconds(const char* text)
{
    double seconds = std::strtod(text ? text : "", nullptr) * 60.0;
    // Text that is no number gives 0; a negative time waits nothing; a huge one saturates.
    if (!(seconds > 0)) return 0;
    if (seconds >= (double)INT_MAX) return INT_MAX;
    return (int)seconds;
}

int build_request_key(char* buf, const method_options& mo, int form)
{
    int n;
    if (form == 1)
        n = std::snprintf(buf, REQUEST_KEY_SIZE, "%s%s%s%s%d%d", mo.c_part1.c_str(),
                          mo.c_part2.c_str(), mo.s_name.c_str(), mo.j_name.c_str(), mo.j_number,
                          mo.d_part2);
    else
        n = std::snprintf(buf, REQUEST_KEY_SIZE, "%s", mo.job_id.c_str());
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    return n < REQUEST_KEY_SIZE ? n : REQUEST_KEY_SIZE - 1;
}
