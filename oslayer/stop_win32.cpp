// Stop requests on Windows: the console's control events. The system runs the handler on a
// thread of its own, which only sets the flag and wakes the main thread's wait (an event for a
// pause, a datagram on a loopback socket for a socket wait, which select can watch beside the
// gateway's socket); the main thread does the rest. After a close or shutdown event the process
// ends when the handler returns, so that handler never returns: the main thread's exit ends it.
#include <winsock2.h>

#include <windows.h>

#include "oslayer.h"
#include "sockaddr.h"
#include "stop_wait.h"

namespace {
volatile LONG stop_type = -1; // the first event's type
bool caught;
bool held;
HANDLE event; // set at the first request
SOCKET wake = INVALID_SOCKET;

const char* event_name(LONG type)
{
    switch (type) {
    case CTRL_C_EVENT: return "Ctrl+C";
    case CTRL_BREAK_EVENT: return "Ctrl+Break";
    case CTRL_CLOSE_EVENT: return "console close";
    case CTRL_SHUTDOWN_EVENT: return "system shutdown";
    default: return nullptr;
    }
}

BOOL WINAPI on_stop(DWORD type)
{
    // A user's log-off is no request to this process (a service's child sees every one).
    if (!event_name((LONG)type)) return FALSE;
    InterlockedCompareExchange(&stop_type, (LONG)type, -1);
    SetEvent(event);
    if (wake != INVALID_SOCKET) send(wake, "", 1, 0);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_SHUTDOWN_EVENT) Sleep(INFINITE);
    return TRUE;
}

// A UDP socket on the loopback address, connected to itself: what the handler sends arrives
// on it. Without one, a socket wait is not woken and ends at its own time.
SOCKET wake_socket()
{
    if (os_socket_startup() != 0) return INVALID_SOCKET;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) return s;
    os_address loopback;
    os_parse_address("127.0.0.1", &loopback);
    struct sockaddr_storage ss;
    int len = to_sockaddr(loopback, 0, &ss);
    if (bind(s, (struct sockaddr*)&ss, len) == 0 &&
        getsockname(s, (struct sockaddr*)&ss, &len) == 0 &&
        connect(s, (struct sockaddr*)&ss, len) == 0)
        return s;
    closesocket(s);
    return INVALID_SOCKET;
}
} // namespace

void os_catch_stop()
{
    if (caught) return;
    event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event) return;
    wake = wake_socket();
    caught = SetConsoleCtrlHandler(on_stop, TRUE) != 0;
}

const char* os_stop_requested() { return event_name(stop_type); }
const char* os_stop_check() { return os_stop_requested(); }
void os_hold_stop(bool hold) { held = hold; }

bool os_stop_wakes() { return caught && !held; }
os_socket_t stop_wake_socket() { return wake == INVALID_SOCKET ? OS_NO_SOCKET : (os_socket_t)wake; }
void* stop_event() { return event; }
