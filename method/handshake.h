// Opening the conversation with the gateway.
#pragma once
#include "method.h"

// 0 ready, -1 refused or failed to open, -2 the link failed during "QS".
int open_gateway(method_options& mo, const char* key);
int check_gateway_version(method_options& mo, const char* key);
int query_gateway_status(method_options& mo, const char* key);
