// TLS over the link's connection: the gateway authenticated by its certificate, then the
// plain records inside the session. The session becomes the link's transport.
#pragma once
#include "link.h"

// What the options say about the session; "" for a value not given.
struct tls_settings {
    const char* ca_file = "";     // the CA (PEM) that must sign the gateway's certificate;
                                  // "": the platform's trusted roots
    const char* server_name = ""; // the DNS name or IP address the certificate must carry
    const char* cert_file = "";   // a client certificate, for gateways that ask for one
    const char* key_file = "";    // its private key; "": the key is in cert_file
};

// Runs the handshake over the connected link (TLS 1.2 at least) and verifies the gateway's
// certificate: its chain, the name or address, the dates. 0 with TLS the link's transport;
// otherwise -1 with the failure recorded (class LINKERR_TLS, the reason in the link's detail)
// and the link still connected, for link_close. Nothing falls back to the plain socket.
int link_start_tls(gateway_link* link, const tls_settings& settings);

// The name the certificate must carry, from what was given: without the brackets of an IPv6
// address or trailing blanks; cut to size.
void tls_bare_name(const char* given, char* out, size_t size);
