// The TCP transport to the gateway: one connection to an IPv4 or IPv6 address, blocking
// sockets, records read up to a delimiter without reading past it. What carries the bytes is a
// link_transport (link_transport.h): the plain socket; a session that wraps the socket fits
// under the same calls.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cipher.h"
#include "oslayer.h"

// Error classes.
constexpr uint32_t LINKERR_NONE = 0;
constexpr uint32_t LINKERR_SYSTEM = 1;  // a socket or memory call failed; code: its error
constexpr uint32_t LINKERR_NOLINK = 2;  // no link record; code 2
constexpr uint32_t LINKERR_TIMEOUT = 3; // the reply did not come in time; code 4
constexpr uint32_t LINKERR_RESOLVE = 9; // the host name did not resolve; code: resolver error
constexpr uint32_t LINKERR_TLS = 10;    // the TLS session failed; code: the library's error

// Steps (err_where); each is also the number of the message of catalog 1105 that tells it.
constexpr uint16_t LINKSTEP_SOCKET = 1;
constexpr uint16_t LINKSTEP_RECV = 2;
constexpr uint16_t LINKSTEP_SEND = 3;
constexpr uint16_t LINKSTEP_SHUTDOWN = 4;
constexpr uint16_t LINKSTEP_CLOSE = 5;
constexpr uint16_t LINKSTEP_CONNECT = 7;
constexpr uint16_t LINKSTEP_PEER_CLOSED = 9;
constexpr uint16_t LINKSTEP_RESOLVE = 10;
constexpr uint16_t LINKSTEP_TIMEOUT = 14;
constexpr uint16_t LINKMSG_NOLINK = 16;
constexpr uint16_t LINKMSG_NORECORD = 17;
constexpr uint16_t LINKMSG_NOERROR = 18;
constexpr uint16_t LINKSTEP_WAIT = 24;
constexpr uint16_t LINKSTEP_LINGER = 25;
constexpr uint16_t LINKSTEP_CONNECT_TIMEOUT = 26; // code: the timed-out error; text: address
// TLS failures (class LINKERR_TLS); each message takes the link's detail text.
constexpr uint16_t LINKSTEP_TLS_ISSUER = 50;      // the certificate's chain is not trusted
constexpr uint16_t LINKSTEP_TLS_NAME = 51;        // the certificate does not carry the name
constexpr uint16_t LINKSTEP_TLS_DATES = 52;       // expired or not yet valid
constexpr uint16_t LINKSTEP_TLS_PROTOCOL = 53;    // no protocol version or cipher in common
constexpr uint16_t LINKSTEP_TLS_CLIENT_CERT = 54; // the gateway refused the client certificate
constexpr uint16_t LINKSTEP_TLS_HANDSHAKE = 55;   // another handshake failure
constexpr uint16_t LINKSTEP_TLS_FILE = 56;        // a file the options name cannot be used
constexpr uint16_t LINKSTEP_TLS_BROKEN = 57;      // the session failed after the handshake
constexpr uint16_t LINKSTEP_TLS_UNAVAILABLE = 58; // this build has no TLS
constexpr uint16_t LINKSTEP_TLS_PIN = 59;         // not the certificate TLSFingerprint names

constexpr int LINK_CATALOG = 1105;
constexpr int LINK_HOST_MAX = 80;    // host text, characters
constexpr int LINK_SEND_MAX = 32767; // one send; the length travels as a signed 16-bit value
constexpr int LINK_RESOLVE_TRIES = 6;
constexpr int LINK_RESOLVE_PAUSE = 5; // seconds after a "try again"
constexpr int LINK_RESOLVE_MAX = 16;  // addresses kept from one look-up
// Keep-alive probes: a connection idle for a minute is probed every 30 s, well inside the
// five idle minutes after which firewalls and NAT devices commonly forget a connection. They are
// turned on before the first wait that may last longer than that minute (link_idle_ahead): a
// run whose every wait is shorter never idles long enough for a probe, and saves the calls.
constexpr int LINK_KEEPALIVE_IDLE = 60;
constexpr int LINK_KEEPALIVE_INTERVAL = 30;

// How a connection is made, as the caller's options say: the link has no defaults of its own.
struct link_params {
    int connect_seconds; // each attempt; 0: until the system gives up
    bool keepalive;      // probes while the connection is idle
};

struct link_error {
    uint32_t err_class = 0;
    uint32_t err_code = 0;
    uint16_t err_where = 0;
};

// What carries the bytes of a connected link (link_transport.h); the plain socket's calls are
// every new link's.
struct link_transport;
extern const link_transport link_plain_transport;

struct gateway_link {
    os_socket_t socket = OS_NO_SOCKET;
    const link_transport* transport = &link_plain_transport;
    link_error last_error;
    link_cipher cipher;
    char address[OS_ADDRESS_TEXT_MAX] = ""; // the address last tried
    int connect_seconds = 0;                // the bound of that attempt
    bool probes_wanted = false;             // keep-alive asked for, not turned on yet
    void* tls = nullptr;                    // the TLS session while the transport is TLS's
    char detail[160] = "";                  // the failure's text, which the TLS messages show
    // What came after the last record handed out, as received (not deciphered yet).
    char held[1024];
    int held_at = 0, held_end = 0;
};

// The connection may now stay idle for up to seconds (a wait for a reply, a pause between two
// requests): keep-alive probes, when the link's params asked for them, are turned on once that
// is longer than LINK_KEEPALIVE_IDLE. Nothing for a null link.
void link_idle_ahead(gateway_link* link, int seconds);

// The one link of the process: null while there is none.
gateway_link** process_link();

// The bytes that the process's links carried, every connection together (the run's summary).
// Records as the method sends and receives them: inside TLS, the plain records.
struct link_traffic {
    long long sent = 0;
    long long received = 0;
};
const link_traffic& link_traffic_total();

// Every operation returns 0 or -1 and records its outcome (class, code, step) in the record's
// last_error, which link_last_error and link_error_text read; a failure is written only through
// link_fail (link_transport.h). A call that finds no record (class LINKERR_NOLINK) or cannot make
// one keeps its outcome process-wide instead.

// Opens the connection: creates the record when *link is null, then connects to a dotted IPv4
// or an IPv6 address (also in brackets) directly, or to each address of the name in turn, each
// attempt bounded by params. The host is at most 80 characters; trailing blanks are dropped (a
// host given on the command line may end in blanks). The port is in host byte order.
int link_connect(gateway_link** link, const char* host, int port, const link_params& params);

// One send of len bytes, unchanged. More than LINK_SEND_MAX bytes (or a negative length) are
// not sent: a system failure at the sending step with the message-too-long error.
int link_send(gateway_link* link, const void* buf, int len);

// Receives one record into buf: until the delimiter (kept in buf) or until *remaining bytes
// have come; *remaining is left at the room not filled. The timeout covers the whole record.
// With decipher every byte delivered passes through the link's cipher. What came after the
// delimiter is kept for the next call (of either reader), undeciphered. No string end is added.
int link_recv_line(gateway_link* link, char* buf, int* remaining, char delimiter, int timeout,
                   bool decipher);

// The same contract, one receive call of one byte per byte: the reference that the reader
// above must agree with (tests and the benchmark use it).
int link_recv_line_bytewise(gateway_link* link, char* buf, int* remaining, char delimiter,
                            int timeout, bool decipher);

// Shuts down, closes and releases the record (*link becomes null). 0, also when the shutdown
// or the close failed (that is not kept); -1 only when there was no record.
int link_close(gateway_link** link);

// The link's last outcome; with no record, that of the last call that had none.
const link_error& link_last_error(const gateway_link* link);

// The text that describes link_last_error(link) (a formatted message of catalog 1105) into
// buf of len bytes. 0, or -1 when there is no record.
int link_error_text(const gateway_link* link, char* buf, int len);

// The fixed text of a resolver error number; "" for a number outside the table.
const char* winsock_error_text(uint32_t code);

// Resolves a name, retrying "try again" up to six tries five seconds apart. Returns the count
// of addresses put into addrs, or 0 with *code set to the resolver error.
int link_resolve(const char* name, os_address* addrs, int max, uint32_t* code);

// Tests: replace the one-shot resolver and the pause between tries (nullptr: the real ones).
using link_resolver_fn = int (*)(const char* name, os_address* addrs, int max, int* error);
using link_pause_fn = void (*)(int seconds);
void link_set_resolver(link_resolver_fn resolver, link_pause_fn pause);
