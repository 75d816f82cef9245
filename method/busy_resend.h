// Sending a request again while the gateway answers that it is busy: the same loop for the
// opening's "QS", the launches and the status query.
#pragma once
#include <cstdint>

#include "job_outcome.h"
#include "method_options.h"
#include "oslayer.h"

// What an operation writes when the re-sends are used up: message 17, and in status mode the
// job's state "EXTRN". The orders differ: a launch writes the state first, as its other
// status-mode lines do, a query after the message; the job manager has always seen them so.
enum busy_give_up : uint8_t {
    GIVE_UP_MESSAGE,            // "QS": no job yet, no mode
    GIVE_UP_STATE_THEN_MESSAGE, // a launch
    GIVE_UP_MESSAGE_THEN_STATE, // a query; in follow mode the job counts as ended
};

// A busy answer, whose text is written: true after BusyPause while *retries (the operation's
// own count of re-sends in a row) is below RetryCount, counting one more; otherwise sets it back
// to 0, writes the lines of give_up (the state in status mode) and returns false.
bool busy_send_again(method_options& mo, int* retries, busy_give_up give_up, report_mode mode,
                     const char* text);

// Calls send_once, one exchange that returns the reply's outcome (with its text in `text`) or
// a negative JOB_* result, until the outcome is not OUT_BUSY; each busy answer goes through
// busy_send_again. A call that ends in a failure leaves *retries as it is; the first answer that
// is not busy sets it back to 0. Returns the outcome, the negative result of send_once, or
// JOB_FAILED when the re-sends are used up.
template <class Send>
int send_until_not_busy(method_options& mo, int* retries, busy_give_up give_up, report_mode mode,
                        const char* text, Send send_once)
{
    for (;;) {
        int out = send_once();
        if (out < 0) return out;
        if (out != OUT_BUSY) {
            *retries = 0;
            return out;
        }
        if (!busy_send_again(mo, retries, give_up, mode, text)) return JOB_FAILED;
        // A request that came during the exchange (held while a launch's answer was awaited)
        // or ended the pause: nothing is sent again.
        if (os_stop_check()) return JOB_STOPPED;
    }
}
