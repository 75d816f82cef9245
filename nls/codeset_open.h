// Opening a converter by name: built-in names, then table files, then aliases.
#pragma once
#include "codeset.h"

// Opens the converter for a code-set name (not a path): a built-in name; else the table of
// the name normalized (cs_plain_name), when a file of that name is found; else the table its
// alias names. An alias of a name that is itself a table's is not followed.
cs_converter* cs_open_name(const char* name);
