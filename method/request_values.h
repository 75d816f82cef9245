// The command-line values that go into requests, checked before anything is sent.
#pragma once

// 0 when every value that a request carries (the job argument, -c, -s, -j, -d) is free of
// control bytes and of the record terminator in force, and -c's first part names a file in
// the options folder; else -1 after one message line. Call after the command line is parsed,
// when -T has chosen the terminator.
int check_request_values(int argc, char* argv[]);

// Whether -c's first part (up to a comma) could name another folder than the options folder
// (or, on Windows, a drive or a stream): the options file is "<first part>_videvu.opts" beside
// the installation's fallback file.
bool leaves_folder(const char* value);
