// What the waits of the platform layer take from a caught stop request (stop_posix.cpp,
// stop_win32.cpp): whether a wait may end for it, and what it waits on besides its own object.
#pragma once
#include "oslayer.h"

// POSIX: the signal mask that a wait that may end for a stop waits with (the stop signals let
// through; they stay blocked everywhere else, so no other call is ever interrupted).
const void* stop_wait_mask();

// Windows: a loopback socket that becomes readable when a stop request comes, which a socket
// wait selects on beside its own; OS_NO_SOCKET when none was made. And the event that a pause
// waits on.
os_socket_t stop_wake_socket();
void* stop_event();
