/*
 * Sets and restores environment variables for tests. env_guard records one variable's earlier
 * value and restores or removes it on destruction. whole_env_guard snapshots every entry, and on
 * destruction empties the environment and re-adds the snapshot.
 */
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

// A variable that was absent is removed again, rather than set to the empty old string.
env_guard::~env_guard() { test_setenv(name.c_str(), had ? old.c_str() : nullptr); }

#ifdef _WIN32
#include <windows.h>

namespace {
void each_entry(const std::wstring& block, void (*f)(const std::wstring& entry))
{
    for (size_t at = 0; at < block.size();) {
        size_t end = block.find(L'\0', at);
        std::wstring entry = block.substr(at, end - at);
        if (!entry.empty() && entry[0] != L'=') f(entry); // '=': the system's drive folders
        at = end + 1;
    }
}

std::wstring current_block()
{
    std::wstring out;
    wchar_t* b = GetEnvironmentStringsW();
    // The block is a run of NUL-ended strings closed by an empty one; each is copied with its NUL
    // so that each_entry can split them again.
    for (const wchar_t* e = b; e && *e; e += wcslen(e) + 1) out.append(e).push_back(L'\0');
    if (b) FreeEnvironmentStringsW(b);
    return out;
}
} // namespace

whole_env_guard::whole_env_guard() : saved(current_block()) {}

whole_env_guard::~whole_env_guard()
{
    // Each current variable is removed from the C runtime's table ("NAME=" removes it) and from
    // the process block, so variables the test added are gone too.
    each_entry(current_block(), [](const std::wstring& e) {
        std::wstring name = e.substr(0, e.find(L'='));
        _wputenv((name + L"=").c_str());
        SetEnvironmentVariableW(name.c_str(), nullptr);
    });
    each_entry(saved, [](const std::wstring& e) {
        _wputenv(e.c_str());
        size_t eq = e.find(L'=');
        SetEnvironmentVariableW(e.substr(0, eq).c_str(), e.c_str() + eq + 1);
    });
}
#else
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

whole_env_guard::whole_env_guard()
{
    // Kept as bytes in the wide string's code units: POSIX names and values are bytes.
    for (char** e = environ; e && *e; ++e) {
        for (const char* c = *e; *c; ++c) saved.push_back((wchar_t)(unsigned char)*c);
        saved.push_back(L'\0');
    }
}

whole_env_guard::~whole_env_guard()
{
    clearenv();
    for (size_t at = 0; at < saved.size();) {
        size_t end = saved.find(L'\0', at);
        std::string entry;
        for (size_t i = at; i < end; ++i) entry.push_back((char)saved[i]);
        size_t eq = entry.find('=');
        // Entries without '=' or with an empty name are skipped, since setenv cannot take them.
        if (eq != std::string::npos && eq > 0)
            setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 0);
        at = end + 1;
    }
}
#endif
