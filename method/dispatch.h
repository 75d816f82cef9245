// The task dispatcher.
#pragma once
#include "method_options.h"

// Runs the task; returns the exit status (the task result with its sign reversed).
int dispatch_task(method_options& mo, char* key);
