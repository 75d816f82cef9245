// The options file beside the program.
#pragma once
#include "method.h"

// Reads the options file beside the program into the table and copies the table into mo.
// A number value that is not wholly a number keeps the default; it, an Encryption other than
// YES or NO and an unknown Scheduler each get a warning line on standard error.
void read_options_file(option_table& table, method_options& mo);

// The program whose options file is read: the path as given when it names a directory (a link
// may keep options of its own), else, for a program found through PATH, its own file.
const char* options_program(const char* given, const char* own_file);
