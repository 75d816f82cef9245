// Reply codes of the job operations mapped to outcomes, and the lines an outcome writes.
// Each operation owns one table of codes and one table of outcome actions; this file holds
// the shapes they share and the two small functions that read them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "job_results.h"
#include "method_options.h"

// The lines an operation writes: follow mode, for a job followed to its end ("LJ", "MJ"), or
// status mode, for one report of its state ("GS").
enum report_mode : uint8_t { REPORT_FOLLOW, REPORT_STATUS };

enum job_outcome : uint8_t {
    OUT_OTHER_TEXT,  // a code without final meaning; the text is written
    OUT_OTHER_REPLY, // a code without final meaning; the whole reply is written
    OUT_SUCCESS,
    OUT_ID, // the job's id received
    OUT_RUNNING,
    OUT_WAITING,
    OUT_ABEND,
    OUT_REFUSED,
    OUT_APP_UNKNOWN, // application not defined in DLN
    OUT_ERROR,       // the gateway reported an error
    OUT_BUSY,        // the gateway asks to send the request again
    OUT_CODE3,       // busy when the scheduler is "CA7", else a gateway error
    OUTCOMES
};

// One outcome and the reply codes that give it; the list ends at the first 0.
constexpr int OUTCOME_CODES_MAX = 14;
struct outcome_codes {
    job_outcome outcome;
    int codes[OUTCOME_CODES_MAX];
};

// The codes one operation acts on, and the outcome of every code not listed.
struct outcome_table {
    const outcome_codes* rows;
    size_t count;
    job_outcome unlisted;
};

enum line_item : uint8_t {
    LINE_NONE,
    LINE_SUCCESS,     // "%JS " and the text
    LINE_TEXT,        // the reply text
    LINE_REPLY,       // the whole reply record
    LINE_UNKNOWN_APP, // "APPLICATION UNKNOWN TO DLN"
    LINE_STATE_ID,    // "%CJ " word and the id
    LINE_STATE_BLANK, // "%CJ " word and an empty id
};

struct outcome_line {
    line_item item;
    const char* word; // state word of LINE_STATE_*
};

// The lines of the outcome tables. "SUCC" carries the id in a query's lines, none in a
// launch's; "EXTRN" never carries one.
constexpr outcome_line L_NONE = {LINE_NONE, nullptr};
constexpr outcome_line L_TEXT = {LINE_TEXT, nullptr};
constexpr outcome_line L_REPLY = {LINE_REPLY, nullptr};
constexpr outcome_line L_SUCCESS = {LINE_SUCCESS, nullptr};
constexpr outcome_line L_UNKNOWN = {LINE_UNKNOWN_APP, nullptr};
constexpr outcome_line L_EXTRN = {LINE_STATE_BLANK, "EXTRN"};
constexpr outcome_line L_EXEC = {LINE_STATE_ID, "EXEC"};
constexpr outcome_line L_WAIT = {LINE_STATE_ID, "WAIT"};
constexpr outcome_line L_ABEND = {LINE_STATE_ID, "ABEND"};

// What an outcome does in follow mode and in status mode.
struct outcome_action {
    outcome_line follow[2];
    outcome_line status[2];
    bool ended_follow; // sets job_ended in follow mode
    bool ended_status; // sets job_ended in status mode
    int result_follow; // a JOB_* result
    int result_status; // a JOB_* result
};

// The outcome of a reply code; OUT_CODE3 is resolved against the scheduler.
job_outcome find_outcome(const outcome_table& table, int code, const method_options& mo);

// Writes the lines of one mode of an action and sets job_ended; returns the result.
int act_on_outcome(const outcome_action& action, report_mode mode, method_options& mo,
                   const char* text, const char* reply, const char* id);
