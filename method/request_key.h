// The request key: the text that names a request to the gateway, which the reply must repeat.
#pragma once

struct method_options;

// At most 67 characters.
constexpr int REQUEST_KEY_SIZE = 68;

enum key_form {
    KEY_FULL,   // options name, key name, station, job name, job number and key number
    KEY_JOB_ID, // the job's id alone: a job launched earlier
};

// Builds the request key into buf (REQUEST_KEY_SIZE bytes). At most REQUEST_KEY_SIZE - 1
// characters are kept. Returns the length.
int build_request_key(char* buf, const method_options& mo, key_form form);
