// What carries a connected link's bytes, and the one setter of the link's error. For the link
// and what implements tls.h (the tls library; method/no_tls.cpp in the program without TLS);
// the rest of the method reads the link through link.h.
#pragma once
#include <cstdint>

#include "link.h"

// Records a failure on the link: its class, code and step, and the text that the TLS messages
// show (nullptr: none). -1, the result of the operation that failed.
int link_fail(gateway_link* link, uint32_t cls, uint32_t code, uint16_t step, const char* detail);

// A socket call failed at the step: a system failure with the socket's error. -1.
int link_fail_socket(gateway_link* link, uint16_t step);

// Nothing came in time: class LINKERR_TIMEOUT, code 4, step LINKSTEP_TIMEOUT. -1.
int link_fail_timeout(gateway_link* link);

// What carries the bytes of a connected link. Each call has the contract of the os_socket_ call
// of its name, on the link's connection, and a call that fails has recorded its failure before
// it returns: at the call's step (send LINKSTEP_SEND; recv LINKSTEP_RECV; wait_readable
// LINKSTEP_WAIT; recv_wait LINKSTEP_WAIT when the wait failed, LINKSTEP_RECV when the receive
// did) unless the failure has a step of its own (a TLS session's, or the time-out of a session's
// own deadline). What is no failure of the call the link tells itself: the gateway's close (0
// from recv or recv_wait) and the caller's time running out (0 from wait_readable,
// OS_RECV_TIMEOUT from recv_wait).
struct link_transport {
    int (*send)(gateway_link* link, const void* buf, int len);
    int (*recv)(gateway_link* link, void* buf, int len);
    int (*wait_readable)(gateway_link* link, int seconds);
    int (*recv_wait)(gateway_link* link, void* buf, int len, int seconds);
    void (*close)(gateway_link* link); // shuts down and closes; what it meets is not kept
};
