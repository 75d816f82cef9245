// Stop requests on POSIX: SIGTERM, SIGINT and SIGHUP set a flag, nothing more. The three stay
// blocked except inside the waits that may end for them (ppoll with stop_wait_mask), so a
// request never interrupts a call halfway, and one that comes outside such a wait is taken at
// the next one.
#include <csignal>
#include <ctime>
#include <poll.h>

#include "oslayer.h"
#include "stop_wait.h"

namespace {
volatile sig_atomic_t stop_signal;
bool caught;
bool held;
sigset_t wait_mask; // the mask while waiting: the caught stop signals let through

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

void on_stop(int sig)
{
    if (!stop_signal) stop_signal = sig;
}

const char* signal_name(int sig)
{
    return sig == SIGTERM  ? "SIGTERM"
           : sig == SIGINT ? "SIGINT"
           : sig == SIGHUP ? "SIGHUP"
                           : nullptr;
}
} // namespace

void os_catch_stop()
{
    if (caught) return;
    sigset_t set;
    sigemptyset(&set);
    for (int sig : STOP_SIGNALS) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &wait_mask);
    for (int sig : STOP_SIGNALS) {
        // A signal that whoever started the process ignores (nohup, a background job of a
        // shell) stays ignored: that was asked for.
        // Set, then put back when it was ignored: one call each in the common case, and the
        // signal is blocked meanwhile (an ignored one pending is dropped when put back).
        struct sigaction sa = {}, old = {};
        sa.sa_handler = on_stop;
        sa.sa_mask = set;
        if (sigaction(sig, &sa, &old) != 0) continue;
        if (old.sa_handler == SIG_IGN)
            sigaction(sig, &old, nullptr);
        else
            sigdelset(&wait_mask, sig);
    }
    caught = true;
}

const char* os_stop_requested() { return signal_name(stop_signal); }

const char* os_stop_check()
{
    if (caught && !stop_signal) {
        // A request that came since the last wait is pending: take it now.
        struct timespec none = {0, 0};
        ppoll(nullptr, 0, &none, &wait_mask);
    }
    return os_stop_requested();
}

void os_hold_stop(bool hold) { held = hold; }

bool os_stop_wakes() { return caught && !held; }
const void* stop_wait_mask() { return &wait_mask; }
