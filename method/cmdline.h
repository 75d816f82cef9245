// The job manager's command line.
#pragma once
#include "method_options.h"

// The option letters in the getopt syntax, with a leading ':'.
extern const char* const COMMAND_LINE_LETTERS;

// Fills the record from the command line; the values that requests carry are kept whole too
// (method_options::given, job_argument) for check_request_values. 0 when the record is filled,
// -1 when the command line is rejected. Ends the process itself for -U, -v and -V.
int parse_command_line(int argc, char* argv[], method_options& mo);

// The same parse, quiet, of what chooses the options file: the program's path (argv[0]) and the
// options name (-c) as parse_command_line takes them. Nothing else of the command line is taken,
// nothing is written and nothing ends the process; false when the command line will be refused
// for its options (one unknown, or without its value) or a -c name leaves its folder.
bool peek_options_file_name(int argc, char* argv[], fixed_text<PATH_MAX_CHARS>& program,
                            fixed_text<NAME_PART_MAX>& name);

// --check as the first argument: the link is tried without a job (check_run.h).
bool is_check_request(int argc, char* const argv[]);

// The command line of --check: the run's options after it (-c, -n, -p, -s, -T count; the others
// are taken as a run takes them and not used), a job argument allowed and not used. 0, or -1
// after the parser's line when an option is refused.
int parse_check_line(int argc, char* argv[], method_options& mo);

// 0 when -n and -p name the gateway; else -1 after a message line naming the missing option
// (every task connects: without them the run would dial an empty host or port 0).
int check_gateway_named(const method_options& mo);
