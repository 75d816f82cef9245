// videvu: the job-execution method for jobs on the QZB mainframe.
#include <cstdio>
#include <cstring>
#include <iterator>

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
#include "oslayer.h"
#include "qzb_messages.h"
#include "request_key.h"
#include "tls.h"
#include "trace.h"

namespace {
method_options options; // the run's one settings record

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

// One warning line for each file that a privileged run does not trust. Writing it may open the
// catalog, whose search may meet that file again or another one: those wait for the line in
// hand and are written after it. Until the default code set is chosen (busy at the start),
// which may refuse a table and which every line written needs, all wait.
struct refused_file {
    char path[1024], why[256];
    bool written;
};
refused_file refused[16]; // a run names far fewer files
int refused_count = 0;
bool untrusted_busy = true;

void write_untrusted()
{
    if (untrusted_busy) return;
    untrusted_busy = true;
    for (int i = 0; i < refused_count; ++i) {
        refused_file& r = refused[i];
        if (r.written) continue;
        r.written = true;
        if (trace_on) trace_line("not trusted: %s: %s", r.path, r.why);
        warning_line(QZB_CATALOG, QZB_UNTRUSTED_FILE, {arg_str(r.path), arg_str(r.why)});
    }
    untrusted_busy = false;
}

void report_untrusted(const char* path, const char* why)
{
    for (int i = 0; i < refused_count; ++i)
        if (std::strcmp(refused[i].path, path) == 0) return;
    if (refused_count == (int)std::size(refused)) return;
    refused_file& r = refused[refused_count++];
    copy_text(r.path, sizeof r.path, path);
    copy_text(r.why, sizeof r.why, why);
    r.written = false;
    write_untrusted();
}

// Starts the trace when VIDEVU_TRACE asks for one. A file that cannot be opened gives one
// warning line; the run goes on untraced.
void start_trace(int argc, char* argv[])
{
    char name[1024], why[256];
    if (trace_start(argc, argv, name, sizeof name, why, sizeof why) == 0) {
        if (trace_on) trace_setting();
        return;
    }
    char msg[FORMATMSG_SIZE];
    formatmsg(msg, nullptr, QZB_CATALOG, QZB_TRACE_UNOPENED, {arg_str(name), arg_str(why)});
    std::fprintf(stderr, "%s\n", msg);
    std::fflush(stderr);
}
} // namespace

int main(int argc, char* argv[])
{
    // Before anything reads the environment or looks up a host.
    os_secure_process(METHOD_ENVIRONMENT, METHOD_ENVIRONMENT_COUNT);
    hand_over_tls_run(argc, argv); // before anything is written or opened
    os_set_untrusted_report(report_untrusted);
    find_install_dir();
    set_install_dir_from_module(1);
    if (os_privileged()) {
        cs_default();
        untrusted_busy = false;
        write_untrusted(); // what waited
    }
    start_trace(argc, argv); // after the installation directory: the warning needs the catalog

    if (method_init(argc, argv, options, JOBKIND_INITIAL) != 0) return trace_exit(2);
    char request_key[REQUEST_KEY_SIZE];
    build_request_key(request_key, options, KEY_FULL);

    // The conversation with the gateway; a refusal ends the run with 2. After a link failure
    // (already reported) the task still runs, and finds no link.
    if (open_gateway(options, request_key) == JOB_FAILED) return trace_exit(2);

    // The task; its result with the sign reversed is the exit status. A negative status
    // reaches the shell as its low byte (-5 gives 251).
    int status = dispatch_task(options, request_key);

    link_close(process_link()); // nothing is left to report a failure of the close to
    return trace_exit(status);
}
