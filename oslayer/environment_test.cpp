#include "oslayer.h"

#include <cstdlib>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "env_guard.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

TEST(Environment, TzRuleFormNamesNoFile)
{
    struct row {
        const char* value;
        bool rule;
    } rows[] = {
        {"EST5EDT", true},
        {"UTC0", true},
        {"CET-1CEST,M3.5.0,M10.5.0/3", true},
        {"<+0530>-5:30", true},
        {"NZST-12NZDT-13,M9.5.0/2:00:00,M4.1.0/3", true},
        {"EST+5EDT,J60/2,300/-1:30", true},
        {"AAA-23:59:59", true},
        {":Europe/Paris", false}, // the file forms
        {"/etc/passwd", false},
        {"Europe/Paris", false},
        {"../../tmp/x", false},
        {"EST5/../../tmp/x", false},
        {"EST5EDT,M3.2.0/../../x,M11.1.0", false},
        {"UTC", false}, // a name without its offset is a file name
        {"ES5", false},
        {"EST", false},
        {"EST5EDT,M3.2.0", false}, // a start without its end
        {"EST123", false},
        {"<AB>5", false},
        {"<EST5", false},
        {"", false},
        {"EST5 ", false},
    };
    for (const auto& r : rows) EXPECT_EQ(os_tz_rule_form(r.value), r.rule) << r.value;
}

const os_env_keep TABLE[] = {{"LANG", OS_ENV_ANY}, {"TZ", OS_ENV_TZ_RULE}};

TEST(Environment, OnlyTheTableIsKept)
{
    struct row {
        const char* name;
        const char* value;
        bool privileged, kept;
    } rows[] = {
        {"LANG", "fr_FR.UTF-8", true, true},
        {"LANGUAGE", "fr", false, false},
        {"LAN", "fr", false, false},
        {"SSL_CERT_FILE", "/home/u/ca.pem", false, false},
        {"TZ", "CET-1CEST,M3.5.0,M10.5.0/3", true, true},
        {"TZ", ":/home/u/zone", false, true}, // the account's own business
        {"TZ", ":/home/u/zone", true, false},
        {"TZ", "Europe/Paris", true, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(os_env_kept(TABLE, std::size(TABLE), r.name, r.value, r.privileged), r.kept)
            << r.name << "=" << r.value << (r.privileged ? " privileged" : "");
}

// The process's own environment: what the table does not name is gone, what it names stays,
// a name given in another case counts as the same only where the system says so.
TEST(Environment, SecuringTheProcessRemovesTheRest)
{
    whole_env_guard whole;
    test_setenv("LANG", "C.UTF-8");
    test_setenv("SSL_CERT_FILE", "/home/u/ca.pem");
    test_setenv("OPENSSL_CONF", "/home/u/openssl.cnf");
    test_setenv("VIDEVU_UNDOCUMENTED", "1");
#ifdef _WIN32
    test_setenv("SystemRoot", "C:\\Users\\u\\fake");
#endif
    os_secure_process(TABLE, std::size(TABLE));
    EXPECT_STREQ(std::getenv("LANG"), "C.UTF-8");
    for (const char* gone : {"SSL_CERT_FILE", "OPENSSL_CONF", "VIDEVU_UNDOCUMENTED", "PATH"})
        EXPECT_EQ(std::getenv(gone), nullptr) << gone;
#ifdef _WIN32
    // What the system's own libraries expand stays, with the system's value.
    char folder[MAX_PATH];
    GetSystemWindowsDirectoryA(folder, MAX_PATH);
    ASSERT_NE(std::getenv("SystemRoot"), nullptr);
    EXPECT_STREQ(std::getenv("SystemRoot"), folder);
    EXPECT_STREQ(std::getenv("windir"), folder);
    char from_system[MAX_PATH] = "";
    GetEnvironmentVariableA("SystemRoot", from_system, MAX_PATH);
    EXPECT_STREQ(from_system, folder);
    EXPECT_EQ(GetEnvironmentVariableA("SSL_CERT_FILE", from_system, MAX_PATH), 0u);
#endif
}

} // namespace
