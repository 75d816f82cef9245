// The platform layer: the few services that differ between Windows and POSIX.
// One interface, one implementation file per platform (oslayer_win32.cpp, oslayer_posix.cpp);
// nothing outside this directory tests the platform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Option reader. `letters` uses the getopt syntax with a leading ':'. `optarg` receives the
// value of an option that takes one, `optind` the index of the next argument (start it at 1),
// `optpos` a position inside a bundle of letters (start it at 0), `optopt` the letter that
// caused an error. Returns the letter, ':' for a value missing at the end, '?' for an unknown
// letter, -1 at the first argument that is not an option (optind then names it).
int os_getopt(int argc, char* const argv[], const char* letters, const char** optarg, int* optind,
              int* optpos, int* optopt);

// Suspends the calling thread for whole seconds; 0 and negative return at once. Ends early for
// a stop request (below).
void sleep_seconds(int seconds);
// The same for milliseconds (also ended early by a stop request).
void sleep_milliseconds(int milliseconds);

// Stop requests: SIGTERM, SIGINT and SIGHUP on POSIX (one that the process was started with
// ignored stays ignored); Ctrl+C, Ctrl+Break, the console's close and the system's shutdown on
// Windows. Once os_catch_stop has run, a request only sets a flag, and the waits that the run
// spends its time in end early for it: sleep_seconds, sleep_milliseconds, os_socket_wait_readable
// and os_socket_recv_wait (failing with the interrupted-call error) and a bounded connect (failing
// with it), unless the request is held. On Windows a close or shutdown event keeps the process
// alive until it exits (or until the system's own limit, some seconds).
void os_catch_stop();
// The request's name ("SIGTERM", "Ctrl+C", ...), or nullptr while none came. Reads a flag.
const char* os_stop_requested();
// The same, taking in a request that came since the last wait (one system call on POSIX).
const char* os_stop_check();
// While held, a request ends no wait and is kept: an exchange whose answer must not be lost.
void os_hold_stop(bool hold);
// True while a request may end a wait: one is caught and none is held.
bool os_stop_wakes();

// Non-zero on a Windows NT-family system; the out-values are not used.
int os_is_windows_nt(uint32_t* major, uint32_t* minor);

// Duplicates an access token. Windows: a primary token with the same access; POSIX: fails.
// Returns non-zero on success; on failure *code holds a non-zero failure code.
int os_duplicate_token(void* token, void** duplicate, uint32_t* code, void* reserved);

// The running program's own file, as a full path. Returns its length, or -1.
int os_program_file(char* buf, size_t size);
// The same, read once and held for the run: "" when it cannot be read.
const char* os_program_path();
// Whether two paths name the same file or folder (device and inode; volume and file index),
// whatever the names and links on the way. False when either cannot be looked at.
bool os_same_file(const char* a, const char* b);
// Runs another program in this process's place, with these arguments (null-ended) and the
// same environment. Returns only when it cannot: -1 with errno set.
int os_exec_program(const char* path, char* const argv[]);

// Starts the socket library where the platform needs it (once per process). Returns 0 or -1.
int os_socket_startup();

// The path separator of the platform: '\\' on Windows, '/' on POSIX.
char os_path_separator();

// Process id of the running program.
int os_process_id();

// Last socket error number (WSAGetLastError on Windows, errno on POSIX).
int os_socket_error();

// User language and code pages. Windows: GetUserDefaultLangID and the ANSI and OEM code pages
// of the user default locale. POSIX: language 0 (no Windows language), code pages 0.
int os_user_language_id();
int os_ansi_codepage();
int os_oem_codepage();

// The code set of the user's locale, as text. Windows: the OEM (oem != 0) or ANSI code page of
// the user default locale as a decimal number, empty when it is 0. POSIX: the code set that the
// user's LC_CTYPE names (LC_ALL, LC_CTYPE, LANG: "de_DE.UTF-8" gives UTF-8; C and POSIX give
// ANSI_X3.4-1968); for a name that states none, nl_langinfo(CODESET) under that locale, the
// process's own left as it was. oem is ignored. Returns the length written (0 when unknown).
int os_locale_codeset(int oem, char* buf, size_t size);

// Writes the date in the system default locale's short date format (Windows) or the locale's
// date format (POSIX, nl_langinfo(D_FMT)). Returns the length written, 0 on failure.
int os_short_date(int year, int month, int day, char* buf, size_t size);

// Sockets. A handle is the platform's socket value widened to intptr_t; OS_NO_SOCKET is the
// invalid one. Every call that fails leaves its error in os_socket_error().
using os_socket_t = intptr_t;
constexpr os_socket_t OS_NO_SOCKET = -1;

// An Internet address of either family, without a port: bytes in network order (IPv4 uses
// the first four).
constexpr int OS_IPV4 = 4;
constexpr int OS_IPV6 = 6;
constexpr int OS_ADDRESS_TEXT_MAX = 64; // the longest address text with its scope, and its end
struct os_address {
    int family = 0; // OS_IPV4 or OS_IPV6
    uint8_t bytes[16] = {};
    uint32_t scope = 0; // an IPv6 link-local address's interface
};

// An Internet stream socket of the address's family, or OS_NO_SOCKET.
os_socket_t os_socket_tcp(int family = OS_IPV4);
// Turns lingering off (close returns at once). 0 or -1.
int os_socket_linger_off(os_socket_t s);
// Connects to the address and port (host byte order), giving up after the seconds (0: when the
// system gives up). 0 or -1; a connect that gave up leaves os_error_timed_out().
int os_socket_connect(os_socket_t s, const os_address& addr, int port, int seconds);
// The error number of a connect that gave up (ETIMEDOUT, WSAETIMEDOUT).
int os_error_timed_out();
// Keep-alive probes after idle seconds without traffic, then every interval seconds. 0 or -1.
int os_socket_keepalive(os_socket_t s, int idle, int interval);
// The keep-alive in force: *on, and the idle and interval seconds where the platform tells them
// (else -1). 0 or -1.
int os_socket_keepalive_in_force(os_socket_t s, int* on, int* idle, int* interval);
// Sends the len bytes (waiting while the system's buffer is full); len, or -1.
int os_socket_send(os_socket_t s, const void* buf, int len);
// One receive call. The count, 0 when the peer closed, or -1.
int os_socket_recv(os_socket_t s, void* buf, int len);
// Waits until the socket is readable: 1 readable, 0 not within the seconds, -1 the wait failed.
int os_socket_wait_readable(os_socket_t s, int seconds);
// Waits at most the seconds (at least 1) for data and receives up to len bytes of what came.
// The count, 0 when the peer closed, or one of the results below.
constexpr int OS_RECV_FAILED = -1;      // the receive failed
constexpr int OS_RECV_WAIT_FAILED = -2; // the wait itself failed
constexpr int OS_RECV_TIMEOUT = -3;     // nothing arrived within the seconds
int os_socket_recv_wait(os_socket_t s, void* buf, int len, int seconds);
// Shuts both directions down; closes. 0 or -1.
int os_socket_shutdown(os_socket_t s);
int os_socket_close(os_socket_t s);

// A dotted IPv4 address to network byte order: exactly four decimal numbers from 0 to 255
// without leading zeros, dots between, nothing else (no octal, hexadecimal or short forms,
// nothing after a blank); false for any other text.
bool os_inet_addr(const char* text, uint32_t* addr);
// A dotted IPv4 address or an IPv6 address (without brackets); false when the text is neither.
bool os_parse_address(const char* text, os_address* addr);
// The address as text (dotted, or IPv6 with its scope number), always terminated.
void os_address_text(const os_address& addr, char* buf, size_t size);

// Resolver error numbers; POSIX maps its resolver failures onto the Winsock values.
constexpr int OS_RESOLVE_NOT_FOUND = 11001;   // WSAHOST_NOT_FOUND
constexpr int OS_RESOLVE_TRY_AGAIN = 11002;   // WSATRY_AGAIN
constexpr int OS_RESOLVE_NO_RECOVERY = 11003; // WSANO_RECOVERY
constexpr int OS_RESOLVE_NO_DATA = 11004;     // WSANO_DATA

// One look-up of a host name: up to max addresses of either family in the resolver's order.
// Returns their count (at least 1), or -1 with *error set to a resolver error number.
int os_resolve(const char* name, os_address* addrs, int max, int* error);

// The error number for a message too long for one send (EMSGSIZE, WSAEMSGSIZE).
int os_error_msgsize();

// The system's text for a socket or runtime error number, into buf (always terminated).
void os_socket_error_text(int code, char* buf, size_t size);

// A listening socket on 127.0.0.1, or on ::1 for OS_IPV6 (tests and tools). *port: 0 for any
// free port; on return the port it got. backlog: the connections left waiting for an accept.
// OS_NO_SOCKET on failure.
os_socket_t os_socket_listen_loopback(int* port, int family = OS_IPV4, int backlog = 16);
// Accepts one connection; OS_NO_SOCKET on failure.
os_socket_t os_socket_accept(os_socket_t listener);
// Puts an open file descriptor (0, 1, 2) into binary mode where the platform has a text mode.
void os_binary_mode(int fd);
// Reads a string value of a key under HKEY_LOCAL_MACHINE into buf (always terminated).
// Returns 0, or -1 when the key or value is missing, is not a string or does not fit.
// POSIX has no registry: always -1 (buf empty).
int os_registry_hklm_string(const char* key, const char* value, char* buf, size_t size);

// A file read at given offsets into private memory, for data checked once and then read often
// (the code-set tables, whose larger ones a first conversion reads only in part). A private
// copy, not a mapping: a table replaced or cut short in place while a method follows a job
// for hours must neither kill the method nor change data that was checked when it was read.
using os_file_t = intptr_t;
constexpr os_file_t OS_NO_FILE = -1;
// Opens a regular file for reading; OS_NO_FILE when it cannot be opened (errno says why) or
// is no regular file. *size receives its size.
os_file_t os_file_open(const char* path, uint64_t* size);
// Reads exactly len bytes at off. Returns 0, or -1 when fewer could be read.
int os_file_read_at(os_file_t f, uint64_t off, void* buf, size_t len);
void os_file_close(os_file_t f);
// Reads the open file from its start into text, at most max bytes, and closes it; size is what
// it held when opened (the first read asks for one byte more, to find the end at once). 0, or -1
// when it cannot be read. binary: as os_read_file.
int os_file_read_text(os_file_t f, std::string& text, uint64_t max, uint64_t size,
                      bool binary = false);

// Every file the method reads is opened without waiting and taken only when it is a regular
// file within a size cap: a FIFO, a device, a directory or a larger file is as good as missing.

// The cap of the small text files (options files, local options, the component database).
constexpr uint64_t OS_TEXT_FILE_MAX = 256u << 10;

// A variable that a run keeps, and which of its values.
enum os_env_value : unsigned char {
    OS_ENV_ANY,     // any value
    OS_ENV_TZ_RULE, // when privileged, only TZ's rule form (os_tz_rule_form), which names no file
};
struct os_env_keep {
    const char* name;
    os_env_value value;
};

// First thing in main: every environment variable that the table does not keep is removed
// (each name once, its first value), before any library can read it, so that no file, module
// or setting of the caller's choosing comes in through a variable the method never named; a
// program started later gets only those. POSIX: nothing else is kept (a static program has no
// loader that read one before main). Windows: also the few the system's own libraries expand
// (SystemRoot, windir and SystemDrive, set to the system's values whatever was given; TEMP,
// TMP; under wine WINEUSERNAME), and libraries load from the system folder only. (Host
// names, in os_resolve, are looked up only through the services built into the C library,
// files and DNS, whatever nsswitch.conf names.)
void os_secure_process(const os_env_keep* keep, size_t count);

// Whether the table keeps the variable with this value (privileged: the run is).
bool os_env_kept(const os_env_keep* keep, size_t count, const char* name, const char* value,
                 bool privileged);
// Whether two variable names are the same (Windows: in any case, as the system finds them).
bool os_same_env_name(const char* a, const char* b);

// Whether a TZ value is in the rule form "std offset[dst[offset][,start[/time],end[/time]]]"
// (EST5EDT, <+0530>-5:30, CET-1CEST,M3.5.0,M10.5.0/3): it never starts with ':' or '/' and
// holds no "..", so the C library can only try it as a name inside the system's zone folder
// before it reads the rule itself.
bool os_tz_rule_form(const char* value);

// True when the process runs as root (POSIX), or holds the installation owner's token
// (Windows: LocalSystem, an elevated administrator, or the account or group that owns the
// installation folder). Asked once per process: a run never changes its account.
bool os_privileged();

// POSIX: the effective user id, read once per process as os_privileged is. A process that
// changes its account (a test's child after setuid) calls os_account_changed() after.
unsigned os_account_uid();
void os_account_changed();

// A privileged run never looks for files in the working directory: another user may have
// chosen that directory and put them there. False then; true for any other run.
bool os_search_working_dir();

// What os_open_trusted found at a path.
enum os_trust {
    OS_ABSENT,  // no regular file there (or none that could be opened): nothing to read
    OS_TRUSTED, // opened, and the process may read it
    OS_REFUSED, // there, but another account could have put it there or changed it
};
// Opens a file that the environment or the working directory named, for reading, and judges
// the file opened: the caller reads that descriptor and never the name again. A privileged
// process (OpenSSH's rule for its own files): POSIX opens every folder from "/" (a relative name:
// from the working directory, whose folders up to "/" are judged through "..") relative to the
// one before, never following a link it has not judged, and the file from its folder without
// following a link at its end, never waiting and closed on exec. The file, every folder on the
// way and every link followed are owned by root, the running account or the owner of the
// running program (who could replace the program itself); the file is writable by its owner
// alone, each folder too unless it has the sticky bit. What cannot be judged is refused: a walk
// too deep or with too many links, a link in /proc (an open file, maybe deleted, not a path), a
// deleted file. Windows: the handle of the opened file is judged (its security information),
// and every folder from its drive root down its final path: owned by the running account, the
// installation folder's owner, Administrators, LocalSystem or TrustedInstaller, and their access
// lists let no other account write, delete or take them over (a folder may let others add
// entries); no link among them. On both, the folders that lead to the running program (and its
// own) count as judged: whoever could change one could replace the program itself, and the
// installation's own files are read through them unjudged. An unprivileged process opens any
// regular file: OS_TRUSTED.
// OS_TRUSTED sets *file (a regular file of *size bytes; close it with os_file_close); otherwise
// *file is OS_NO_FILE. why (always terminated) holds the reason of OS_REFUSED, else "".
os_trust os_open_trusted(const char* path, os_file_t* file, uint64_t* size, char* why,
                         size_t why_size);
// Called with the file and the reason each time os_open_trusted refuses a file:
// the warning is the caller's (the catalogs are above this layer). nullptr: none. Returns the
// one set before.
using os_untrusted_report = void (*)(const char* path, const char* why);
os_untrusted_report os_set_untrusted_report(os_untrusted_report report);

// The value of an environment variable, or nullptr when it is not set.
const char* os_getenv(const char* name);

// Reads the start of a small file into buf with one open and one read: at most size bytes.
// Returns the count read (0 when it opens but cannot be read), or -1 when it cannot be opened
// or is no regular file.
int os_read_file_start(const char* path, char* buf, size_t size);
// Writes len bytes to standard output at once, whatever the C library buffered before going
// first. 0, or -1 when not all could be written.
int os_write_stdout(const void* data, size_t len);

// Reads a whole small file (an options file) into text with one open, reads until a short one
// and one close. Returns 0 (text as far as it could be read), or -1 when it cannot be opened
// or is no regular file of at most OS_TEXT_FILE_MAX bytes. binary: the bytes as they are (on
// Windows, line ends are otherwise read as '\n').
int os_read_file(const char* path, std::string& text, bool binary = false);

// An append-only file for a record of the run (the trace). Created readable and writable by
// its owner only; every write goes to the end of the file in one system call, so that lines
// written by processes sharing the file stay whole. 0 with *file set, or -1 with the system's
// reason in why (always terminated).
int os_append_open(const char* path, os_file_t* file, char* why, size_t why_size);
// The trace of a privileged run, only in the folder that the site named: folder (and each folder
// above it) is judged as os_open_trusted judges a file's folders, and must be the account's or
// root's (POSIX; Windows: a trusted account's) and writable by nobody else; name is a file name
// without a folder. A new file is created there as os_append_open does; an existing one is
// taken only when it is the account's own private regular file with one link and ours(its
// first bytes) says that it is a trace this program wrote. 0 with *file set, or -1 with the
// reason in why.
int os_append_open_in(const char* folder, const char* name,
                      bool (*ours)(const char* start, size_t len), os_file_t* file, char* why,
                      size_t why_size);
// One write of len bytes at the end of the file. 0, or -1.
int os_append_write(os_file_t file, const void* data, size_t len);
void os_append_close(os_file_t file);
