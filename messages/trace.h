// The run trace: a readable record of one run, appended to the file that VIDEVU_TRACE names,
// for the administrator who must find out afterwards what was said to the gateway. Off unless
// asked for; every hook tests the one flag first, so an untraced run pays one load and branch.
#pragma once
#include <cstddef>

extern bool trace_on;

// Opens the file that VIDEVU_TRACE names ("%p" stands for the process id) and writes the
// run's first lines: time, process id, command line. 0 when tracing or not asked for; -1 when
// the file cannot be opened, with the file's name and the reason in name and why (the caller
// warns; the run goes on untraced). folder: nullptr for a run that is not privileged; else the
// site's trace folder ("" for none: no trace, and -1 with why empty), the only place the file
// may lie in (os_append_open_in).
int trace_start(int argc, char* const argv[], const char* folder, char* name, size_t name_size,
                char* why, size_t why_size);

// One line: the process id, the milliseconds since the start, then the formatted text.
void trace_line(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// A record exchanged with the gateway, as plain text, a record terminator at its end left out.
// Here and in trace_line, bytes below 0x20 and 0x7F are written as escapes ("\n", "\x1B").
void trace_record(const char* what, const char* data, size_t len, char terminator);

// What the program adds to the run's summary (its counts), written into out of size bytes.
using trace_summary_fn = void (*)(char* out, size_t size);
void trace_set_summary(trace_summary_fn fn);

// Writes the run's summary as its last line (the time since the start, what the summary
// function adds, the exit status) and closes the file; returns status.
int trace_exit(int status);
