// The environment variables the method reads: the guide's table, and the only ones a run keeps
// (main removes every other first thing, see os_secure_process).
#pragma once
#include <cstddef>

#include "oslayer.h"

extern const os_env_keep METHOD_ENVIRONMENT[];
extern const size_t METHOD_ENVIRONMENT_COUNT;
