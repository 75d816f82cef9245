// What the Schannel session (tls_schannel.cpp) and its check of the gateway's certificate
// (tls_schannel_verify.cpp) share; for those two files only.
#pragma once
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS
#include "tls.h"

#include <windows.h>
#include <winsock2.h>

// subauth.h first: schannel.h's newer credentials need its string type.
#include <subauth.h>

#include <bcrypt.h>
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "link_transport.h"

constexpr DWORD CERT_ENCODINGS = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// A TLS failure at the step. -1.
inline int tls_fail(gateway_link* l, uint16_t where, uint32_t code, const char* detail)
{
    return link_fail(l, LINKERR_TLS, code, where, detail);
}

// Loads Schannel's libraries from the system folder and finds every function the program takes
// from them (tls_schannel_dlls.cpp), once per process; before anything calls into them. 0, or
// -1 with the failure recorded (LINKSTEP_TLS_UNAVAILABLE, the library and the reason).
int tls_load_system_dlls(gateway_link* l);

// The system's text for a status, on one line; never empty.
void tls_status_text(long status, char* buf, size_t size);

// Reads a file the options name, as it is: 0, or -1 with the failure recorded.
int tls_read_named(gateway_link* l, const tls_file& f, std::string& text);

// A file the options name that cannot be used, for the reason given: -1, the failure recorded.
int tls_file_failure(gateway_link* l, const tls_file& f, const char* reason);

// The certificate's SHA-256 digest into md (32 bytes); false when it cannot be taken.
bool cert_sha256(PCCERT_CONTEXT cert, unsigned char* md);

// Checks the certificate the gateway sent in the session ctx, as Schannel was told not to: its
// chain must end at the CA of ca (at a trusted root when ca names no file), the dates of every
// certificate in it must hold, and it must carry the name (the address addr when not null).
// With pins (TLSFingerprint, "" none) it must also be one they name; with pins and no CA file
// the pin and the certificate's dates are all that is checked.
// 0, or -1 with the failure recorded: LINKSTEP_TLS_ISSUER, _DATES, _NAME or _PIN, or
// LINKSTEP_TLS_FILE when the CA file cannot be used.
int verify_gateway(gateway_link* l, CtxtHandle* ctx, const tls_file& ca, const char* name,
                   const os_address* addr, const char* pins);
