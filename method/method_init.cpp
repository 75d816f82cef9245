// The start of the run: the command line, its checks, the identity banner and the settings from
// the options file.
#include "method_init.h"

#include <memory>

#include "cmdline.h"
#include "identity.h"
#include "optfile.h"
#include "oslayer.h"
#include "report_versions.h"
#include "request_values.h"

namespace {
constexpr const char* METHOD_REVISION = "$Revision: 1.22.1.2.1.4 $";

using parse_fn = int (*)(int argc, char* argv[], method_options& mo);

int init_with(parse_fn parse, int argc, char* argv[], method_options& mo, uint32_t kind)
{
    revision_string = METHOD_REVISION;
    // Cleared in place: a cleared copy to assign from would take a page of stack of its own.
    std::destroy_at(&mo);
    std::construct_at(&mo);
    mo.job_kind = kind;
    mo.scheduler.assign(option_table[OPT_SCHEDULER].fallback);
    if (parse(argc, argv, mo) != 0 || check_gateway_named(mo) != 0 || check_request_values(mo) != 0)
        return -1;
    if (mo.job_id.empty())
        program_identity_step("VIDEVU", revision_string, IDENT_STARTUP, argc, argv);
    mo.settings = read_options_file(mo);
    mo.scheduler.assign(mo.settings.row[OPT_SCHEDULER].text.c_str());
    classify_job(mo);
    if (mo.job_number == 0) mo.job_number = os_process_id();
    return 0;
}
} // namespace

int method_init(int argc, char* argv[], method_options& mo, uint32_t kind)
{
    return init_with(parse_command_line, argc, argv, mo, kind);
}

int check_init(int argc, char* argv[], method_options& mo)
{
    return init_with(parse_check_line, argc, argv, mo, JOBKIND_INITIAL);
}
