// TLS over the link's connection: the gateway authenticated by its certificate, then the
// plain records inside the session. The session becomes the link's transport.
//
// The one interface of TLS. A program links either the tls library (OpenSSL on Linux, Schannel
// on Windows), which runs the session in the program, or method/no_tls.cpp, which hands a TLS
// run over to the program with TLS. On Linux the method comes as two programs: videvu, without
// TLS, and beside it videvu-tls, the same method with TLS (OpenSSL, linked in). A static
// position-independent program fixes up every pointer of its data at each start; OpenSSL's
// tables would make that twenty thousand pointers over a hundred pages, a third of a plain run's
// time. So a run whose options say Encryption = TLS goes on in videvu-tls, before the method has
// written or opened anything, and plain runs never pay for TLS.
#pragma once
#include "link.h"

// A file the options name, and the option that names it (a failure's text shows both).
struct tls_file {
    const char* path = ""; // "": not given
    const char* option = "";
};

// What the options say about the session; "" for a value not given.
struct tls_settings {
    tls_file ca;                  // the CA (PEM) that must sign the gateway's certificate;
                                  // path "": the platform's trusted roots
    const char* server_name = ""; // the DNS name or IP address the certificate must carry
    tls_file cert;                // a client certificate, for gateways that ask for one
    tls_file key;                 // its private key; path "": the key is in cert's file
    // SHA-256 fingerprints, commas between them, one of which the gateway's certificate must
    // have; "": none. Without a CA file the pin alone authenticates the gateway (its dates
    // still hold; neither the system's roots nor the name are consulted).
    const char* fingerprints = "";
};

// Called by main before anything is written or opened. A program with TLS returns at once:
// TLS is in this program. The program without TLS: when the options file that the command
// line chooses says Encryption = TLS, starts videvu-tls (beside this program's own file) in this
// process's place, with the same arguments and environment (an argv[0] without a folder becomes
// this program's own file, so that videvu-tls reads the same options file); returns when nothing
// asks for TLS, or when that program cannot be started (link_start_tls then says why).
void hand_over_tls_run(int argc, char* argv[]);

// Runs the handshake over the connected link (TLS 1.2 at least) and verifies the gateway's
// certificate: its chain, the name or address, the dates. 0 with TLS the link's transport;
// otherwise -1 with the failure recorded (class LINKERR_TLS, the reason in the link's detail)
// and the link still connected, for link_close. Nothing falls back to the plain socket.
// The handshake is bounded, on both platforms alike, by one deadline set as it starts: the
// link's connect_seconds (ConnectTime, that of the connect) after it, or 60 seconds when that is
// 0. Every wait for the gateway's bytes ends there, and the failure's detail then reads "no
// answer within N seconds". Reading the named files before it, the handshake's sends and
// checking the certificate after it are not bounded by it.
// In the program without TLS: fails at once, step LINKSTEP_TLS_UNAVAILABLE, code 0, with why the
// run was not handed over as the detail.
int link_start_tls(gateway_link* link, const tls_settings& settings);

// What --check shows of an open session: the protocol version, the cipher suite, and the
// gateway's certificate (subject, SHA-256 fingerprint as TLSFingerprint takes it, whole days
// until it expires, negative once it has).
struct tls_facts {
    char version[16] = "";
    char suite[128] = "";
    char subject[256] = "";
    char fingerprint[3 * 32] = "";
    int days_left = 0;
    bool dated = false; // days_left could be taken from the certificate
};

// The facts of the link's TLS session: 0, or -1 when the link carries none (also in the
// program without TLS). Without a session, after a handshake that failed once the gateway had
// presented its certificate (its verification, the pin): that certificate's facts (version and
// suite empty), 0; the link may be closed by then (nullptr).
int tls_describe(const gateway_link* link, tls_facts& facts);

// The name the certificate must carry, from what was given: without the brackets of an IPv6
// address or trailing blanks; cut to size.
void tls_bare_name(const char* given, char* out, size_t size);
