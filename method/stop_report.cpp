// The line of a stopped run.
#include "stop_report.h"

#include "job_line.h"
#include "job_results.h"
#include "message.h"
#include "oslayer.h"
#include "qzb_messages.h"
#include "trace.h"

int report_stop(const char* job_id)
{
    // The name of whatever asked for the stop, or "?" when the platform layer gives none.
    const char* by = os_stop_requested();
    if (!by) by = "?";
    // A null id and an empty id both count as no job, which picks the trace's "(none)" and the
    // no-job message.
    bool id = job_id && job_id[0];
    if (trace_on)
        trace_line("stopped by %s; job %s not followed to its end", by, id ? job_id : "(none)");
    char msg[FORMATMSG_SIZE];
    if (id)
        formatmsg(msg, nullptr, QZB_CATALOG, QZB_STOPPED_FOLLOW, {arg_str(by), arg_str(job_id)});
    else
        formatmsg(msg, nullptr, QZB_CATALOG, QZB_STOPPED_NO_JOB, {arg_str(by)});
    job_line_message(msg);
    return JOB_STOPPED;
}
