// The warnings about files that a privileged run does not trust.
#include "refused_files.h"

#include <cstring>
#include <iterator>

#include "fixed_text.h"
#include "message.h"
#include "oslayer.h"
#include "qzb_messages.h"
#include "trace.h"

namespace {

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

} // namespace

void refused_files_start() { os_set_untrusted_report(report_untrusted); }

void refused_files_ready()
{
    untrusted_busy = false;
    write_untrusted();
}
