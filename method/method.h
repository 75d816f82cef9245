// The method's settings record, its option table, and the constants every part of the method
// shares: job-kind bits, the method's message numbers and the results of the job operations.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "fixed_text.h"

// job_kind bits
constexpr uint32_t JOBKIND_CHECKFILE = 0x02; // the check-file task is allowed
constexpr uint32_t JOBKIND_PLAIN = 0x04;     // a plain job (RQK or CA7)
constexpr uint32_t JOBKIND_DLN_APP = 0x20;   // a DLN application
constexpr uint32_t JOBKIND_DLN_OP = 0x40;    // a DLN operation by job name or operation number
constexpr uint32_t JOBKIND_INITIAL = JOBKIND_CHECKFILE | JOBKIND_PLAIN; // before classify_job

// Rows of the option table.
enum option_row {
    OPT_CHECKINTERVAL,
    OPT_SCHEDULER,
    OPT_ENCRYPTION,
    OPT_BLOCKTIME,
    OPT_RETRYCOUNT,
    OPT_SPANINTERVAL,
    OPT_END,
    OPTION_ROWS
};

constexpr int OPTION_VALUE_MAX = 1024;
constexpr std::size_t JOB_ID_MAX = 64; // a job's id at the gateway, characters

struct option_entry {
    const char* key = nullptr; // option name; null in the end row
    fixed_text<OPTION_VALUE_MAX> value;
};

using option_table = option_entry[OPTION_ROWS];

struct method_options {
    uint32_t job_kind = JOBKIND_INITIAL;
    fixed_text<1023> program_path;
    fixed_text<255> scheduler;
    option_table options;
    fixed_text<3> task;
    fixed_text<16> c_part1;
    fixed_text<16> c_part2;
    fixed_text<16> c_part3;
    fixed_text<52> gateway_host;
    int32_t gateway_port = 0;
    int16_t r_part1 = 0;
    int16_t r_part2 = 0;
    fixed_text<17> s_name;
    int32_t d_part1 = 0;
    int32_t d_part2 = 0;
    fixed_text<47> l_name;
    fixed_text<1023> o_path;
    fixed_text<41> j_name;
    int32_t j_number = 0;
    fixed_text<255> q_text;
    std::string job_text; // unbounded
    fixed_text<JOB_ID_MAX> job_id;
    int16_t w_value = 0;
    uint8_t job_ended = 0;
    fixed_text<15> gateway_version;
};

// The method's own messages: catalog 9100 (catalog "qzb", set 100).
constexpr int QZB_CATALOG = 9100;
enum qzb_message {
    QZB_CONNECT_FAILED = 1,
    QZB_RECV_FAILED = 4,
    QZB_SEND_FAILED = 5,
    QZB_VALUE_MISSING = 7,
    QZB_UNKNOWN_OPTION = 8,
    QZB_UNKNOWN_TASK = 13,
    QZB_USAGE = 14,
    QZB_KEY_MISMATCH = 15,
    QZB_NO_CODE = 16,
    QZB_RETRIES_USED = 17,
    QZB_NO_JOB_ID = 18,
    QZB_NO_KEY = 20,
    QZB_BAD_PREFIX = 21,
    QZB_BAD_PORT = 22,
    QZB_OPTION_NOT_NUMBER = 23,
    QZB_OPTION_ENCRYPTION = 24,
    QZB_OPTION_SCHEDULER = 25,
    QZB_TRACE_UNOPENED = 30,
};

// Results of the job operations and of the dispatcher.
constexpr int JOB_DONE = 0;
constexpr int JOB_NOT_FINAL = 1;
constexpr int JOB_ID_RECEIVED = 2;
constexpr int JOB_APP_UNKNOWN = 3;
constexpr int TASK_UNSUPPORTED = 5;
constexpr int JOB_FAILED = -1;
constexpr int JOB_LINK_FAILED = -2;
constexpr int JOB_NO_MEMORY = -3;

// The request key: at most 67 characters.
constexpr int REQUEST_KEY_SIZE = 68;
