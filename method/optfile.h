// The options file beside the program.
#pragma once
#include "method.h"

// Reads the options file beside the program into the table and copies the table into mo.
void read_options_file(option_table& table, method_options& mo);
