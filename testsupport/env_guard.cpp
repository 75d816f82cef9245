#include "env_guard.h"

#include <cstdlib>

void test_setenv(const char* name, const char* value)
{
#ifdef _WIN32
    // Windows keeps no empty variables: "" removes the variable as nullptr does.
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

env_guard::env_guard(const char* n, const char* value) : name(n)
{
    const char* v = std::getenv(n);
    had = v != nullptr;
    if (had) old = v;
    test_setenv(n, value);
}

env_guard::~env_guard() { test_setenv(name.c_str(), had ? old.c_str() : nullptr); }
