/*
 * Sets a variable through _putenv_s, where an empty value removes it.
 */
#include <cstdlib>

#include "codeset_testenv.h"

void test_setenv(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }
