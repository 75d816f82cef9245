// Opening the conversation with the gateway.
#pragma once
#include "job_results.h"
#include "method_options.h"

// JOB_DONE ready, JOB_FAILED refused or failed to open, JOB_LINK_FAILED the link failed during
// "QS".
int open_gateway(method_options& mo, const char* key);
// The same again for a followed job whose link was lost, without the version report. JOB_DONE
// ready, JOB_LINK_FAILED no connection, no opening block or a link failure during "QS",
// JOB_FAILED refused.
int reopen_gateway(method_options& mo, const char* key);
// The two halves of the opening's connection, apart for --check: the TCP connect; then what
// Encryption asks for on it, the opening block (YES) or the TLS handshake (TLS). Each 0, or
// JOB_FAILED after reporting (a failed start closes the link).
int connect_tcp(method_options& mo);
int start_session(method_options& mo);
// "CV": JOB_DONE with gateway_version set, JOB_FAILED, or JOB_LINK_FAILED.
int check_gateway_version(method_options& mo, const char* key);
int query_gateway_status(method_options& mo, const char* key);
