// The run sequence: initialisation, command line and options file.
#pragma once
#include <string>

#include "method.h"

constexpr const char* DEFAULT_SCHEDULER = "CA7";
constexpr const char* METHOD_REVISION = "$Revision: 1.22.1.2.1.4 $";

// Fills the table with the six keys and their defaults and the end row.
void fill_option_table(option_table& table);

// 0 when the record is filled, -1 when the command line is rejected. Ends the process itself
// for -U, -v and -V.
int parse_command_line(int argc, char* argv[], method_options& mo);

// Reads the options file beside the program into the table and copies the table into mo.
// A number value that is not wholly a number keeps the default; it, an Encryption other than
// YES or NO and an unknown Scheduler each get a warning line on standard error.
void read_options_file(option_table& table, method_options& mo);

// The program whose options file is read: the path as given when it names a directory (a link
// may keep options of its own), else, for a program found through PATH, its own file.
const char* options_program(const char* given, const char* own_file);

// True when a DLN job text, in any case, names a job name ("JOBNAME") or an operation
// number ("OPNO"): the work is a DLN operation rather than an application.
bool names_operation(const std::string& job_text);

// Sets job_kind from scheduler and job_text.
void classify_job(method_options& mo);

// Steps of the run up to the options; 0, or -1 when the command line is rejected.
int method_init(int argc, char* argv[], option_table& table, method_options& mo, uint32_t kind,
                const char* scheduler);

// Minutes as text to seconds: truncated toward zero, saturated at the int range, never
// negative.
int minutes_to_seconds(const char* text);

// Builds the request key into buf (REQUEST_KEY_SIZE bytes): form 1 the full form, form 0
// job_id alone. At most REQUEST_KEY_SIZE - 1 characters are kept. Returns the length.
int build_request_key(char* buf, const method_options& mo, int form);
