/*
 * Sets or removes a variable of the test process through the POSIX calls, overwriting any value it
 * had.
 */
#include <cstdlib>

#include "codeset_testenv.h"

void test_setenv(const char* name, const char* value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}
