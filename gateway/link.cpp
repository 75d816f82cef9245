// The TCP transport to the gateway.
#include "link.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "codeset.h"
#include "fixed_text.h"
#include "link_transport.h"
#include "message.h"
#include "trace.h"

namespace {
// The linger warning: time-stamped, in a banner, marked a warning.
constexpr unsigned LINGER_WARNING_FLAGS = MSG_WARNING | MSG_BANNER | MSG_TIME;

gateway_link* the_link;
link_traffic traffic;
link_error unrecorded; // the outcome of the last call that had no record to keep it

link_resolver_fn resolver_fn = os_resolve;
link_pause_fn pause_fn = sleep_seconds;

// A call that succeeded leaves no failure behind.
int succeeded(gateway_link* link)
{
    link->last_error = {};
    return 0;
}

// A call without a record: the failure is kept process-wide, where link_last_error finds it.
int unrecorded_failure(uint32_t cls, uint32_t code)
{
    unrecorded = {cls, code, 0};
    return -1;
}

int no_link() { return unrecorded_failure(LINKERR_NOLINK, 2); }

// The plain socket's calls; each records its own failure.
int plain_send(gateway_link* l, const void* buf, int len)
{
    int n = os_socket_send(l->socket, buf, len);
    return n < 0 ? link_fail_socket(l, LINKSTEP_SEND) : n;
}
int plain_recv(gateway_link* l, void* buf, int len)
{
    int n = os_socket_recv(l->socket, buf, len);
    return n < 0 ? link_fail_socket(l, LINKSTEP_RECV) : n;
}
int plain_wait_readable(gateway_link* l, int seconds)
{
    int r = os_socket_wait_readable(l->socket, seconds);
    return r < 0 ? link_fail_socket(l, LINKSTEP_WAIT) : r;
}
int plain_recv_wait(gateway_link* l, void* buf, int len, int seconds)
{
    int n = os_socket_recv_wait(l->socket, buf, len, seconds);
    if (n == OS_RECV_WAIT_FAILED) link_fail_socket(l, LINKSTEP_WAIT);
    if (n == OS_RECV_FAILED) link_fail_socket(l, LINKSTEP_RECV);
    return n;
}
void plain_close(gateway_link* l)
{
    os_socket_shutdown(l->socket);
    os_socket_close(l->socket);
}

// One connection attempt to one address; on success the socket becomes the link's.
int open_socket(gateway_link* link, const os_address& addr, int port, const link_params& params)
{
    os_address_text(addr, link->address, sizeof link->address);
    link->connect_seconds = params.connect_seconds;
    os_socket_t s = os_socket_tcp(addr.family);
    if (s == OS_NO_SOCKET) return link_fail_socket(link, LINKSTEP_SOCKET);
    if (os_socket_linger_off(s) != 0) issuemsg(LINGER_WARNING_FLAGS, LINK_CATALOG, LINKSTEP_LINGER);
    if (os_socket_connect(s, addr, port, params.connect_seconds) != 0) {
        int err = os_socket_error();
        link_fail(link, LINKERR_SYSTEM, (uint32_t)err,
                  err == os_error_timed_out() && params.connect_seconds > 0
                      ? LINKSTEP_CONNECT_TIMEOUT
                      : LINKSTEP_CONNECT,
                  nullptr);
        os_socket_close(s);
        if (trace_on) trace_line("address %s: no connection (error %d)", link->address, err);
        return -1;
    }
    link->probes_wanted = params.keepalive;
    link->socket = s;
    link->transport = &link_plain_transport;
    link->held_at = link->held_end = 0;
    return 0;
}

// The time left until the deadline, in whole seconds; 0 or less when it has passed.
int seconds_left(time_t deadline) { return (int)(deadline - time(nullptr)); }

// Waits for data on one deadline. 0 when readable; otherwise the failure is recorded.
int wait_data(gateway_link* link, time_t deadline)
{
    int left = seconds_left(deadline);
    if (left <= 0) return link_fail_timeout(link);
    link_idle_ahead(link, left);
    int r = link->transport->wait_readable(link, left);
    if (r < 0) return -1;
    if (r == 0) return link_fail_timeout(link);
    return 0;
}

// A receive that returned n <= 0: the gateway closed, or the call failed (and recorded why).
// The close is told with code 0, so that its report never names an error left over from an
// earlier call.
int recv_failure(gateway_link* link, int n)
{
    if (n == 0) return link_fail(link, LINKERR_SYSTEM, 0, LINKSTEP_PEER_CLOSED, nullptr);
    return -1;
}

// Waits for data on one deadline and keeps what came in the link's held bytes. 0; otherwise
// the failure is recorded and the result is -1.
int receive_held(gateway_link* link, time_t deadline)
{
    int left = seconds_left(deadline);
    if (left <= 0) return link_fail_timeout(link);
    link_idle_ahead(link, left);
    int n = link->transport->recv_wait(link, link->held, (int)sizeof link->held, left);
    if (n > 0) {
        link->held_at = 0;
        link->held_end = n;
        return 0;
    }
    if (n == OS_RECV_TIMEOUT) return link_fail_timeout(link);
    if (n == OS_RECV_WAIT_FAILED) return -1;
    return recv_failure(link, n);
}

// Hands out held bytes into p, deciphered when asked, up to and including the delimiter or
// until room bytes. The count; *ended when the delimiter was among them.
int take_held(gateway_link* link, char* p, int room, char delimiter, bool decipher, bool* ended)
{
    int n = 0;
    while (n < room && link->held_at < link->held_end) {
        char c = link->held[link->held_at++];
        if (decipher) cipher_apply(&link->cipher, &c, 1);
        p[n++] = c;
        if (c == delimiter) {
            *ended = true;
            break;
        }
    }
    traffic.received += n;
    return n;
}

// Copies src into buf of len bytes through the default code-set conversion.
void convert_into(const char* src, char* buf, int len)
{
    if (len <= 0) return;
    int n = cs_str_to_utf8(nullptr, src, -1, buf, len);
    if (n <= 0) buf[0] = '\0';
    buf[len - 1] = '\0';
}
} // namespace

const link_transport link_plain_transport = {plain_send, plain_recv, plain_wait_readable,
                                             plain_recv_wait, plain_close};

gateway_link** process_link() { return &the_link; }

const link_traffic& link_traffic_total() { return traffic; }

int link_fail(gateway_link* link, uint32_t cls, uint32_t code, uint16_t step, const char* detail)
{
    link->last_error = {cls, code, step};
    copy_text(link->detail, sizeof link->detail, detail ? detail : "");
    return -1;
}

int link_fail_socket(gateway_link* link, uint16_t step)
{
    return link_fail(link, LINKERR_SYSTEM, (uint32_t)os_socket_error(), step, nullptr);
}

int link_fail_timeout(gateway_link* link)
{
    return link_fail(link, LINKERR_TIMEOUT, 4, LINKSTEP_TIMEOUT, nullptr);
}

void link_set_resolver(link_resolver_fn resolver, link_pause_fn pause)
{
    resolver_fn = resolver ? resolver : os_resolve;
    pause_fn = pause ? pause : sleep_seconds;
}

int link_resolve(const char* name, os_address* addrs, int max, uint32_t* code)
{
    int err = 0;
    for (int i = 0; i < LINK_RESOLVE_TRIES; ++i) {
        int n = resolver_fn(name, addrs, max, &err);
        if (n > 0) return n;
        if (err != OS_RESOLVE_TRY_AGAIN) break;
        if (trace_on) trace_line("host name lookup: try again, waiting %d s", LINK_RESOLVE_PAUSE);
        pause_fn(LINK_RESOLVE_PAUSE); // also after the last try, as the gateway's clients do
    }
    if (code) *code = (uint32_t)err;
    return 0;
}

int link_connect(gateway_link** link, const char* host, int port, const link_params& params)
{
    if (!*link) {
        *link = new (std::nothrow) gateway_link;
        if (!*link) return unrecorded_failure(LINKERR_SYSTEM, ENOMEM);
    }
    gateway_link* l = *link;
    if (l->socket != OS_NO_SOCKET) {
        // A session over the old connection ends with it.
        if (l->transport != &link_plain_transport)
            l->transport->close(l);
        else
            os_socket_close(l->socket);
        l->socket = OS_NO_SOCKET;
    }
    if (os_socket_startup() != 0) return link_fail_socket(l, LINKSTEP_SOCKET);

    char name[LINK_HOST_MAX + 1];
    size_t n = host ? strnlen(host, LINK_HOST_MAX) : 0;
    memcpy(name, host ? host : "", n);
    while (n > 0 && isspace((unsigned char)name[n - 1])) --n;
    name[n] = '\0';
    // An IPv6 address may come in brackets, as in a URL.
    const char* bare = name;
    if (n > 2 && name[0] == '[' && name[n - 1] == ']') {
        name[n - 1] = '\0';
        bare = name + 1;
    }

    os_address addr;
    if (os_parse_address(bare, &addr)) {
        if (open_socket(l, addr, port, params) != 0) return -1;
    } else {
        os_address addrs[LINK_RESOLVE_MAX];
        uint32_t err = 0;
        int count = link_resolve(bare, addrs, LINK_RESOLVE_MAX, &err);
        if (count == 0) return link_fail(l, LINKERR_RESOLVE, err, LINKSTEP_RESOLVE, nullptr);
        // Each failed address leaves its own error; after a total failure the last stands.
        for (int i = 0; i < count && l->socket == OS_NO_SOCKET; ++i)
            open_socket(l, addrs[i], port, params);
        if (l->socket == OS_NO_SOCKET) return -1;
    }
    return succeeded(l);
}

void link_idle_ahead(gateway_link* link, int seconds)
{
    if (!link || !link->probes_wanted || seconds <= LINK_KEEPALIVE_IDLE) return;
    link->probes_wanted = false;
    // Without the probes the connection still works; only an idle one may be dropped sooner.
    if (os_socket_keepalive(link->socket, LINK_KEEPALIVE_IDLE, LINK_KEEPALIVE_INTERVAL) != 0 &&
        trace_on)
        trace_line("keep-alive not set (error %d)", os_socket_error());
}

int link_send(gateway_link* link, const void* buf, int len)
{
    if (!link) return no_link();
    if (len < 0 || len > LINK_SEND_MAX)
        return link_fail(link, LINKERR_SYSTEM, (uint32_t)os_error_msgsize(), LINKSTEP_SEND,
                         nullptr);
    if (link->transport->send(link, buf, len) < 0) return -1;
    traffic.sent += len;
    return succeeded(link);
}

// Receives what has arrived into the link's held bytes and hands out the record from there:
// one receive for a record that comes whole, and what follows it waits for the next call.
int link_recv_line(gateway_link* link, char* buf, int* remaining, char delimiter, int timeout,
                   bool decipher)
{
    if (!link) return no_link();
    time_t deadline = time(nullptr) + timeout;
    int room = *remaining;
    char* p = buf;
    bool ended = false;
    for (;;) {
        int n = take_held(link, p, room, delimiter, decipher, &ended);
        room -= n;
        p += n;
        if (ended || room == 0) break;
        if (receive_held(link, deadline) != 0) return -1;
    }
    *remaining = room;
    return succeeded(link);
}

int link_recv_line_bytewise(gateway_link* link, char* buf, int* remaining, char delimiter,
                            int timeout, bool decipher)
{
    if (!link) return no_link();
    time_t deadline = time(nullptr) + timeout;
    int room = *remaining;
    char* p = buf;
    bool ended = false;
    while (room > 0 && !ended) {
        if (link->held_at == link->held_end) {
            if (wait_data(link, deadline) != 0) return -1;
            int n = link->transport->recv(link, link->held, 1);
            if (n <= 0) return recv_failure(link, n);
            link->held_at = 0;
            link->held_end = 1;
        }
        int n = take_held(link, p, 1, delimiter, decipher, &ended);
        --room;
        p += n;
    }
    *remaining = room;
    return succeeded(link);
}

int link_close(gateway_link** link)
{
    gateway_link* l = *link;
    if (!l) return no_link();
    // What the shutdown or the close meet is not kept: the record goes with the socket.
    if (l->socket != OS_NO_SOCKET) l->transport->close(l);
    delete l;
    *link = nullptr;
    return 0;
}

const char* winsock_error_text(uint32_t code)
{
    static const struct {
        uint32_t code;
        const char* text;
    } texts[] = {
        {10014, "Host name is not a valid part of the user address space."},
        {10036, "A blocking Windows Sockets call is in progress."},
        {10050, "The network subsystem has failed."},
        {11001, "No such host is known."},
        {11002, "Temporary error. A retry later may succeed."},
        {11003, "Unexpected server failure. Cannot be recovered."},
        {11004, "Request recognized but no address is available."},
    };
    for (const auto& t : texts)
        if (t.code == code) return t.text;
    return "";
}

const link_error& link_last_error(const gateway_link* link)
{
    return link ? link->last_error : unrecorded;
}

int link_error_text(const gateway_link* link, char* buf, int len)
{
    char msg[FORMATMSG_SIZE];
    if (!link) {
        formatmsg(msg, nullptr, LINK_CATALOG,
                  unrecorded.err_class == LINKERR_SYSTEM ? LINKMSG_NORECORD : LINKMSG_NOLINK);
        convert_into(msg, buf, len);
        return -1;
    }
    const link_error& e = link->last_error;
    char detail[256] = "";
    if (e.err_class == LINKERR_SYSTEM && e.err_code != 0)
        os_socket_error_text((int)e.err_code, detail, sizeof detail);
    else if (e.err_class == LINKERR_RESOLVE)
        copy_text(detail, sizeof detail, winsock_error_text(e.err_code));

    if (e.err_class == LINKERR_NONE) {
        formatmsg(msg, nullptr, LINK_CATALOG, LINKMSG_NOERROR);
    } else if (e.err_where == LINKSTEP_CONNECT_TIMEOUT) {
        formatmsg(msg, nullptr, LINK_CATALOG, e.err_where,
                  {arg_str(link->address), arg_int(link->connect_seconds)});
    } else if (e.err_class == LINKERR_TLS) {
        formatmsg(msg, nullptr, LINK_CATALOG, e.err_where, {arg_str(link->detail)});
    } else if (e.err_class == LINKERR_SYSTEM || e.err_class == LINKERR_RESOLVE) {
        size_t room = 3 * strlen(detail) + 1;
        char utf8[3 * sizeof detail + 1];
        if (cs_str_to_utf8(nullptr, detail, -1, utf8, (int)room) <= 0) utf8[0] = '\0';
        formatmsg(msg, nullptr, LINK_CATALOG, e.err_where, {arg_str(utf8)});
    } else {
        formatmsg(msg, nullptr, LINK_CATALOG, e.err_where);
    }
    convert_into(msg, buf, len);
    return 0;
}
