// Pinning the gateway's certificate (TLSFingerprint): the SHA-256 fingerprints that the
// certificate must match one of, in the form the trace shows ("AB:CD:..."); and the certificate
// of a handshake that failed, kept to be shown. For the TLS sessions (tls_openssl.cpp,
// tls_schannel*.cpp).
#pragma once
#include <cstddef>

#include "link.h"
#include "tls.h"

constexpr int TLS_DIGEST_SIZE = 32;                       // SHA-256
constexpr int TLS_FINGERPRINT_TEXT = 3 * TLS_DIGEST_SIZE; // "AB:...:EF" and its end

// The digest as "AB:CD:...:EF" (upper case) into out of at least TLS_FINGERPRINT_TEXT bytes.
void tls_fingerprint_text(const unsigned char* digest, char* out, size_t size);

// Checks the list of fingerprints before any handshake: commas between them, each 32 bytes in
// hexadecimal, with or without colons between the bytes, in either case. 0, or -1 with the
// failure recorded on the link (LINKSTEP_TLS_PIN) naming the first entry that is none.
int tls_check_pin_list(gateway_link* link, const char* list);

// 0 when the certificate's digest is one of the list's (a list checked above); else -1 with
// the failure recorded on the link (LINKSTEP_TLS_PIN) naming the certificate's fingerprint.
int tls_match_pin(gateway_link* link, const char* list, const unsigned char* digest);

// The certificate that the gateway presented in the last handshake, which then failed (its
// verification, the pin): kept for tls_describe until the next handshake starts (empty facts
// forget it), so that --check can show the certificate to pin even after the link closed.
void tls_keep_presented(const tls_facts& facts);
// The facts kept: true when a failed handshake's gateway presented a certificate.
bool tls_presented(tls_facts& facts);
