// The method's settings record, the rows of its option table, and the constants every part of
// the method shares: job-kind bits, message numbers and the results of the job operations.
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

// Rows of the option table (option_table in optfile.h), in the order the trace shows them.
enum option_row {
    OPT_CHECKINTERVAL, // minutes between two status queries
    OPT_SCHEDULER,     // the scheduler that runs the jobs
    OPT_ENCRYPTION,    // whether the records are enciphered (YES) or inside TLS (TLS)
    OPT_BLOCKTIME,     // minutes to wait for a gateway reply
    OPT_RETRYCOUNT,    // re-sends while the gateway is busy
    OPT_SPANINTERVAL,  // accepted and shown; the method makes no use of it
    OPT_BUSYPAUSE,     // seconds between two re-sends to a busy gateway
    OPT_CONNECTTIME,   // seconds for one connect attempt; 0: the system's own limit
    OPT_KEEPALIVE,     // whether an idle connection sends keep-alive probes
    OPT_RECONNECT,     // connects again allowed while one job is followed
    OPT_TLSCAFILE,     // Encryption = TLS: the CA that must sign the gateway's certificate
    OPT_TLSSERVERNAME, // the name the gateway's certificate must carry; "": the -n host
    OPT_TLSCERTFILE,   // a client certificate for gateways that ask for one
    OPT_TLSKEYFILE,    // its private key; "": in the certificate's file
    OPTION_ROWS
};

constexpr int OPTION_VALUE_MAX = 1024;
constexpr std::size_t JOB_ID_MAX = 64; // a job's id at the gateway, characters

// One option as the run uses it.
struct option_setting {
    fixed_text<OPTION_VALUE_MAX> text; // in force: the default, or the file's value upper-cased
    int number = 0;                    // the text in the row's unit: seconds, a count; 0 a word
};

// The run's settings, read once from the options file (read_options_file).
struct run_settings {
    option_setting row[OPTION_ROWS];
};

// Widths of the command-line values, characters: the job manager's field widths. Longer values
// are cut to width.
constexpr std::size_t NAME_PART_MAX = 16;    // each comma-separated part of -c
constexpr std::size_t STATION_MAX = 17;      // -s
constexpr std::size_t JOB_NAME_MAX = 41;     // -j, before the comma
constexpr std::size_t HOST_MAX = 52;         // -n
constexpr std::size_t LIST_NAME_MAX = 47;    // -l
constexpr std::size_t PATH_MAX_CHARS = 1023; // -o and the program's path
constexpr std::size_t TEXT_MAX = 255;        // -q and the scheduler

// Values the method accepts and keeps without using them, named by their option letters.
struct kept_values {
    fixed_text<NAME_PART_MAX> c3; // -c, third part
    int16_t r1 = 0;               // -r, first number
    int16_t r2 = 0;               // -r, second number
    int32_t d1 = 0;               // -d, first number
    fixed_text<LIST_NAME_MAX> l;  // -l
    fixed_text<PATH_MAX_CHARS> o; // -o
    fixed_text<TEXT_MAX> q;       // -q
    int16_t w = 0;                // -w
};

struct method_options {
    uint32_t job_kind = JOBKIND_INITIAL;
    fixed_text<PATH_MAX_CHARS> program_path;
    fixed_text<TEXT_MAX> scheduler;
    run_settings settings;
    fixed_text<3> task;
    // -c: the first part names the options file; the first two start the request key.
    fixed_text<NAME_PART_MAX> options_name;
    fixed_text<NAME_PART_MAX> key_name;
    fixed_text<HOST_MAX> gateway_host;
    int32_t gateway_port = 0;
    fixed_text<STATION_MAX> station;   // -s
    int32_t key_number = 0;            // -d, second number: ends the key
    fixed_text<JOB_NAME_MAX> job_name; // -j, before the comma
    int32_t job_number = 0;            // -j, after the comma; the process id when none is given
    std::string job_text;              // unbounded
    fixed_text<JOB_ID_MAX> job_id;
    uint8_t job_ended = 0;
    fixed_text<15> gateway_version;
    kept_values kept;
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
    QZB_GATEWAY_UNNAMED = 26,
    QZB_BAD_TERMINATOR = 27,
    QZB_OPTION_KEEPALIVE = 28,
    QZB_TRACE_UNOPENED = 30,
    QZB_OPTION_TOO_SMALL = 31,
    QZB_OPTION_TOO_LARGE = 32,
    QZB_OPTION_EMPTY = 33,
    QZB_OPTION_UNKNOWN_KEY = 34,
    QZB_OPTION_NO_EQUALS = 35,
    QZB_OPTIONS_UNREADABLE = 36,
    QZB_UNSAFE_VALUE = 40,
    QZB_UNSAFE_JOB_ARGUMENT = 41,
    QZB_OPTIONS_NAME_PATH = 42,
    QZB_UNTRUSTED_FILE = 43,
    QZB_RECONNECTING = 45,
    QZB_TLS_FAILED = 50,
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
