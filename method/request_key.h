// The request key: the text that names a request to the gateway, which the reply must repeat.
#pragma once
#include <cstddef>
#include <cstdint>

struct method_options;

// At most 67 characters.
constexpr int REQUEST_KEY_SIZE = 68;

enum key_form {
    KEY_FULL,   // options name, key name, station, job name, job number and key number
    KEY_JOB_ID, // the job's id alone: a job launched earlier
};

// The parts of a full key, in their order in it.
enum key_part : uint8_t {
    KEY_OPTIONS_NAME, // -c, first name
    KEY_KEY_NAME,     // -c, second name
    KEY_STATION,      // -s
    KEY_JOB_NAME,     // -j, the name
    KEY_JOB_NUMBER,   // -j, the number (the process id when none was given)
    KEY_KEY_NUMBER,   // -d, second number
    KEY_PART_COUNT,
};

// Builds the request key into buf (REQUEST_KEY_SIZE bytes). At most REQUEST_KEY_SIZE - 1
// bytes are kept, cut at a character of the run's code set. Returns the length.
int build_request_key(char* buf, const method_options& mo, key_form form);

// The part of mo's full key that holds byte `at` of key; KEY_PART_COUNT when key is not that
// key (it is a job's id).
key_part key_part_at(const method_options& mo, const char* key, size_t at);
