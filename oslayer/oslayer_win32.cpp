// The platform layer on Windows.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mstcpip.h>

#include <windows.h>

#include <aclapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <ntsecapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "oslayer.h"
#include "sockaddr.h"
#include "stop_wait.h"
#include "trusted_file_win32.h"

// Newer SDKs name these; the values are the system's (TCP_KEEPALIVE is the idle time).
#ifndef TCP_KEEPIDLE
#define TCP_KEEPIDLE 3
#endif
#ifndef TCP_KEEPINTVL
#define TCP_KEEPINTVL 17
#endif

namespace {
// Adds the stop request's socket to a select's read set where a request may end the wait. True
// when it was added.
bool watch_stop(fd_set* set)
{
    os_socket_t wake = os_stop_wakes() ? stop_wake_socket() : OS_NO_SOCKET;
    if (wake == OS_NO_SOCKET) return false;
    FD_SET((SOCKET)wake, set);
    return true;
}

// After a select that watched the stop request: true (with the interrupted-call error) when
// the request ended it.
bool stopped(bool watched, const fd_set* set)
{
    if (!watched || !FD_ISSET((SOCKET)stop_wake_socket(), set)) return false;
    WSASetLastError(WSAEINTR);
    return true;
}
} // namespace

void sleep_seconds(int seconds)
{
    // In steps of a day: seconds * 1000 does not fit a DWORD beyond 49 days.
    HANDLE stop = os_stop_wakes() ? stop_event() : nullptr;
    while (seconds > 0) {
        int step = seconds < 86400 ? seconds : 86400;
        if (!stop)
            Sleep((DWORD)step * 1000u);
        else if (WaitForSingleObject(stop, (DWORD)step * 1000u) == WAIT_OBJECT_0)
            return;
        seconds -= step;
    }
}

void sleep_milliseconds(int milliseconds)
{
    if (milliseconds <= 0) return; // an int of milliseconds fits a DWORD
    if (os_stop_wakes())
        WaitForSingleObject(stop_event(), (DWORD)milliseconds);
    else
        Sleep((DWORD)milliseconds);
}

int os_is_windows_nt(uint32_t*, uint32_t*)
{
    // Every Windows that this program runs on is of the NT family.
    return 1;
}

int os_duplicate_token(void* token, void** duplicate, uint32_t* code, void*)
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

const char* os_program_path()
{
    static char own[MAX_PATH * 4];
    static const DWORD len = GetModuleFileNameA(nullptr, own, sizeof own);
    return len > 0 && len < sizeof own ? own : "";
}

int os_program_file(char* buf, size_t size)
{
    const char* own = os_program_path();
    size_t len = std::strlen(own);
    if (len == 0 || len >= size) return -1;
    std::memcpy(buf, own, len + 1);
    return (int)len;
}

// Not needed here: the Windows program carries everything itself.
bool os_same_file(const char* a, const char* b)
{
    BY_HANDLE_FILE_INFORMATION info[2];
    const char* paths[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        HANDLE h = CreateFileA(paths[i], FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        BOOL ok = GetFileInformationByHandle(h, &info[i]);
        CloseHandle(h);
        if (!ok) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

int os_exec_program(const char*, char* const[])
{
    errno = ENOSYS;
    return -1;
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

int os_locale_codeset(int oem, char* buf, size_t size)
{
    if (size == 0) return 0;
    int cp = oem ? os_oem_codepage() : os_ansi_codepage();
    buf[0] = '\0';
    if (cp == 0) return 0;
    int n = snprintf(buf, size, "%d", cp);
    if (n < 0) n = 0;
    return (size_t)n < size ? n : (int)size - 1;
}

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

os_socket_t os_socket_tcp(int family)
{
    SOCKET s = socket(family == OS_IPV6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    return s == INVALID_SOCKET ? OS_NO_SOCKET : (os_socket_t)s;
}

int os_socket_linger_off(os_socket_t s)
{
    struct linger lg = {.l_onoff = 0, .l_linger = 0};
    return setsockopt((SOCKET)s, SOL_SOCKET, SO_LINGER, (const char*)&lg, sizeof lg) == 0 ? 0 : -1;
}

int os_socket_connect(os_socket_t s, const os_address& addr, int port, int seconds)
{
    struct sockaddr_storage ss;
    int len = to_sockaddr(addr, port, &ss);
    u_long on = 1, off = 0;
    bool bounded = seconds > 0 && ioctlsocket((SOCKET)s, FIONBIO, &on) == 0;
    int r = connect((SOCKET)s, (struct sockaddr*)&ss, len);
    if (!bounded) return r == 0 ? 0 : -1;
    int err = r == 0 ? 0 : WSAGetLastError();
    if (err == WSAEWOULDBLOCK) {
        fd_set done, failed;
        FD_ZERO(&done);
        FD_ZERO(&failed);
        FD_SET((SOCKET)s, &done);
        FD_SET((SOCKET)s, &failed);
        fd_set stop;
        FD_ZERO(&stop);
        bool watched = watch_stop(&stop);
        struct timeval tv = {seconds, 0};
        int n = select(0, watched ? &stop : nullptr, &done, &failed, &tv);
        if (n == SOCKET_ERROR) {
            err = WSAGetLastError();
        } else if (stopped(watched, &stop)) {
            err = WSAEINTR;
        } else if (n == 0) {
            err = WSAETIMEDOUT;
        } else if (FD_ISSET((SOCKET)s, &failed)) {
            int elen = sizeof err;
            if (getsockopt((SOCKET)s, SOL_SOCKET, SO_ERROR, (char*)&err, &elen) != 0 || err == 0)
                err = WSAECONNREFUSED;
        } else {
            err = 0;
        }
    }
    ioctlsocket((SOCKET)s, FIONBIO, &off);
    if (err == 0) return 0;
    WSASetLastError(err);
    return -1;
}

int os_error_timed_out() { return WSAETIMEDOUT; }

int os_socket_keepalive(os_socket_t s, int idle, int interval)
{
    // One call sets the switch and both times (in milliseconds).
    struct tcp_keepalive ka = {1, (ULONG)idle * 1000u, (ULONG)interval * 1000u};
    DWORD got = 0;
    return WSAIoctl((SOCKET)s, SIO_KEEPALIVE_VALS, &ka, sizeof ka, nullptr, 0, &got, nullptr,
                    nullptr) == 0
               ? 0
               : -1;
}

int os_socket_keepalive_in_force(os_socket_t s, int* on, int* idle, int* interval)
{
    // The times set by SIO_KEEPALIVE_VALS cannot be read back everywhere; the switch can.
    BOOL value = FALSE;
    int len = sizeof value;
    if (getsockopt((SOCKET)s, SOL_SOCKET, SO_KEEPALIVE, (char*)&value, &len) != 0) return -1;
    *on = value != FALSE;
    *idle = *interval = -1;
    DWORD v = 0;
    len = sizeof v;
    if (getsockopt((SOCKET)s, IPPROTO_TCP, TCP_KEEPIDLE, (char*)&v, &len) == 0) *idle = (int)v;
    len = sizeof v;
    if (getsockopt((SOCKET)s, IPPROTO_TCP, TCP_KEEPINTVL, (char*)&v, &len) == 0) *interval = (int)v;
    return 0;
}

int os_socket_send(os_socket_t s, const void* buf, int len)
{
    int n = send((SOCKET)s, (const char*)buf, len, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int os_socket_recv(os_socket_t s, void* buf, int len)
{
    int n = recv((SOCKET)s, (char*)buf, len, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int os_socket_wait_readable(os_socket_t s, int seconds)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET((SOCKET)s, &set);
    bool watched = watch_stop(&set);
    struct timeval tv = {seconds < 0 ? 0 : seconds, 0};
    int r = select(0, &set, nullptr, nullptr, &tv);
    if (r == SOCKET_ERROR || stopped(watched, &set)) return -1;
    return r > 0 ? 1 : 0;
}

// A receive time-out leaves a Windows socket in an undefined state: select, then receive.
int os_socket_recv_wait(os_socket_t s, void* buf, int len, int seconds)
{
    int r = os_socket_wait_readable(s, seconds < 1 ? 1 : seconds);
    if (r < 0) return OS_RECV_WAIT_FAILED;
    if (r == 0) return OS_RECV_TIMEOUT;
    int n = os_socket_recv(s, buf, len);
    return n < 0 ? OS_RECV_FAILED : n;
}

int os_socket_shutdown(os_socket_t s) { return shutdown((SOCKET)s, SD_BOTH) == 0 ? 0 : -1; }
int os_socket_close(os_socket_t s) { return closesocket((SOCKET)s) == 0 ? 0 : -1; }

// getaddrinfo's failures are the Winsock resolver numbers already.
int os_resolve(const char* name, os_address* addrs, int max, int* error)
{
    struct addrinfo* list;
    int r = stream_addresses(name, &list);
    if (r != 0) {
        *error = r;
        return -1;
    }
    int n = addresses_of(list, addrs, max);
    freeaddrinfo(list);
    if (n == 0) {
        *error = WSANO_DATA;
        return -1;
    }
    return n;
}

int os_error_msgsize() { return WSAEMSGSIZE; }

void os_socket_error_text(int code, char* buf, size_t size)
{
    if (size == 0) return;
    // The runtime's strerror knows no socket errors; the system's message table does.
    if (code >= WSABASEERR) {
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, (DWORD)code, 0, buf, (DWORD)size, nullptr);
        while (n > 0 &&
               (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ' || buf[n - 1] == '.'))
            buf[--n] = '\0';
        if (n > 0) return;
    }
    snprintf(buf, size, "%s", strerror(code));
}

os_socket_t os_socket_listen_loopback(int* port, int family, int backlog)
{
    if (os_socket_startup() != 0) return OS_NO_SOCKET;
    SOCKET s = socket(family == OS_IPV6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return OS_NO_SOCKET;
    os_address loopback;
    os_parse_address(family == OS_IPV6 ? "::1" : "127.0.0.1", &loopback);
    struct sockaddr_storage ss;
    int len = to_sockaddr(loopback, *port, &ss);
    if (bind(s, (struct sockaddr*)&ss, len) != 0 || listen(s, backlog) != 0 ||
        getsockname(s, (struct sockaddr*)&ss, &len) != 0) {
        closesocket(s);
        return OS_NO_SOCKET;
    }
    *port = port_of(ss);
    return (os_socket_t)s;
}

os_socket_t os_socket_accept(os_socket_t listener)
{
    SOCKET s = accept((SOCKET)listener, nullptr, nullptr);
    return s == INVALID_SOCKET ? OS_NO_SOCKET : (os_socket_t)s;
}
void os_binary_mode(int fd) { _setmode(fd, _O_BINARY); }

namespace {
// What the system's own libraries read or expand (registry values that name %SystemRoot%, the
// folder for their scratch files): kept beside the method's table. The Windows folder and its
// drive are the system's, whatever the caller gave, so that no expansion leads elsewhere.
enum system_value { AS_GIVEN, WINDOWS_FOLDER, WINDOWS_DRIVE };
struct system_variable {
    const wchar_t* name;
    system_value value;
};
constexpr system_variable SYSTEM_VARIABLES[] = {{L"SystemRoot", WINDOWS_FOLDER},
                                                {L"windir", WINDOWS_FOLDER},
                                                {L"SystemDrive", WINDOWS_DRIVE},
                                                {L"TEMP", AS_GIVEN},
                                                {L"TMP", AS_GIVEN},
                                                // wine's GetUserName reads it
                                                {L"WINEUSERNAME", AS_GIVEN}};

// The name in ASCII, or "" when it has another character (no name of either table has).
std::string ascii_name(const std::wstring& name)
{
    std::string out;
    for (wchar_t c : name) {
        if (c <= 0 || c >= 0x80) return "";
        out.push_back((char)c);
    }
    return out;
}

// Variable names compared without regard to case in ASCII: every name ever kept is ASCII, and a
// name with any other character goes. Not the C runtime's case-insensitive compares, which
// follow the C library's locale (and under wine build one for each call).
template <typename Char>
Char ascii_upper(Char c)
{
    return c >= 'a' && c <= 'z' ? (Char)(c - 'a' + 'A') : c;
}

template <typename Char>
bool same_ascii_name(const Char* a, const Char* b)
{
    for (;; ++a, ++b) {
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
        if (!*a) return true;
    }
}

bool system_variable_named(const std::wstring& name)
{
    for (const auto& v : SYSTEM_VARIABLES)
        if (same_ascii_name(v.name, name.c_str())) return true;
    return false;
}
} // namespace

bool same_ascii_text(const char* a, const char* b) { return same_ascii_name(a, b); }
bool os_same_env_name(const char* a, const char* b) { return same_ascii_name(a, b); }

void os_secure_process(const os_env_keep* keep, size_t count)
{
    // No library from the working directory or PATH: the system's own folder only.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

    // Gathered first: removing changes the block under the loop. Names that start with '='
    // are the system's own (each drive's current folder). The C runtime's TZ has no file form:
    // no value is refused.
    std::vector<std::wstring> gone;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
            const wchar_t* eq = wcschr(e + 1, L'=');
            if (e[0] == L'=' || !eq) continue;
            std::wstring name(e, (size_t)(eq - e));
            std::string narrow = ascii_name(name);
            bool kept = system_variable_named(name) ||
                        (!narrow.empty() && os_env_kept(keep, count, narrow.c_str(), "", false));
            if (!kept) gone.push_back(name);
        }
        FreeEnvironmentStringsW(block);
    }
    // Through the C runtime, which keeps its own copies and passes the change to the system.
    for (const std::wstring& name : gone) {
        _wputenv((name + L"=").c_str());
        SetEnvironmentVariableW(name.c_str(), nullptr);
    }
    wchar_t folder[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    for (const auto& v : SYSTEM_VARIABLES) {
        if (v.value == AS_GIVEN) continue;
        std::wstring value = v.value == WINDOWS_FOLDER ? folder : std::wstring(folder, 2);
        _wputenv((std::wstring(v.name) + L"=" + value).c_str());
    }
}
int os_registry_hklm_string(const char* key, const char* value, char* buf, size_t size)
{
    if (size == 0) return -1;
    buf[0] = '\0';
    HKEY h;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return -1;
    DWORD type = 0, len = (DWORD)size;
    LONG rc = RegQueryValueExA(h, value, nullptr, &type, (BYTE*)buf, &len);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        buf[0] = '\0';
        return -1;
    }
    // The stored data need not end with a NUL; a value that fills the buffer without one
    // does not fit.
    if (len > 0 && buf[len - 1] == '\0') return 0;
    if (len >= size) {
        buf[0] = '\0';
        return -1;
    }
    buf[len] = '\0';
    return 0;
}

namespace {
// Opens a file for reading and keeps it only when it is a disk file of at most max_size bytes.
// A named pipe's server may only identify the account, never act as it.
HANDLE open_regular(const char* path, uint64_t max_size, uint64_t* size)
{
    HANDLE f = CreateFileA(
        path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        DWORD why = GetLastError();
        errno = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? ENOENT
                : why == ERROR_ACCESS_DENIED                               ? EACCES
                                                                           : EIO;
        return INVALID_HANDLE_VALUE;
    }
    LARGE_INTEGER len;
    int why = 0;
    if (GetFileType(f) != FILE_TYPE_DISK || !GetFileSizeEx(f, &len) || len.QuadPart < 0)
        why = EINVAL;
    else if ((uint64_t)len.QuadPart > max_size)
        why = EFBIG;
    if (why) {
        CloseHandle(f);
        errno = why;
        return INVALID_HANDLE_VALUE;
    }
    *size = (uint64_t)len.QuadPart;
    return f;
}

// The handle as a stream of the C library, in the mode given.
FILE* stream_of(HANDLE f, const char* mode)
{
    int fd =
        _open_osfhandle((intptr_t)f, _O_RDONLY | (std::strchr(mode, 'b') ? _O_BINARY : _O_TEXT));
    if (fd < 0) {
        CloseHandle(f);
        return nullptr;
    }
    FILE* s = _fdopen(fd, mode);
    if (!s) _close(fd);
    return s;
}
} // namespace

os_file_t os_file_open(const char* path, uint64_t* size)
{
    errno = 0;
    HANDLE f = open_regular(path, UINT64_MAX, size);
    if (f == INVALID_HANDLE_VALUE && errno == EINVAL) errno = 0; // opened, but no regular file
    return f == INVALID_HANDLE_VALUE ? OS_NO_FILE : (os_file_t)f;
}

int os_file_read_at(os_file_t f, uint64_t off, void* buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        OVERLAPPED at = {};
        at.Offset = (DWORD)(off + got);
        at.OffsetHigh = (DWORD)((off + got) >> 32);
        DWORD want = len - got > 0x40000000 ? 0x40000000 : (DWORD)(len - got), n = 0;
        if (!ReadFile((HANDLE)f, (char*)buf + got, want, &n, &at) || n == 0) return -1;
        got += n;
    }
    return 0;
}

void os_file_close(os_file_t f) { CloseHandle((HANDLE)f); }

namespace {
// The open file as a stream of the C library (mode "r" or "rb"), from its start; the stream
// owns the file from then on, also when nullptr is returned.
FILE* stream_from_start(os_file_t f, const char* mode)
{
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx((HANDLE)f, zero, nullptr, FILE_BEGIN)) {
        CloseHandle((HANDLE)f);
        return nullptr;
    }
    return stream_of((HANDLE)f, mode);
}
} // namespace

int os_file_read_text(os_file_t f, std::string& text, uint64_t max, uint64_t, bool binary)
{
    // Text mode, as the options files were always read here: line ends come as '\n'.
    text.clear();
    FILE* s = stream_from_start(f, binary ? "rb" : "r");
    if (!s) return -1;
    char buf[4096];
    size_t got;
    while (text.size() < max && (got = fread(buf, 1, sizeof buf, s)) > 0) text.append(buf, got);
    if (text.size() > max) text.resize(max);
    fclose(s);
    return 0;
}

int os_read_file_start(const char* path, char* buf, size_t size)
{
    uint64_t whole;
    HANDLE f = open_regular(path, UINT64_MAX, &whole);
    if (f == INVALID_HANDLE_VALUE) return -1;
    DWORD got = 0;
    BOOL ok = ReadFile(f, buf, size > 0x7FFFFFFF ? 0x7FFFFFFF : (DWORD)size, &got, nullptr);
    CloseHandle(f);
    return ok ? (int)got : 0;
}

int os_write_stdout(const void* data, size_t len)
{
    // Through the C library's descriptor, whose text mode gives standard output its line ends
    // here, in one go: the stream would write byte by byte to a character device (NUL, a
    // console), which it takes for a terminal and leaves without a buffer.
    if (fflush(stdout) != 0) return -1;
    const char* p = (const char*)data;
    for (size_t done = 0; done < len;) {
        unsigned chunk = len - done > 1u << 30 ? 1u << 30 : (unsigned)(len - done);
        int n = _write(_fileno(stdout), p + done, chunk);
        if (n <= 0) return -1;
        done += (size_t)n;
    }
    return 0;
}

int os_read_file(const char* path, std::string& text, bool binary)
{
    // Text mode, as the options files were always read here: line ends come as '\n'.
    text.clear();
    uint64_t size;
    HANDLE h = open_regular(path, OS_TEXT_FILE_MAX, &size);
    FILE* f = h == INVALID_HANDLE_VALUE ? nullptr : stream_of(h, binary ? "rb" : "r");
    if (!f) return -1;
    char buf[4096];
    size_t got;
    while (text.size() < OS_TEXT_FILE_MAX && (got = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, got);
    fclose(f);
    return 0;
}

namespace {
// The text of the calling thread's last error, without the line end.
void last_error_text(char* buf, size_t size)
{
    DWORD code = GetLastError();
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buf, (DWORD)size, nullptr);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == '.')) buf[--n] = 0;
    if (n == 0) snprintf(buf, size, "error %lu", (unsigned long)code);
}

// A security descriptor whose access list grants the process's user all access and nobody
// else any: "D:P(A;;FA;;;<user>)". Null when it cannot be made; free it with LocalFree.
PSECURITY_DESCRIPTOR owner_only_descriptor()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    char info[256];
    DWORD got = 0;
    char* sid = nullptr;
    if (GetTokenInformation(token, TokenUser, info, sizeof info, &got))
        ConvertSidToStringSidA(((TOKEN_USER*)info)->User.Sid, &sid);
    CloseHandle(token);
    if (!sid) return nullptr;
    char sddl[256];
    snprintf(sddl, sizeof sddl, "D:P(A;;FA;;;%s)", sid);
    LocalFree(sid);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr))
        return nullptr;
    return sd;
}
} // namespace

namespace {
// Why an opened trace file may not be used, or null: it must be a disk file, no reparse point,
// with one link, owned by the process's user.
const char* foreign_file(HANDLE h)
{
    if (GetFileType(h) != FILE_TYPE_DISK) return "not a disk file";
    // Not GetFileInformationByHandle: it also reads the volume's serial number, which under
    // wine wakes its volume manager, a process that then holds the CPU for milliseconds.
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
        return "no file information";
    if ((basic.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        standard.Directory)
        return "not a regular file";
    if (standard.NumberOfLinks != 1) return "a file with more than one link";
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &sd) != ERROR_SUCCESS)
        return "no owner";
    // The user, or the owner the account gives its new files (an administrator's may be the
    // administrators' group).
    HANDLE token = nullptr;
    char user[256], deflt[256];
    DWORD got = 0;
    bool own = false;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        own = (GetTokenInformation(token, TokenUser, user, sizeof user, &got) &&
               EqualSid(owner, ((TOKEN_USER*)user)->User.Sid)) ||
              (GetTokenInformation(token, TokenOwner, deflt, sizeof deflt, &got) &&
               EqualSid(owner, ((TOKEN_OWNER*)deflt)->Owner));
        CloseHandle(token);
    }
    LocalFree(sd);
    return own ? nullptr : "owned by another account";
}
} // namespace

namespace {
// Opens path for appending: a new file private to the account, or an existing one of the
// account's own (and, with ours, one whose start ours recognises).
int append_open(const char* path, bool (*ours)(const char* start, size_t len), os_file_t* file,
                char* why, size_t why_size)
{
    PSECURITY_DESCRIPTOR sd = owner_only_descriptor();
    if (!sd) {
        last_error_text(why, why_size);
        return -1;
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    // Append access alone: the system puts every write at the end of the file. A named pipe's
    // server may only identify the account, never act as it.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
    HANDLE h = CreateFileA(path, FILE_APPEND_DATA, share, &sa, CREATE_NEW, flags, nullptr);
    bool created = h != INVALID_HANDLE_VALUE;
    // An existing file: appended to (no FILE_WRITE_DATA), and read at its start for ours.
    const DWORD existing = FILE_APPEND_DATA | READ_CONTROL | (ours ? FILE_READ_DATA : 0);
    if (!created && GetLastError() == ERROR_FILE_EXISTS)
        h = CreateFileA(path, existing, share, nullptr, OPEN_EXISTING,
                        flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) last_error_text(why, why_size);
    LocalFree(sd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    const char* refused = nullptr;
    if (created) {
        if (GetFileType(h) != FILE_TYPE_DISK) refused = "not a disk file";
    } else if (!(refused = foreign_file(h)) && ours) {
        char start[128];
        OVERLAPPED at = {};
        DWORD n = 0;
        if (!ReadFile(h, start, sizeof start, &n, &at) || !ours(start, n))
            refused = "not a trace of this program";
    }
    if (refused) {
        snprintf(why, why_size, "%s", refused);
        CloseHandle(h);
        return -1;
    }
    *file = (os_file_t)h;
    return 0;
}
} // namespace

int os_append_open(const char* path, os_file_t* file, char* why, size_t why_size)
{
    return append_open(path, nullptr, file, why, why_size);
}

int os_append_open_in(const char* folder, const char* name,
                      bool (*ours)(const char* start, size_t len), os_file_t* file, char* why,
                      size_t why_size)
{
    if (!folder_trusted_alone(folder, why, why_size)) return -1;
    std::string path = std::string(folder) + "\\" + name;
    return append_open(path.c_str(), ours, file, why, why_size);
}

int os_append_write(os_file_t file, const void* data, size_t len)
{
    DWORD done = 0;
    if (len > 0x7FFFFFFF) return -1;
    return WriteFile((HANDLE)file, data, (DWORD)len, &done, nullptr) && done == len ? 0 : -1;
}

void os_append_close(os_file_t file) { CloseHandle((HANDLE)file); }

const char* os_getenv(const char* name) { return std::getenv(name); }

// The stack protector's guard, seeded before the constructors of default priority. The
// toolchain's own seeding (libssp) calls CryptAcquireContext, which loads the RSA provider and
// with it crypt32, bcrypt and the window libraries at every start (under wine as costly as the
// TLS libraries themselves). RtlGenRandom gives the same strength; libssp leaves a seeded guard
// alone, and seeds it itself when this failed. The function keeps no canary: the guard changes
// under it.
#if defined(__SSP__) || defined(__SSP_STRONG__) || defined(__SSP_ALL__)
extern "C" void* __stack_chk_guard;

__attribute__((constructor(101), no_stack_protector)) static void seed_stack_guard()
{
    if (!RtlGenRandom(&__stack_chk_guard, sizeof __stack_chk_guard)) __stack_chk_guard = nullptr;
}
#endif
