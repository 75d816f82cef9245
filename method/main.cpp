// videvu: the job-execution method for jobs on the QZB mainframe.
#include "dispatch.h"
#include "handshake.h"
#include "link.h"
#include "method.h"
#include "run.h"
#include "run_values.h"
#include "stdfuncs.h"

namespace {
method_options options; // the run's one settings record
} // namespace

int main(int argc, char* argv[])
{
    option_table table;
    fill_option_table(table);
    find_install_dir();
    set_install_dir_from_module(1);

    if (method_init(argc, argv, table, options, JOBKIND_INITIAL, DEFAULT_SCHEDULER) == -1) return 2;
    poll_interval = minutes_to_seconds(options.options[OPT_CHECKINTERVAL].value.c_str());
    reply_timeout = minutes_to_seconds(options.options[OPT_BLOCKTIME].value.c_str());
    char request_key[REQUEST_KEY_SIZE];
    build_request_key(request_key, options, 1);

    // The conversation with the gateway; a failure ends the run with 2.
    if (open_gateway(options, request_key) == -1) return 2;

    // The task; its result with the sign reversed is the exit status. A negative status
    // reaches the shell as its low byte (-5 gives 251).
    int status = dispatch_task(options, request_key);

    // What the close reports is ignored.
    uint32_t cls, code;
    link_close(process_link(), &cls, &code);
    return status;
}
