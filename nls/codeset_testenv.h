// Test helpers for the code-set tests: environment variables, scratch files, the built tables.
#pragma once
#include <string>

// Sets (value non-null) or removes an environment variable of the test process.
void test_setenv(const char* name, const char* value);

// Sets a variable for the life of the object, then puts back what was there.
struct scoped_env {
    std::string name, old;
    bool had;
    scoped_env(const char* n, const char* value);
    ~scoped_env();
};

// The folder of the tables that the build wrote (VIDEVU_UCV_DIR).
std::string ucv_dir();

// A fresh empty folder for one test.
std::string fresh_dir(const std::string& name);

void put_file(const std::string& path, const std::string& content);
std::string get_file(const std::string& path);
