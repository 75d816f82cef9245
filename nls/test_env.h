// Test helpers: environment variables set for one scope, scratch files.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline void test_setenv(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Sets (or with nullptr removes) a variable and restores it at the end of the scope.
struct env_guard {
    std::string name, old;
    bool had;
    env_guard(const char* n, const char* value) : name(n)
    {
        const char* v = std::getenv(n);
        had = v != nullptr;
        if (had) old = v;
        test_setenv(n, value);
    }
    ~env_guard() { test_setenv(name.c_str(), had ? old.c_str() : nullptr); }
};

// A fresh directory below the test's working directory.
inline std::string test_dir(const std::string& name)
{
    std::filesystem::path p = std::filesystem::path("test_files") / name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.generic_string();
}

inline void test_write(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
