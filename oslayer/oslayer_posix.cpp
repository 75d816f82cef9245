// The platform layer on POSIX systems.
#include <arpa/inet.h>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#ifdef __GLIBC__
#include <nss.h>
#endif
#include <poll.h>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "inject.h"
#include "oslayer.h"
#include "sockaddr.h"
#include "stop_wait.h"

namespace {
constexpr int POLL_SECONDS_MAX = 2000000; // poll's milliseconds must fit an int

// An injected failure: the call's error number and its failure result.
int fail(int error)
{
    errno = error;
    return -1;
}

int poll_ms(int seconds)
{
    return seconds <= 0 ? 0 : seconds > POLL_SECONDS_MAX ? POLL_SECONDS_MAX * 1000 : seconds * 1000;
}

// poll, which a stop request ends where one may (stop_wait.h): POLL_STOPPED then, errno EINTR.
// The flag is looked at with the stop signals still blocked, so one that comes after the look
// is taken by ppoll at once.
constexpr int POLL_STOPPED = -2;
int poll_or_stop(struct pollfd* p, nfds_t n, int ms)
{
    int r;
    if (!os_stop_wakes()) {
        do {
            r = poll(p, n, ms);
        } while (r < 0 && errno == EINTR);
        return r;
    }
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    for (;;) {
        if (os_stop_requested()) {
            errno = EINTR;
            return POLL_STOPPED;
        }
        r = ppoll(p, n, ms < 0 ? nullptr : &ts, (const sigset_t*)stop_wait_mask());
        if (r >= 0 || errno != EINTR) return r;
    }
}

// Opens a file for reading without ever waiting (a FIFO or a device in a file's place) and
// keeps it only when it is a regular file of at most max_size bytes: anything else is as good
// as missing. -1 with errno set, or the descriptor with *size set.
int open_regular(const char* path, uint64_t max_size, uint64_t* size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    int why = 0;
    if (fstat(fd, &st) != 0)
        why = errno;
    else if (!S_ISREG(st.st_mode) || st.st_size < 0)
        why = EINVAL;
    else if ((uint64_t)st.st_size > max_size)
        why = EFBIG;
    if (why) {
        close(fd);
        return fail(why);
    }
    *size = (uint64_t)st.st_size;
    return fd;
}

// Before the first lookup of a name (an address, IPv4 or IPv6, needs none, and reading
// nsswitch.conf would cost every run): only the services built into the C library, files and DNS.
// Any other would be a shared module, loaded by a static program from wherever LD_LIBRARY_PATH and
// the system point, built for another glibc.
void fix_name_services(const char* name)
{
#ifdef __GLIBC__
    static bool fixed = false;
    unsigned char a[sizeof(struct in6_addr)];
    if (fixed || inet_pton(AF_INET, name, a) == 1 || inet_pton(AF_INET6, name, a) == 1) return;
    __nss_configure_lookup("hosts", "files dns");
    fixed = true;
#endif
}
} // namespace

void sleep_seconds(int seconds)
{
    if (seconds <= 0) return;
    if (os_stop_wakes()) {
        for (; seconds > 0; seconds -= POLL_SECONDS_MAX)
            if (poll_or_stop(nullptr, 0, poll_ms(seconds)) == POLL_STOPPED) return;
        return;
    }
    struct timespec ts = {seconds, 0};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

void sleep_milliseconds(int milliseconds)
{
    if (milliseconds <= 0) return;
    if (os_stop_wakes()) {
        poll_or_stop(nullptr, 0, milliseconds);
        return;
    }
    struct timespec ts = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

int os_is_windows_nt(uint32_t*, uint32_t*) { return 0; }

int os_duplicate_token(void*, void** duplicate, uint32_t* code, void*)
{
    if (duplicate) *duplicate = nullptr;
    if (code) *code = ENOSYS;
    return 0;
}

const char* os_program_path()
{
    // The program's file does not change while it runs: asked once.
    static char own[4096];
    static const ssize_t len = readlink("/proc/self/exe", own, sizeof own - 1);
    return len > 0 && (size_t)len < sizeof own - 1 ? own : "";
}

int os_program_file(char* buf, size_t size)
{
    if (os_inject(OS_PROGRAM_FILE)) return fail(ENOENT);
    const char* own = os_program_path();
    size_t len = std::strlen(own);
    if (len == 0 || len >= size) return -1;
    std::memcpy(buf, own, len + 1);
    return (int)len;
}

bool os_same_file(const char* a, const char* b)
{
    struct stat x, y;
    return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

int os_exec_program(const char* path, char* const argv[])
{
    execv(path, argv);
    return -1;
}

int os_socket_startup() { return os_inject(OS_SOCKET_STARTUP) ? fail(ENOBUFS) : 0; }
char os_path_separator() { return '/'; }
int os_process_id() { return (int)getpid(); }
int os_socket_error() { return errno; }

int os_user_language_id() { return 0; }
int os_ansi_codepage() { return 0; }
int os_oem_codepage() { return 0; }

namespace {
// The user's locale for the character category, as setlocale(LC_CTYPE, "") reads it: LC_ALL,
// LC_CTYPE, LANG, the first set and not empty; "C" when none is.
const char* ctype_locale_name()
{
    for (const char* v : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* s = getenv(v); s && *s) return s;
    return "C";
}

// The code set that a locale name states: "fr_FR.ISO-8859-1@euro" states ISO-8859-1, and C and
// POSIX the C library's ASCII. False when the name states none (fr_FR).
bool stated_codeset(const char* name, char* buf, size_t size)
{
    if (strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0) {
        snprintf(buf, size, "ANSI_X3.4-1968");
        return true;
    }
    const char* dot = strchr(name, '.');
    if (!dot || name[0] == '/') return false;
    size_t n = strcspn(dot + 1, "@");
    if (n == 0) return false;
    snprintf(buf, size, "%.*s", (int)n, dot + 1);
    return true;
}
} // namespace

int os_locale_codeset(int, char* buf, size_t size)
{
    if (size == 0) return 0;
    // Loading a locale costs the archive's mapping and a dozen calls: only when the name is silent.
    if (!stated_codeset(ctype_locale_name(), buf, size)) {
        char saved[256];
        const char* cur = setlocale(LC_CTYPE, nullptr);
        snprintf(saved, sizeof saved, "%s", cur ? cur : "C");
        const char* cs = setlocale(LC_CTYPE, "") ? nl_langinfo(CODESET) : nullptr;
        snprintf(buf, size, "%s", cs ? cs : "");
        setlocale(LC_CTYPE, saved);
    }
    return (int)strlen(buf);
}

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

// Non-blocking from the start: a bounded connect needs no change of mode, and every wait is a
// poll that a stop request can end.
os_socket_t os_socket_tcp(int family)
{
    if (os_inject(OS_SOCKET)) return fail(EMFILE);
    int s = socket(family == OS_IPV6 ? AF_INET6 : AF_INET,
                   SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return s < 0 ? OS_NO_SOCKET : (os_socket_t)s;
}

// A new socket's linger is off already, so there is no call to make; an injected failure is
// the one Windows' setsockopt can give, for the link's warning.
int os_socket_linger_off(os_socket_t) { return os_inject(OS_LINGER) ? fail(EINVAL) : 0; }

// One wait tells the outcome: writable alone is connected; an error also sets POLLERR, and only
// then is the error asked for.
int os_socket_connect(os_socket_t s, const os_address& addr, int port, int seconds)
{
    if (os_inject(OS_CONNECT)) return fail(ECONNREFUSED);
    struct sockaddr_storage ss;
    socklen_t len = to_sockaddr(addr, port, &ss);
    int fd = (int)s;
    if (connect(fd, (struct sockaddr*)&ss, len) == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) return -1;
    struct pollfd p = {fd, POLLOUT, 0};
    int n = poll_or_stop(&p, 1, seconds > 0 ? poll_ms(seconds) : -1);
    if (n < 0) return -1;
    if (n == 0) return fail(ETIMEDOUT);
    if (!(p.revents & (POLLERR | POLLHUP))) return 0;
    int err = 0;
    socklen_t elen = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen) != 0) return -1;
    return fail(err ? err : ECONNREFUSED);
}

int os_error_timed_out() { return ETIMEDOUT; }

int os_socket_keepalive(os_socket_t s, int idle, int interval)
{
    int fd = (int)s;
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0) return -1;
#ifdef TCP_KEEPIDLE
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0) return -1;
#endif
#ifdef TCP_KEEPINTVL
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0) return -1;
#endif
    return 0;
}

int os_socket_keepalive_in_force(os_socket_t s, int* on, int* idle, int* interval)
{
    int fd = (int)s;
    socklen_t len = sizeof *on;
    if (getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, on, &len) != 0) return -1;
    *on = *on != 0;
    *idle = *interval = -1;
#ifdef TCP_KEEPIDLE
    len = sizeof *idle;
    if (getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, idle, &len) != 0) return -1;
#endif
#ifdef TCP_KEEPINTVL
    len = sizeof *interval;
    if (getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, interval, &len) != 0) return -1;
#endif
    return 0;
}

// The whole buffer, waiting while the socket's buffer is full (as a blocking send would).
int os_socket_send(os_socket_t s, const void* buf, int len)
{
    if (os_inject(OS_SEND)) return fail(ECONNRESET);
    const char* p = (const char*)buf;
    int left = len;
    while (left > 0) {
        // No SIGPIPE when the gateway has gone: the failure comes back as EPIPE.
        ssize_t n = send((int)s, p, (size_t)left, MSG_NOSIGNAL);
        if (n >= 0) {
            p += n;
            left -= (int)n;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        struct pollfd w = {(int)s, POLLOUT, 0};
        if (poll(&w, 1, -1) < 0 && errno != EINTR) return -1;
    }
    return len;
}

int os_socket_recv(os_socket_t s, void* buf, int len)
{
    if (os_inject(OS_RECV)) return fail(ECONNRESET);
    ssize_t n;
    do {
        n = recv((int)s, buf, (size_t)len, 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : (int)n;
}

int os_socket_wait_readable(os_socket_t s, int seconds)
{
    if (os_inject(OS_WAIT)) return fail(ENOMEM);
    // poll rather than select: no limit on the descriptor's number.
    struct pollfd p = {(int)s, POLLIN, 0};
    // No time left means a look without waiting: a negative timeout would make poll wait forever.
    int r = poll_or_stop(&p, 1, poll_ms(seconds));
    if (r < 0) return -1;
    return r > 0 ? 1 : 0;
}

int os_socket_recv_wait(os_socket_t s, void* buf, int len, int seconds)
{
    if (seconds < 1) seconds = 1;
    int r = os_socket_wait_readable(s, seconds);
    if (r < 0) return OS_RECV_WAIT_FAILED;
    if (r == 0) return OS_RECV_TIMEOUT;
    int n = os_socket_recv(s, buf, len);
    return n >= 0 ? n : OS_RECV_FAILED;
}

int os_socket_shutdown(os_socket_t s)
{
    if (os_inject(OS_SHUTDOWN)) return fail(ENOTCONN);
    return shutdown((int)s, SHUT_RDWR) == 0 ? 0 : -1;
}
int os_socket_close(os_socket_t s)
{
    if (os_inject(OS_CLOSE)) {
        close((int)s); // the error is told, the descriptor still goes
        return fail(EIO);
    }
    return close((int)s) == 0 ? 0 : -1;
}

int os_resolve(const char* name, os_address* addrs, int max, int* error)
{
    fix_name_services(name);
    struct addrinfo* list;
    int r = stream_addresses(name, &list);
    if (r != 0) {
        switch (r) {
        case EAI_AGAIN: *error = OS_RESOLVE_TRY_AGAIN; break;
        case EAI_FAIL: *error = OS_RESOLVE_NO_RECOVERY; break;
#ifdef EAI_NODATA
        case EAI_NODATA: *error = OS_RESOLVE_NO_DATA; break;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: *error = OS_RESOLVE_NO_DATA; break;
#endif
        default: *error = OS_RESOLVE_NOT_FOUND; break;
        }
        return -1;
    }
    int n = addresses_of(list, addrs, max);
    freeaddrinfo(list);
    if (n == 0) {
        *error = OS_RESOLVE_NO_DATA;
        return -1;
    }
    return n;
}

int os_error_msgsize() { return EMSGSIZE; }

void os_socket_error_text(int code, char* buf, size_t size)
{
    if (size == 0) return;
    snprintf(buf, size, "%s", strerror(code));
}

os_socket_t os_socket_listen_loopback(int* port, int family, int backlog)
{
    int s = socket(family == OS_IPV6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (s < 0) return OS_NO_SOCKET;
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    os_address loopback;
    os_parse_address(family == OS_IPV6 ? "::1" : "127.0.0.1", &loopback);
    struct sockaddr_storage ss;
    socklen_t len = to_sockaddr(loopback, *port, &ss);
    if (bind(s, (struct sockaddr*)&ss, len) != 0 || listen(s, backlog) != 0 ||
        getsockname(s, (struct sockaddr*)&ss, &len) != 0) {
        close(s);
        return OS_NO_SOCKET;
    }
    *port = port_of(ss);
    return (os_socket_t)s;
}

os_socket_t os_socket_accept(os_socket_t listener)
{
    int s;
    do {
        s = accept((int)listener, nullptr, nullptr);
    } while (s < 0 && errno == EINTR);
    return s < 0 ? OS_NO_SOCKET : (os_socket_t)s;
}
void os_binary_mode(int) {}

namespace {
uid_t account = (uid_t)-1;
} // namespace
// The account the process started as, from the vector the kernel hands every new program (no
// system call).
unsigned os_account_uid()
{
    if (account == (uid_t)-1) {
        errno = 0;
        unsigned long at_start = getauxval(AT_EUID);
        account = errno == 0 ? (uid_t)at_start : geteuid();
    }
    return account;
}
void os_account_changed() { account = geteuid(); }
bool os_privileged() { return os_account_uid() == 0; }

bool os_same_env_name(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

void os_secure_process(const os_env_keep* keep, size_t count)
{
    // Copied out first: clearenv drops the array. A name given twice is judged by its first
    // value, the one getenv finds; the others go.
    bool privileged = os_privileged();
    std::vector<std::string> seen;
    std::vector<std::pair<std::string, std::string>> kept;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq || eq == *e) continue;
        std::string name(*e, (size_t)(eq - *e));
        bool again = false;
        for (const auto& n : seen) again = again || n == name;
        if (again) continue;
        seen.push_back(name);
        if (os_env_kept(keep, count, name.c_str(), eq + 1, privileged))
            kept.emplace_back(name, eq + 1);
    }
    clearenv();
    for (const auto& k : kept) setenv(k.first.c_str(), k.second.c_str(), 1);
}

int os_registry_hklm_string(const char*, const char*, char* buf, size_t size)
{
    if (size) buf[0] = '\0';
    return -1;
}

os_file_t os_file_open(const char* path, uint64_t* size)
{
    if (os_inject(OS_LOAD_FILE, path)) return fail(EIO);
    errno = 0;
    int fd = open_regular(path, UINT64_MAX, size);
    if (fd < 0 && errno == EINVAL) errno = 0; // opened, but no regular file
    return fd < 0 ? OS_NO_FILE : fd;
}

int os_file_read_at(os_file_t f, uint64_t off, void* buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t r = pread((int)f, (char*)buf + got, len - got, (off_t)(off + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        got += (size_t)r;
    }
    return 0;
}

void os_file_close(os_file_t f) { close((int)f); }

namespace {
// The first read of a file that held size bytes when it was opened asks for one more, so that
// its short read ends the file at once; a file that grew since is read on, doubling.
size_t read_wanted(size_t have, uint64_t size, uint64_t max)
{
    return have > 0 ? have : (size_t)(size < max ? size : max) + 1;
}
} // namespace

int os_file_read_text(os_file_t f, std::string& text, uint64_t max, uint64_t size, bool)
{
    text.clear();
    // Never more than the cap, should the file grow while it is read.
    for (size_t have = 0; have <= max;) {
        size_t want = read_wanted(have, size, max);
        text.resize(have + want);
        ssize_t n = pread((int)f, &text[have], want, (off_t)have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            text.clear();
            close((int)f);
            return -1;
        }
        have += (size_t)n;
        // A short read of a regular file is its end.
        if (n < (ssize_t)want) {
            text.resize(have);
            break;
        }
    }
    if (text.size() > max) text.resize(max);
    close((int)f);
    return 0;
}

int os_read_file_start(const char* path, char* buf, size_t size)
{
    if (os_inject(OS_READ_FILE_START, path)) return fail(EACCES);
    uint64_t whole;
    int fd = open_regular(path, UINT64_MAX, &whole);
    if (fd < 0) return -1;
    ssize_t n;
    do {
        n = read(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    close(fd);
    return n < 0 ? 0 : (int)n;
}

int os_write_stdout(const void* data, size_t len)
{
    // Straight to the descriptor: the C library's buffer would cost a look at the file first.
    if (fflush(stdout) != 0) return -1;
    for (size_t done = 0; done < len;) {
        ssize_t n = write(1, (const char*)data + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += (size_t)n;
    }
    return 0;
}

int os_read_file(const char* path, std::string& text, bool)
{
    text.clear();
    if (os_inject(OS_FILE_OPEN, path)) return fail(EACCES);
    uint64_t size;
    int fd = open_regular(path, OS_TEXT_FILE_MAX, &size);
    if (fd < 0) return -1;
    if (os_inject(OS_FILE_READ, path)) {
        close(fd);
        return fail(EIO);
    }
    // Never more than the cap, should the file grow while it is read.
    for (size_t have = 0; have <= OS_TEXT_FILE_MAX;) {
        size_t want = read_wanted(have, size, OS_TEXT_FILE_MAX);
        text.resize(have + want);
        ssize_t n = read(fd, &text[have], want);
        if (n < 0 && errno == EINTR) continue;
        have += n > 0 ? (size_t)n : 0;
        // A short read of a regular file is its end.
        if (n < (ssize_t)want) {
            text.resize(have);
            break;
        }
    }
    if (text.size() > OS_TEXT_FILE_MAX) text.resize(OS_TEXT_FILE_MAX);
    close(fd);
    return 0;
}

int os_append_open(const char* path, os_file_t* file, char* why, size_t why_size)
{
    // Never through a symbolic link, never blocking on a FIFO, never taking a terminal.
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(path, flags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        *file = fd;
        return 0;
    }
    if (errno == EEXIST) fd = open(path, flags);
    if (fd < 0) {
        snprintf(why, why_size, "%s", strerror(errno));
        return -1;
    }
    // An existing file is taken only when it is this account's own, alone and private: else
    // another account could read the trace or have it appended to a file of its choosing.
    struct stat st;
    const char* refused = nullptr;
    if (fstat(fd, &st) != 0)
        refused = strerror(errno);
    else if (!S_ISREG(st.st_mode))
        refused = "not a regular file";
    else if (st.st_uid != os_account_uid())
        refused = "owned by another account";
    else if (st.st_nlink != 1)
        refused = "a file with more than one link";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        refused = "writable by group or others";
    if (refused) {
        snprintf(why, why_size, "%s", refused);
        close(fd);
        return -1;
    }
    *file = fd;
    return 0;
}

int os_append_write(os_file_t file, const void* data, size_t len)
{
    return write((int)file, data, len) == (ssize_t)len ? 0 : -1;
}

void os_append_close(os_file_t file) { close((int)file); }

const char* os_getenv(const char* name)
{
    return os_inject(OS_GETENV, name) ? nullptr : std::getenv(name);
}
