// Launching work on the mainframe: RQK or CA7 jobs ("CJ"), DLN applications ("CA") and DLN
// operations ("CO"). One exchange each; only "CJ" sends again while the gateway is busy.
#include "launch.h"

#include <cstdio>
#include <iterator>
#include <memory>

#include "busy_resend.h"
#include "exchange.h"
#include "job_outcome.h"
#include "oslayer.h"

namespace {

int launch_retries; // consecutive re-sends of a launch

// clang-format off
const outcome_codes job_codes[] = {
    {OUT_SUCCESS,     {2000, 2010}},
    {OUT_ID,          {5}},
    {OUT_RUNNING,     {2002, 2009}},
    {OUT_WAITING,     {2003, 2005, 2007, 2008}},
    {OUT_ABEND,       {2001, 2004}},
    {OUT_REFUSED,     {2006}},
    {OUT_ERROR,       {4, 6, 9999}},
    {OUT_CODE3,       {3}},
    {OUT_BUSY,        {9}},
};

const outcome_codes application_codes[] = {
    {OUT_SUCCESS,     {2011}},
    {OUT_ID,          {5}},
    {OUT_RUNNING,     {2015}},
    {OUT_WAITING,     {2005, 2014, 2016, 2017}},
    {OUT_ABEND,       {2012, 2013}},
    {OUT_REFUSED,     {2031}},
    {OUT_APP_UNKNOWN, {2030}},
    {OUT_ERROR,       {3, 4, 9999}},
};

const outcome_codes operation_codes[] = {
    {OUT_SUCCESS,     {2023}},
    {OUT_ID,          {5}},
    {OUT_RUNNING,     {2022}},
    {OUT_WAITING,     {2020, 2021, 2026, 2028, 2029}},
    {OUT_ABEND,       {2024, 2025, 2027}},
    {OUT_REFUSED,     {2031}},
    {OUT_APP_UNKNOWN, {2030}},
    {OUT_ERROR,       {3, 4, 9999}},
};
// clang-format on

const outcome_table job_table = {job_codes, std::size(job_codes), OUT_OTHER_TEXT};
const outcome_table application_table = {application_codes, std::size(application_codes),
                                         OUT_OTHER_REPLY};
const outcome_table operation_table = {operation_codes, std::size(operation_codes),
                                       OUT_OTHER_REPLY};

// Indexed by job_outcome. The id of a launch's state lines is the request key (or the job's
// id); "SUCC" and "EXTRN" carry none. OUT_BUSY and OUT_CODE3 are handled apart.
constexpr outcome_line SUCC = {LINE_STATE_BLANK, "SUCC"};
// clang-format off
const outcome_action launch_actions[] = {
    //                      follow mode             status mode             job_ended     result: follow, status
    /* OUT_OTHER_TEXT  */ {{L_TEXT, L_NONE},       {L_EXTRN, L_TEXT},      false, false, JOB_NOT_FINAL,   JOB_NOT_FINAL},
    /* OUT_OTHER_REPLY */ {{L_REPLY, L_NONE},      {L_EXTRN, L_REPLY},     false, false, JOB_NOT_FINAL,   JOB_NOT_FINAL},
    /* OUT_SUCCESS     */ {{L_SUCCESS, L_TEXT},    {SUCC, L_NONE},         true,  true,  JOB_DONE,        JOB_DONE},
    /* OUT_ID          */ {{L_NONE, L_NONE},       {L_NONE, L_NONE},       false, false, JOB_ID_RECEIVED, JOB_ID_RECEIVED},
    /* OUT_RUNNING     */ {{L_EXEC, L_TEXT},       {L_EXEC, L_TEXT},       false, false, JOB_NOT_FINAL,   JOB_NOT_FINAL},
    /* OUT_WAITING     */ {{L_WAIT, L_TEXT},       {L_WAIT, L_TEXT},       false, false, JOB_NOT_FINAL,   JOB_NOT_FINAL},
    /* OUT_ABEND       */ {{L_TEXT, L_NONE},       {L_ABEND, L_TEXT},      true,  false, JOB_FAILED,      JOB_FAILED},
    /* OUT_REFUSED     */ {{L_TEXT, L_NONE},       {L_EXTRN, L_TEXT},      false, false, JOB_FAILED,      JOB_FAILED},
    /* OUT_APP_UNKNOWN */ {{L_UNKNOWN, L_NONE},    {L_EXTRN, L_UNKNOWN},   false, false, JOB_APP_UNKNOWN, JOB_APP_UNKNOWN},
    /* OUT_ERROR       */ {{L_REPLY, L_NONE},      {L_EXTRN, L_REPLY},     false, false, JOB_FAILED,      JOB_FAILED},
};
// clang-format on
static_assert(std::size(launch_actions) == OUT_BUSY, "one action per outcome up to OUT_BUSY");

// The job's id replaces the request key, without the terminator that ends the reply text.
void take_job_id(char* key, const char* text)
{
    copy_text(key, JOB_ID_MAX + 1, text, reply_text_length(text));
}

// One launch exchange and its outcome. A busy answer (only "CJ" has one) is sent again.
int launch(method_options& mo, char* key, report_mode mode, const outcome_table& table)
{
    std::unique_ptr<char[]> buf;
    char text[REPLY_TEXT_SIZE] = ""; // filled by a busy answer before it is read
    int out = send_until_not_busy(mo, &launch_retries, GIVE_UP_STATE_THEN_MESSAGE, mode, text, [&] {
        size_t size;
        buf.reset(); // one buffer at a time: the job text may be large
        buf = job_text_buffer(mo, &size);
        if (!buf) return JOB_NO_MEMORY;
        const request rq = {
            mo.task.c_str(),
            key,
            {{mo.scheduler.c_str(), PART_SCHEDULER}, {mo.job_text.c_str(), PART_JOB_TEXT}}};
        int code = 0;
        text[0] = '\0';
        // A stop request waits for the answer (within BlockTime): it may carry the job's id.
        os_hold_stop(true);
        int rc = exchange(mo, rq, buf.get(), static_cast<int>(size), &code, text);
        os_hold_stop(false);
        return rc < 0 ? rc : (int)find_outcome(table, code, mo);
    });
    if (out < 0) return out;
    if (out == OUT_ID) take_job_id(key, text);
    return act_on_outcome(launch_actions[(job_outcome)out], mode, mo, text, buf.get(), key);
}

} // namespace

int launch_job(method_options& mo, char* key, report_mode mode)
{
    return launch(mo, key, mode, job_table);
}

int launch_application(method_options& mo, char* key, report_mode mode)
{
    return launch(mo, key, mode, application_table);
}

int launch_operation(method_options& mo, char* key, report_mode mode)
{
    return launch(mo, key, mode, operation_table);
}
