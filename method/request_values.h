// The command-line values that go into requests, checked before anything is sent.
#pragma once

// 0 when every value that a request carries (the job argument, -c, -s, -j, -d) is free of
// control bytes and of the record terminator in force, and -c's first part names a file in
// the options folder; else -1 after one message line. Call after the command line is parsed,
// when -T has chosen the terminator.
int check_request_values(int argc, char* argv[]);
