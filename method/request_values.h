// The command-line values that go into requests, checked before anything is sent.
#pragma once
#include "method_options.h"

// 0 when every value that a request carries (each -c, -s, -j and -d given, then the job
// argument, each whole) is free of control bytes and of the record terminator in force, and
// each -c's first part names a file in the options folder; else -1 after one message line, for
// the first value refused. Call after parse_command_line, when -T has chosen the terminator.
int check_request_values(const method_options& mo);

// Whether -c's first part (up to a comma) could name another folder than the options folder
// (or, on Windows, a drive or a stream): the options file is "<first part>_videvu.opts" beside
// the installation's fallback file.
bool leaves_folder(const char* value);
