// The one writer of lines for the job manager. Every line goes to standard output, is cut at
// its first newline, shows every other control character as an escape (visible_text.h), is
// ended with one newline and is flushed at once (a group of lines together, see job_lines_hold).
#pragma once
#include <string>

void job_line_plain(const char* text);                 // text
void job_line_message(const char* text);               // "%" text
void job_line_success(const char* text);               // "%JS " text
void job_line_state(const char* word, const char* id); // "%CJ " word " " id
void job_line_unsupported();                           // "%UT"

// Lines written between these two go out in one write at the release: lines that belong
// together (the version lines, a job's state and the reply that says it) reach the job manager
// at one moment. Nothing that waits may come between them.
void job_lines_hold();
void job_lines_release();

// --check: lines for a person, without the "%" that marks a line for the job manager.
void job_line_for_person(bool on);

// Tests: while a sink is set, lines are appended to it (each with its newline) instead of
// being written to standard output. Pass nullptr to write to standard output again.
void job_line_capture(std::string* sink);
