// videvu: the job-execution method for jobs on the QZB mainframe.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "check_run.h"
#include "cmdline.h"
#include "codeset.h"
#include "dispatch.h"
#include "environment.h"
#include "fixed_text.h"
#include "handshake.h"
#include "install_paths.h"
#include "link.h"
#include "locale_names.h"
#include "message.h"
#include "method_init.h"
#include "optfile.h"
#include "oslayer.h"
#include "qzb_messages.h"
#include "refused_files.h"
#include "request_key.h"
#include "run_counts.h"
#include "stop_report.h"
#include "tls.h"
#include "trace.h"

namespace {
constinit method_options options; // the run's one settings record

// The run's setting in the trace: installation, locale, catalog language and code set.
void trace_setting()
{
    trace_line("installation directory: %s", install_dir());
    char locale[256], dir[8], set[64];
    locale_name(locale, sizeof locale);
    locale_catalog_dir(locale, dir, sizeof dir);
    cs_machine_name(set, sizeof set);
    trace_line("locale %s, catalog language %s, code set %s", locale, dir, set);
}

// Starts the trace when VIDEVU_TRACE asks for one. A file that cannot be opened gives one
// warning line; the run goes on untraced. A privileged run writes it only in the TraceFolder of
// its options file: whoever sets the environment could otherwise name any file root may write.
void start_trace(int argc, char* argv[])
{
    char name[1024], why[256], folder[OPTION_VALUE_MAX + 1] = "";
    bool privileged = os_privileged() && os_getenv("VIDEVU_TRACE");
    fixed_text<PATH_MAX_CHARS> program;
    fixed_text<NAME_PART_MAX> options_name;
    // A command line that will be refused still traces, with the program's videvu.opts (its
    // -c name may be what is wrong with it).
    if (privileged && !peek_options_file_name(argc, argv, program, options_name))
        options_name.assign("");
    if (privileged && !program.empty())
        options_trace_folder(program.c_str(), options_name.c_str(), folder, sizeof folder);
    if (trace_start(argc, argv, privileged ? folder : nullptr, name, sizeof name, why,
                    sizeof why) == 0) {
        trace_set_summary(run_summary_text);
        if (trace_on) trace_setting();
        return;
    }
    if (why[0])
        message_line(0, QZB_CATALOG, QZB_TRACE_UNOPENED, {arg_str(name), arg_str(why)});
    else
        message_line(0, QZB_CATALOG, QZB_TRACE_NO_FOLDER, {arg_str(name)});
}
} // namespace

int main(int argc, char* argv[])
{
    // Before anything reads the environment or looks up a host.
    os_secure_process(METHOD_ENVIRONMENT, METHOD_ENVIRONMENT_COUNT);
    refused_files_start();         // the options file read next may be refused
    hand_over_tls_run(argc, argv); // before anything is written or opened
    os_catch_stop();               // from here a stop request ends the run with its own line
    find_install_dir();
    set_install_dir_from_module(1);
    if (os_privileged()) {
        cs_default();
        refused_files_ready(); // what waited
    }
    start_trace(argc, argv); // after the installation directory: the warning needs the catalog

    if (is_check_request(argc, argv)) return trace_exit(run_check(argc, argv));
    if (method_init(argc, argv, options, JOBKIND_INITIAL) != 0) return trace_exit(2);
    char request_key[REQUEST_KEY_SIZE];
    build_request_key(request_key, options, KEY_FULL);

    // The conversation with the gateway; a refusal ends the run with 2. After a link failure
    // (already reported) the task still runs, and finds no link.
    int opened = open_gateway(options, request_key);
    if (os_stop_check()) { // nothing was launched yet
        link_close(process_link());
        return trace_exit(-report_stop(nullptr));
    }
    if (opened == JOB_FAILED) return trace_exit(2);

    // The task; its result with the sign reversed is the exit status. A negative status
    // reaches the shell as its low byte (-5 gives 251).
    int status = dispatch_task(options, request_key);

    link_close(process_link()); // nothing is left to report a failure of the close to
    return trace_exit(status);
}
