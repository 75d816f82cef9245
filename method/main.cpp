// videvu: the job-execution method for jobs on the QZB mainframe.
#include "method.h"
#include "run.h"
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

    // Open the conversation with the gateway (open_gateway, handshake.h): -1 ends the run
    // with 2; any other result goes on to the task.

    // Run the task (dispatch_task, jobops.h); it returns the exit status.
    int status = 0;

    // Close the link; what the close reports is ignored.
    return status;
}
