// Code-set names: normalizing them, the aliases file and the machine's setting.
#pragma once
#include <cstddef>

// The name normalized as cs_normalize_name does, but not replaced by its alias. True when it
// is the name of a built-in code set (UTF8, ASCII), which no alias or file replaces.
bool cs_plain_name(const char* name, char* out, size_t size);

// Replaces a normalized name by its alias when the aliases file lists it.
void cs_apply_alias(char* name, size_t size);

// The machine's code-set name as set: NLX_CODESET when set and not empty, else "OS".
const char* cs_machine_setting();
