// The settings record: what the command line and the options file set for the run. Every
// operation of the method works on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fixed_text.h"
#include "job_kinds.h"
#include "option_rows.h"

constexpr std::size_t JOB_ID_MAX = 64; // a job's id at the gateway, characters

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

// A value of -c, -s, -j or -d whole, as the command line gave it: the fields taken from it are
// cut to width, but every byte of it is checked before a request is sent (request_values.h).
struct given_value {
    char letter;
    std::string text;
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
    // What requests carry, as given: every -c, -s, -j and -d in the order of the command line
    // (a value given again was still given), and the whole job argument.
    std::vector<given_value> given;
    std::string job_argument;
};
