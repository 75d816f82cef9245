// The status query ("QJ") of a launched job, and the follow cycle that repeats it until the
// gateway reports a final state.
#include "query.h"

#include <cstdio>
#include <iterator>

#include "busy_resend.h"
#include "exchange.h"
#include "handshake.h"
#include "job_outcome.h"
#include "link.h"
#include "message.h"
#include "oslayer.h"
#include "qzb_messages.h"
#include "request_key.h"
#include "run_counts.h"
#include "trace.h"

namespace {

int query_retries; // consecutive re-sends of a query

// clang-format off
const outcome_codes query_codes[] = {
    {OUT_SUCCESS, {2000, 2010, 2011, 2023}},
    {OUT_ABEND,   {2001, 2012, 2013, 2024, 2025, 2027}},
    {OUT_RUNNING, {2002, 2009, 2015, 2022}},
    {OUT_WAITING, {2003, 2004, 2005, 2007, 2008, 2014, 2016, 2017, 2020, 2021, 2026, 2028, 2029}},
    {OUT_ERROR,   {1, 4, 6, 9999}},
    {OUT_CODE3,   {3}},
    {OUT_BUSY,    {9}},
};
// clang-format on
const outcome_table query_table = {query_codes, std::size(query_codes), OUT_OTHER_REPLY};

// Indexed by job_outcome. The state lines carry the queried id, "EXTRN" none. A query has no
// id, refusal or unknown-application outcome: those rows repeat the any-other row. OUT_BUSY
// and OUT_CODE3 are handled apart.
constexpr outcome_line SUCC = {LINE_STATE_ID, "SUCC"};
// clang-format off
constexpr outcome_action OTHER = {{L_REPLY, L_NONE}, {L_EXTRN, L_REPLY}, false, false, JOB_NOT_FINAL,   JOB_NOT_FINAL};
const outcome_action query_actions[] = {
    //                      follow mode           status mode           job_ended     result: follow, status
    /* OUT_OTHER_TEXT  */ OTHER,
    /* OUT_OTHER_REPLY */ OTHER,
    /* OUT_SUCCESS     */ {{L_SUCCESS, L_TEXT},  {SUCC, L_NONE},       true,  true,  JOB_DONE,        JOB_DONE},
    /* OUT_ID          */ OTHER,
    /* OUT_RUNNING     */ {{L_EXEC, L_TEXT},     {L_EXEC, L_TEXT},     false, false, JOB_NOT_FINAL,   JOB_NOT_FINAL},
    /* OUT_WAITING     */ {{L_WAIT, L_TEXT},     {L_WAIT, L_TEXT},     false, false, JOB_NOT_FINAL,   JOB_NOT_FINAL},
    /* OUT_ABEND       */ {{L_TEXT, L_NONE},     {L_TEXT, L_ABEND},    true,  false, JOB_FAILED,      JOB_DONE},
    /* OUT_REFUSED     */ OTHER,
    /* OUT_APP_UNKNOWN */ OTHER,
    /* OUT_ERROR       */ {{L_REPLY, L_NONE},    {L_EXTRN, L_REPLY},   true,  false, JOB_FAILED,      JOB_FAILED},
};
// clang-format on
static_assert(std::size(query_actions) == OUT_BUSY, "one action per outcome up to OUT_BUSY");

} // namespace

int query_job(method_options& mo, const char* job_id, report_mode mode)
{
    char buf[REPLY_BUFFER_SIZE];
    char text[REPLY_TEXT_SIZE] = ""; // filled by a busy answer before it is read
    int out = send_until_not_busy(mo, &query_retries, GIVE_UP_MESSAGE_THEN_STATE, mode, text, [&] {
        // A fresh request key for every query, busy re-sends included.
        char key[REQUEST_KEY_SIZE];
        build_request_key(key, mo, KEY_FULL);
        const request rq = {mo.task.c_str(), key, {{job_id, PART_KEY}}};
        int code = 0;
        text[0] = '\0';
        int rc = exchange(mo, rq, buf, sizeof buf, &code, text);
        return rc < 0 ? rc : (int)find_outcome(query_table, code, mo);
    });
    if (out < 0) return out;
    return act_on_outcome(query_actions[(job_outcome)out], mode, mo, text, buf, job_id);
}

int follow_job(method_options& mo, const char* job_id, bool pause_first)
{
    fixed_text<JOB_ID_MAX> id;
    id.assign(job_id);
    char key[REQUEST_KEY_SIZE]; // of "CV" and "QS" when the link is made again
    build_request_key(key, mo, KEY_FULL);
    mo.task.assign("QJ");

    // No limit on the number of queries: a job is followed until it reaches a final state.
    // A lost link is made again at most Reconnect times in all, each after the usual pause:
    // the job's state is wanted no sooner, and a restarting gateway task or a network blip gets
    // that long to recover. While a reconnect is left a link failure is kept back (the
    // reconnect's warning tells it); the last one's failure is written as without Reconnect.
    const int pause = mo.settings.row[OPT_CHECKINTERVAL].number; // milliseconds
    const int allowed = mo.settings.row[OPT_RECONNECT].number;
    int used = 0;
    hold_link_failures(allowed > 0);
    bool wait = pause_first;
    bool reconnect = false;
    int r;
    for (;;) {
        if (wait) {
            if (trace_on)
                trace_line("waiting %d.%03d s (CheckInterval) before the next query", pause / 1000,
                           pause % 1000);
            link_idle_ahead(*process_link(), (pause + 999) / 1000);
            sleep_milliseconds(pause);
            if (os_stop_requested()) {
                r = JOB_STOPPED;
                break;
            }
        }
        wait = true;
        r = reconnect ? reopen_gateway(mo, key) : JOB_DONE;
        if (r != JOB_DONE && os_stop_requested()) {
            r = JOB_STOPPED;
            break;
        }
        // A gateway that refuses ends the run as it does at the start: exit status 2.
        if (r == JOB_FAILED) {
            r = JOB_LINK_FAILED;
            break;
        }
        if (r == JOB_DONE) r = query_job(mo, id.c_str(), REPORT_FOLLOW);
        // A link failure that a stop request caused, or met, ends the follow: no reconnect.
        if (r == JOB_LINK_FAILED && os_stop_requested()) r = JOB_STOPPED;
        reconnect = r == JOB_LINK_FAILED && used < allowed && !request_refused();
        if (!reconnect && r != JOB_NOT_FINAL && r != JOB_ID_RECEIVED) break;
        if (reconnect) {
            ++used;
            ++counts_of_run().reconnects;
            warning_line(QZB_CATALOG, QZB_RECONNECTING,
                         {arg_str(id.c_str()), arg_strn(held_link_failure_text(), 120),
                          arg_int(used), arg_int(allowed)});
            if (trace_on)
                trace_line("link lost; reconnect %d of %d after the pause", used, allowed);
            link_close(process_link());
            hold_link_failures(used < allowed);
        }
    }
    hold_link_failures(false);
    return r;
}
