// Sending a request again while the gateway answers that it is busy.
#include "busy_resend.h"

#include "job_line.h"
#include "link.h"
#include "message.h"
#include "oslayer.h"
#include "qzb_messages.h"
#include "run_counts.h"
#include "trace.h"

// The busy text is written on every call. While *retries is below RetryCount, the call adds one to
// it and to the run's busy_resends, tells the link about the pause, then sleeps BusyPause seconds.
// With RetryCount 2, calls at 0 and 1 return true; the third call formats message 17 with 2 before
// zeroing the count. A followed query writes no state but sets job_ended.
bool busy_send_again(method_options& mo, int* retries, busy_give_up give_up, report_mode mode,
                     const char* text)
{
    job_line_plain(text);
    if (*retries < mo.settings.row[OPT_RETRYCOUNT].number) {
        ++*retries;
        ++counts_of_run().busy_resends;
        int pause = mo.settings.row[OPT_BUSYPAUSE].number;
        if (trace_on) trace_line("waiting %d s (BusyPause) before sending again", pause);
        link_idle_ahead(*process_link(), pause);
        sleep_seconds(pause);
        return true;
    }
    char msg[FORMATMSG_SIZE];
    formatmsg(msg, nullptr, QZB_CATALOG, QZB_RETRIES_USED, {arg_int(*retries)});
    *retries = 0;
    bool state = mode == REPORT_STATUS && give_up != GIVE_UP_MESSAGE;
    if (state && give_up == GIVE_UP_STATE_THEN_MESSAGE) job_line_state("EXTRN", "");
    job_line_plain(msg);
    if (state && give_up == GIVE_UP_MESSAGE_THEN_STATE) job_line_state("EXTRN", "");
    if (mode == REPORT_FOLLOW && give_up == GIVE_UP_MESSAGE_THEN_STATE) mo.job_ended = 1;
    return false;
}
