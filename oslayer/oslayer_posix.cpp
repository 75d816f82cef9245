// The platform layer on POSIX systems.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <unistd.h>

#include "oslayer.h"

void sleep_seconds(int seconds)
{
    if (seconds <= 0) return;
    struct timespec ts = {seconds, 0};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

int MH_IsWindowsNT(uint32_t*, uint32_t*) { return 0; }

int SH_DuplicateTokenEx(void*, void** duplicate, uint32_t* code, void*)
{
    if (duplicate) *duplicate = nullptr;
    if (code) *code = ENOSYS;
    return 0;
}

int os_program_file(char* buf, size_t size)
{
    if (size == 0) return -1;
    ssize_t n = readlink("/proc/self/exe", buf, size - 1);
    if (n < 0 || (size_t)n >= size - 1) return -1;
    buf[n] = '\0';
    return (int)n;
}

int os_socket_startup() { return 0; }
char os_path_separator() { return '/'; }
int os_process_id() { return (int)getpid(); }
int os_socket_error() { return errno; }

int os_user_language_id() { return 0; }
int os_ansi_codepage() { return 0; }
int os_oem_codepage() { return 0; }

int os_short_date(int year, int month, int day, char* buf, size_t size)
{
    if (size == 0) return 0;
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    mktime(&tm);
    // The user's locale for the time category, only for this call.
    char saved[256];
    const char* cur = setlocale(LC_TIME, nullptr);
    snprintf(saved, sizeof saved, "%s", cur ? cur : "C");
    setlocale(LC_TIME, "");
    char fmt[64];
    snprintf(fmt, sizeof fmt, "%s", nl_langinfo(D_FMT));
    size_t n = strftime(buf, size, fmt[0] ? fmt : "%m/%d/%y", &tm);
    setlocale(LC_TIME, saved);
    if (n == 0) buf[0] = '\0';
    return (int)n;
}

int os_registry_hklm_string(const char*, const char*, char* buf, size_t size)
{
    if (size) buf[0] = '\0';
    return -1;
}
