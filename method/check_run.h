// videvu --check: everything a run does but the job. The options file chosen and every value in
// force with where it came from, then the connection as a run makes it (TLS included), "CV" and
// "QS"; nothing is launched or queried. Lines for a person, on standard output; the warnings a
// run would give go where a run writes them (standard error).
#pragma once

// Runs the check for the command line (--check first); returns the exit status: 0 when every
// step passed, else the status of the first step that failed, which its line names.
int run_check(int argc, char* argv[]);
