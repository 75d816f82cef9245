// Reading the outcome tables of the job operations.
#include "job_outcome.h"

#include "job_line.h"

namespace {
// Code 3 means busy to a gateway that serves CA7 and an error to any other.
job_outcome resolve(job_outcome out, const method_options& mo)
{
    if (out != OUT_CODE3) return out;
    return mo.scheduler.equals("CA7") ? OUT_BUSY : OUT_ERROR;
}

void write_item(const outcome_line& line, const char* text, const char* reply, const char* id)
{
    switch (line.item) {
    case LINE_NONE: break;
    case LINE_SUCCESS: job_line_success(text); break;
    case LINE_TEXT: job_line_plain(text); break;
    case LINE_REPLY: job_line_plain(reply); break;
    case LINE_UNKNOWN_APP: job_line_plain("APPLICATION UNKNOWN TO DLN"); break;
    case LINE_STATE_ID: job_line_state(line.word, id); break;
    case LINE_STATE_BLANK: job_line_state(line.word, ""); break;
    }
}
} // namespace

job_outcome find_outcome(const outcome_table& table, int code, const method_options& mo)
{
    for (size_t i = 0; i < table.count; ++i) {
        // A code list ends at its first 0, so code 0 never matches a row and takes table.unlisted
        // instead.
        for (int c : table.rows[i].codes) {
            if (c == 0) break;
            if (c == code) return resolve(table.rows[i].outcome, mo);
        }
    }
    // An unlisted code also goes through resolve, so code 3 as the unlisted outcome still depends
    // on the scheduler.
    return resolve(table.unlisted, mo);
}

int act_on_outcome(const outcome_action& action, report_mode mode, method_options& mo,
                   const char* text, const char* reply, const char* id)
{
    bool status = mode == REPORT_STATUS;
    // REPORT_STATUS selects the status lines; any other mode selects the follow lines.
    const outcome_line* lines = status ? action.status : action.follow;
    // Holding the lines makes a state line and its text reach the job manager in one write.
    job_lines_hold();
    for (int i = 0; i < 2; ++i) write_item(lines[i], text, reply, id);
    job_lines_release();
    // This only ever sets job_ended; it is never cleared here.
    if (status ? action.ended_status : action.ended_follow) mo.job_ended = 1;
    return status ? action.result_status : action.result_follow;
}
