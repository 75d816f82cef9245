// Failure injection at the platform seam, for tests. In a build with VIDEVU_FAULT_INJECT the
// environment variable VIDEVU_INJECT="service:N" makes the Nth call of that service fail with
// a realistic error, and the failure is told on standard error as
//     videvu-inject: <service> call <N> fails [<what it was for>]
// Without VIDEVU_FAULT_INJECT nothing is ever injected and the checks cost nothing.
#pragma once

// The services of the platform layer that a run of the method uses. A "file_read" call is a
// file that os_read_file opened: the Nth such file opens, but reading it fails.
enum os_service {
    OS_SOCKET_STARTUP,
    OS_SOCKET,
    OS_LINGER, // no call on POSIX: the failure stands for the Windows one (a warning)
    OS_CONNECT,
    OS_SEND,
    OS_RECV,
    OS_WAIT,
    OS_SHUTDOWN,
    OS_CLOSE,
    OS_PROGRAM_FILE,
    OS_LOAD_FILE,
    OS_READ_FILE_START,
    OS_FILE_OPEN,
    OS_FILE_READ,
    OS_GETENV,
    OS_SERVICE_COUNT
};

// The names VIDEVU_INJECT uses, in the order above.
constexpr const char* OS_SERVICE_NAMES[OS_SERVICE_COUNT] = {
    "socket_startup", "socket",    "linger", "connect",      "send",      "recv",
    "wait",           "shutdown",  "close",  "program_file", "load_file", "read_file_start",
    "file_open",      "file_read", "getenv"};

#ifdef VIDEVU_FAULT_INJECT
#include <cstdio>

// True when this call of the service is the one to fail (what: the file or variable, or null).
bool os_inject(os_service service, const char* what = nullptr);
#else
constexpr bool os_inject(os_service, const char* = nullptr) { return false; }
#endif
