// The platform layer on Windows.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "oslayer.h"

void sleep_seconds(int seconds)
{
    // In steps of a day: seconds * 1000 does not fit a DWORD beyond 49 days.
    while (seconds > 0) {
        int step = seconds < 86400 ? seconds : 86400;
        Sleep((DWORD)step * 1000u);
        seconds -= step;
    }
}

int MH_IsWindowsNT(uint32_t*, uint32_t*)
{
    // Every Windows that this program runs on is of the NT family.
    return 1;
}

int SH_DuplicateTokenEx(void* token, void** duplicate, uint32_t* code, void*)
{
    // An impersonation token, so that the caller can put it on a thread (SetThreadToken).
    HANDLE dup = nullptr;
    if (!DuplicateTokenEx((HANDLE)token, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation,
                          TokenImpersonation, &dup)) {
        DWORD err = GetLastError();
        if (code) *code = err ? err : ERROR_INVALID_HANDLE;
        if (duplicate) *duplicate = nullptr;
        return 0;
    }
    if (duplicate) *duplicate = dup;
    if (code) *code = 0;
    return 1;
}

int os_program_file(char* buf, size_t size)
{
    if (size == 0) return -1;
    DWORD n = GetModuleFileNameA(nullptr, buf, (DWORD)size);
    if (n == 0 || n >= size) return -1;
    return (int)n;
}

int os_socket_startup()
{
    static int started = 0;
    if (started) return 0;
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return -1;
    started = 1;
    return 0;
}

char os_path_separator() { return '\\'; }
int os_process_id() { return (int)GetCurrentProcessId(); }
int os_socket_error() { return WSAGetLastError(); }

int os_user_language_id() { return (int)GetUserDefaultLangID(); }

static int locale_codepage(LCTYPE what)
{
    char buf[16] = {};
    if (!GetLocaleInfoA(GetUserDefaultLCID(), what, buf, sizeof buf)) return 0;
    return (int)strtol(buf, nullptr, 10);
}

int os_ansi_codepage() { return locale_codepage(LOCALE_IDEFAULTANSICODEPAGE); }
int os_oem_codepage() { return locale_codepage(LOCALE_IDEFAULTCODEPAGE); }

int os_short_date(int year, int month, int day, char* buf, size_t size)
{
    if (size == 0) return 0;
    SYSTEMTIME st = {};
    st.wYear = (WORD)year;
    st.wMonth = (WORD)month;
    st.wDay = (WORD)day;
    int n = GetDateFormatA(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, (int)size);
    if (n <= 0) {
        buf[0] = '\0';
        return 0;
    }
    return n - 1;
}
