// Environment variables of a test process: set for one scope, or for the rest of the run.
#pragma once
#include <string>

// Sets a variable (nullptr removes it; "" leaves it empty where the platform can).
void test_setenv(const char* name, const char* value);

// Sets (or with nullptr removes) a variable and puts back what was there at the end of the
// scope.
struct env_guard {
    std::string name, old;
    bool had;
    env_guard(const char* name, const char* value);
    ~env_guard();
    env_guard(const env_guard&) = delete;
    env_guard& operator=(const env_guard&) = delete;
};

// The whole environment, put back as it was at the end of the scope (for a test of what
// removes variables wholesale).
struct whole_env_guard {
    whole_env_guard();
    ~whole_env_guard();
    whole_env_guard(const whole_env_guard&) = delete;
    whole_env_guard& operator=(const whole_env_guard&) = delete;

  private:
    std::wstring saved; // "NAME=value" entries, each ended by a NUL (POSIX: a unit a byte)
};
