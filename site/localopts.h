// The installation's local options file, "localopts".
#pragma once
#include <cstddef>
#include <cstdio>

// Looks up key in the open options file (keys compared in lower case, "#" and "*" lines
// skipped, lines read 255 characters at a time) and copies its value, case kept, into value.
// Returns 1 when a line assigns the key, 0 otherwise (value then empty).
int localopts_get(std::FILE* f, const char* key, char* value, size_t size);

// Fills value with the "dateformat" value of the installation's localopts, or "1" when the
// file has no such key or an empty one. Returns -1 when the file cannot be opened (value is
// then "1" as well), else 0.
int localopts_dateformat(char* value, size_t size);
