// TLS through Schannel (SSPI): no TLS library ships with the program. Schannel's own check of
// the gateway's certificate is turned off and done in full by tls_schannel_verify.cpp.
#include "tls_schannel.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "fixed_text.h"
#include "link_transport.h"
#include "oslayer.h"
#include "tls_pin.h"
#include "trace.h"

namespace {
constexpr int TLS_HANDSHAKE_SECONDS = 60;
constexpr int TLS_READ_SECONDS = 60;
// The largest record with its header and trailer, and room for what follows it.
constexpr size_t TLS_IN_MAX = 2 * (16384 + 2048);

struct tls_session {
    CredHandle cred = {};
    CtxtHandle ctx = {};
    bool have_cred = false, have_ctx = false;
    HCERTSTORE client_store = nullptr;
    PCCERT_CONTEXT client_cert = nullptr;
    SecPkgContext_StreamSizes sizes = {};
    gateway_link* link = nullptr;
    time_t deadline = 0;
    bool timed_out = false;
    // Received, not yet deciphered (from in_at); deciphered, not yet returned (plain).
    std::vector<char> in;
    size_t in_len = 0;
    std::string plain;
    size_t plain_at = 0;
    bool closed = false; // the gateway sent its close notice
    // What the gateway's handshake records told in the clear.
    bool cert_asked = false;
    int alert = -1;              // the alert's description
    unsigned server_version = 0; // the version its hello chose
    bool server_ccs = false;     // past its change of cipher: the rest is enciphered
    int socket_error = 0;        // the socket's error when a send or receive failed
};

tls_session* session_of(gateway_link* l) { return (tls_session*)l->tls; }

// Short names for the statuses a session meets, where the system has no text for them.
struct status_name {
    long status;
    const char* text;
};
const status_name STATUS_NAMES[] = {
    {SEC_E_MESSAGE_ALTERED, "message altered"},
    {SEC_E_DECRYPT_FAILURE, "decryption failed"},
    {SEC_E_INTERNAL_ERROR, "internal error"},
    {SEC_E_ILLEGAL_MESSAGE, "illegal message"},
    {SEC_E_INCOMPLETE_MESSAGE, "incomplete record"},
    {SEC_E_ALGORITHM_MISMATCH, "no algorithm in common"},
    {SEC_E_UNSUPPORTED_FUNCTION, "unsupported function"},
    {SEC_I_RENEGOTIATE, "the gateway asked to renegotiate"},
};

void arm(tls_session* s, int seconds)
{
    s->deadline = time(nullptr) + seconds;
    s->timed_out = false;
}

// All of len bytes to the socket; 0 or -1.
int send_all(tls_session* s, const void* data, size_t len)
{
    const char* p = (const char*)data;
    while (len > 0) {
        int n = os_socket_send(s->link->socket, p, (int)(len > 65536 ? 65536 : len));
        if (n <= 0) {
            s->socket_error = os_socket_error();
            return -1;
        }
        p += n;
        len -= (size_t)n;
    }
    return 0;
}

// More bytes from the socket into in, within the deadline: the count, 0 when the gateway
// closed, -1 (timed_out tells a deadline that passed).
int receive_more(tls_session* s)
{
    if (s->in_len == s->in.size()) return -1; // no record is this long
    int left = (int)(s->deadline - time(nullptr));
    int w = os_socket_wait_readable(s->link->socket, left > 0 ? left : 0);
    if (w == 0) s->timed_out = true;
    if (w < 0) s->socket_error = os_socket_error();
    if (w <= 0) return -1;
    int n =
        os_socket_recv(s->link->socket, s->in.data() + s->in_len, (int)(s->in.size() - s->in_len));
    if (n > 0) s->in_len += (size_t)n;
    if (n < 0) s->socket_error = os_socket_error();
    return n;
}

// Keeps the bytes Schannel did not use (an extra buffer) at the start of in.
void keep_extra(tls_session* s, const SecBuffer* bufs, int count)
{
    size_t extra = 0;
    for (int i = 0; i < count; ++i)
        if (bufs[i].BufferType == SECBUFFER_EXTRA) extra = bufs[i].cbBuffer;
    if (extra > s->in_len) extra = s->in_len;
    memmove(s->in.data(), s->in.data() + s->in_len - extra, extra);
    s->in_len = extra;
}

// Reads what the gateway's records say in the clear during the handshake: the version its
// hello chose, a certificate request, an alert. Complete records from the start of in.
void note_records(tls_session* s)
{
    const auto* p = (const unsigned char*)s->in.data();
    size_t at = 0;
    while (!s->server_ccs && at + 5 <= s->in_len) {
        size_t len = (size_t)p[at + 3] << 8 | p[at + 4];
        if (at + 5 + len > s->in_len) break;
        const unsigned char* body = p + at + 5;
        if (p[at] == 20) s->server_ccs = true;
        if (p[at] == 21 && len == 2) s->alert = body[1];
        for (size_t m = 0; p[at] == 22 && m + 4 <= len;) {
            size_t mlen = (size_t)body[m + 1] << 16 | (size_t)body[m + 2] << 8 | body[m + 3];
            if (body[m] == 2 && mlen >= 2 && m + 6 <= len)
                s->server_version = (unsigned)body[m + 4] << 8 | body[m + 5];
            if (body[m] == 13) s->cert_asked = true;
            m += 4 + mlen;
        }
        at += 5 + len;
    }
}

// The step that tells a failed handshake: what the gateway said, then Schannel's status.
uint16_t classify(const tls_session* s, SECURITY_STATUS status)
{
    constexpr int ALERT_HANDSHAKE_FAILURE = 40, ALERT_PROTOCOL_VERSION = 70,
                  ALERT_INSUFFICIENT_SECURITY = 71, ALERT_CERTIFICATE_REQUIRED = 116;
    if (s->alert == ALERT_CERTIFICATE_REQUIRED || (s->alert >= 0 && s->cert_asked))
        return LINKSTEP_TLS_CLIENT_CERT;
    if (s->alert == ALERT_PROTOCOL_VERSION || s->alert == ALERT_INSUFFICIENT_SECURITY ||
        s->alert == ALERT_HANDSHAKE_FAILURE)
        return LINKSTEP_TLS_PROTOCOL;
    if (s->server_version != 0 && s->server_version < 0x0303) return LINKSTEP_TLS_PROTOCOL;
    if (status == SEC_E_UNSUPPORTED_FUNCTION || status == SEC_E_ALGORITHM_MISMATCH)
        return LINKSTEP_TLS_PROTOCOL;
    return LINKSTEP_TLS_HANDSHAKE;
}

void release(tls_session* s)
{
    if (s->have_ctx) DeleteSecurityContext(&s->ctx);
    if (s->have_cred) FreeCredentialsHandle(&s->cred);
    if (s->client_cert) CertFreeCertificateContext(s->client_cert);
    if (s->client_store) CertCloseStore(s->client_store, 0);
    delete s;
}

// ---- the client certificate

// Whether the certificate has its private key with it.
bool has_key(PCCERT_CONTEXT c)
{
    DWORD size = 0;
    for (DWORD prop : {(DWORD)CERT_KEY_PROV_INFO_PROP_ID, (DWORD)CERT_KEY_CONTEXT_PROP_ID,
                       (DWORD)CERT_NCRYPT_KEY_HANDLE_PROP_ID})
        if (CertGetCertificateContextProperty(c, prop, nullptr, &size)) return true;
    return false;
}

// The client certificate and its key from a PKCS#12 file without a password (the method runs
// unattended; a file that needs one is refused).
int load_client(gateway_link* l, tls_session* s, const tls_file& cert)
{
    std::string text;
    if (tls_read_named(l, cert, text) != 0) return -1;
    CRYPT_DATA_BLOB blob = {(DWORD)text.size(), (BYTE*)text.data()};
    // The key is not kept in the account's key store where the system allows it.
    constexpr DWORD NO_PERSIST = 0x00008000; // PKCS12_NO_PERSIST_KEY
    for (DWORD flags : {NO_PERSIST, (DWORD)CRYPT_USER_KEYSET}) {
        for (LPCWSTR password : {L"", (LPCWSTR) nullptr}) {
            s->client_store = PFXImportCertStore(&blob, password, flags);
            if (s->client_store) break;
        }
        if (s->client_store) break;
    }
    SecureZeroMemory(text.data(), text.size());
    if (!s->client_store) return tls_file_failure(l, cert, "not a PKCS#12 file without a password");
    PCCERT_CONTEXT c = nullptr;
    while ((c = CertEnumCertificatesInStore(s->client_store, c)) != nullptr)
        if (has_key(c)) break;
    if (!c) return tls_file_failure(l, cert, "no private key in it");
    s->client_cert = c;
    return 0;
}

// ---- the trace

// The subject as "/CN=.../O=...", in the certificate's order.
void subject_text(PCCERT_CONTEXT cert, char* out, size_t size)
{
    out[0] = '\0';
    CERT_NAME_INFO* info = nullptr;
    DWORD len = 0;
    if (!CryptDecodeObjectEx(CERT_ENCODINGS, X509_NAME, cert->pCertInfo->Subject.pbData,
                             cert->pCertInfo->Subject.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr,
                             &info, &len))
        return;
    size_t at = 0;
    for (DWORD i = 0; i < info->cRDN; ++i)
        for (DWORD j = 0; j < info->rgRDN[i].cRDNAttr; ++j) {
            const CERT_RDN_ATTR& a = info->rgRDN[i].rgRDNAttr[j];
            PCCRYPT_OID_INFO oid =
                CryptFindOIDInfo(CRYPT_OID_INFO_OID_KEY, a.pszObjId, CRYPT_RDN_ATTR_OID_GROUP_ID);
            char key[64], value[128];
            if (oid && oid->pwszName)
                snprintf(key, sizeof key, "%ls", oid->pwszName);
            else
                copy_text(key, sizeof key, a.pszObjId);
            CertRDNValueToStrA(a.dwValueType, (PCERT_RDN_VALUE_BLOB)&a.Value, value, sizeof value);
            int n = snprintf(out + at, size - at, "/%s=%s", key, value);
            if (n < 0 || (size_t)n >= size - at) break;
            at += (size_t)n;
        }
    LocalFree(info);
}

// The certificate's SHA-256 digest as "AB:CD:...".
void fingerprint(PCCERT_CONTEXT cert, char* out, size_t size)
{
    out[0] = '\0';
    unsigned char md[TLS_DIGEST_SIZE];
    if (cert_sha256(cert, md)) tls_fingerprint_text(md, out, size);
}

// Whole days from now until the certificate's end of validity, negative once past.
int days_left(PCCERT_CONTEXT cert)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME& t) {
        return (long long)(((unsigned long long)t.dwHighDateTime << 32) | t.dwLowDateTime);
    };
    const long long per_day = 864000000000LL; // 100 ns ticks
    long long left = ticks(cert->pCertInfo->NotAfter) - ticks(now);
    return (int)(left >= 0 ? left / per_day : -((-left + per_day - 1) / per_day));
}

// The names of the usual suites, by number: some systems give no whole name.
struct suite_name {
    DWORD id;
    const char* name;
};
const suite_name SUITE_NAMES[] = {
    {0x1301, "TLS_AES_128_GCM_SHA256"},
    {0x1302, "TLS_AES_256_GCM_SHA384"},
    {0x1303, "TLS_CHACHA20_POLY1305_SHA256"},
    {0x009E, "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256"},
    {0x009F, "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384"},
    {0xC02B, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
    {0xC02C, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
    {0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
    {0xC030, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
    {0xCCA8, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
    {0xCCA9, "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"},
};

// The hash that ends the name of a TLS 1.2 suite with an AEAD cipher: the cipher decides it.
const struct {
    const char* cipher;
    const char* hash;
} AEAD_HASHES[] = {
    {"_AES_128_GCM", "_SHA256"},
    {"_AES_256_GCM", "_SHA384"},
    {"_CHACHA20_POLY1305", "_SHA256"},
};

// The suite's name as the system gives it. Some (wine's) name the hash "<unknown>" and give no
// number: the hash is named from the negotiated cipher, or left out.
void given_suite_name(const SecPkgContext_CipherInfo& cipher, char* out, size_t size)
{
    char name[128];
    snprintf(name, sizeof name, "%ls", cipher.szCipherSuite);
    if (char* unknown = strstr(name, "_<unknown>")) {
        *unknown = '\0';
        size_t len = (size_t)(unknown - name);
        for (const auto& a : AEAD_HASHES) {
            size_t n = strlen(a.cipher);
            if (len >= n && strcmp(unknown - n, a.cipher) == 0)
                copy_text(unknown, sizeof name - len, a.hash);
        }
    }
    if (cipher.dwCipherSuite)
        snprintf(out, size, "%s (0x%04X)", name, (unsigned)cipher.dwCipherSuite);
    else
        copy_text(out, size, name);
}

const char* version_name(DWORD protocol)
{
    if (protocol & SP_PROT_TLS1_3_CLIENT) return "TLSv1.3";
    if (protocol & SP_PROT_TLS1_2_CLIENT) return "TLSv1.2";
    if (protocol & SP_PROT_TLS1_1_CLIENT) return "TLSv1.1";
    if (protocol & SP_PROT_TLS1_0_CLIENT) return "TLSv1";
    return "TLS";
}

void describe(tls_session* s, tls_facts& f)
{
    f = tls_facts{};
    SecPkgContext_ConnectionInfo conn = {};
    QueryContextAttributesA(&s->ctx, SECPKG_ATTR_CONNECTION_INFO, &conn);
    SecPkgContext_CipherInfo cipher = {};
    cipher.dwVersion = SECPKGCONTEXT_CIPHERINFO_V1;
    char suite[128] = "";
    bool known = QueryContextAttributesA(&s->ctx, SECPKG_ATTR_CIPHER_INFO, &cipher) == SEC_E_OK;
    for (const auto& n : SUITE_NAMES)
        if (known && n.id == cipher.dwCipherSuite) copy_text(suite, sizeof suite, n.name);
    if (!suite[0] && known && cipher.szCipherSuite[0])
        given_suite_name(cipher, suite, sizeof suite);
    else if (!suite[0])
        snprintf(suite, sizeof suite, "cipher 0x%X, hash 0x%X, exchange 0x%X",
                 (unsigned)conn.aiCipher, (unsigned)conn.aiHash, (unsigned)conn.aiExch);
    copy_text(f.version, sizeof f.version, version_name(conn.dwProtocol));
    copy_text(f.suite, sizeof f.suite, suite);
    PCCERT_CONTEXT cert = nullptr;
    if (QueryContextAttributesA(&s->ctx, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK ||
        !cert)
        return;
    subject_text(cert, f.subject, sizeof f.subject);
    fingerprint(cert, f.fingerprint, sizeof f.fingerprint);
    f.days_left = days_left(cert);
    f.dated = true;
    CertFreeCertificateContext(cert);
}

void trace_session(tls_session* s)
{
    tls_facts f;
    describe(s, f);
    trace_line("TLS: %s, %s", f.version, f.suite);
    if (f.subject[0] || f.fingerprint[0])
        trace_line("TLS: gateway certificate %s, SHA-256 %s", f.subject, f.fingerprint);
}

// ---- the session's transport

// Records a failed call of the session, made at the step: the socket's own error (status
// SEC_E_OK), or Schannel's status. -1.
int io_failure(gateway_link* l, SECURITY_STATUS status, uint16_t step)
{
    if (status == SEC_E_OK) return link_fail_socket(l, step);
    char detail[sizeof l->detail];
    tls_status_text(status, detail, sizeof detail);
    return tls_fail(l, LINKSTEP_TLS_BROKEN, (uint32_t)status, detail);
}

// Deciphers records until some plain bytes are there: 1; 0 when the gateway closed; -1 with the
// failure recorded, or with timed_out and nothing recorded (the caller tells its time-out).
int fill_plain(gateway_link* l)
{
    tls_session* s = session_of(l);
    while (s->plain_at == s->plain.size()) {
        if (s->closed) return 0;
        SECURITY_STATUS status = SEC_E_INCOMPLETE_MESSAGE;
        if (s->in_len > 0) {
            SecBuffer bufs[4] = {{(unsigned long)s->in_len, SECBUFFER_DATA, s->in.data()},
                                 {0, SECBUFFER_EMPTY, nullptr},
                                 {0, SECBUFFER_EMPTY, nullptr},
                                 {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc = {SECBUFFER_VERSION, 4, bufs};
            status = DecryptMessage(&s->ctx, &desc, 0, nullptr);
            if (status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED ||
                status == SEC_I_RENEGOTIATE) {
                s->plain.clear();
                s->plain_at = 0;
                for (const auto& b : bufs)
                    if (b.BufferType == SECBUFFER_DATA && b.pvBuffer)
                        s->plain.append((const char*)b.pvBuffer, b.cbBuffer);
                keep_extra(s, bufs, 4);
                if (status == SEC_I_CONTEXT_EXPIRED) s->closed = true;
                // The gateway may not renegotiate: the session ends there.
                if (status == SEC_I_RENEGOTIATE) return io_failure(l, status, LINKSTEP_RECV);
                continue;
            }
            if (status != SEC_E_INCOMPLETE_MESSAGE) return io_failure(l, status, LINKSTEP_RECV);
        }
        int n = receive_more(s);
        if (n == 0 && s->in_len == 0) return 0;
        if (n == 0) return io_failure(l, SEC_E_INCOMPLETE_MESSAGE, LINKSTEP_RECV);
        if (n < 0) return s->timed_out ? -1 : io_failure(l, SEC_E_OK, LINKSTEP_RECV);
    }
    return 1;
}

int tls_send(gateway_link* l, const void* buf, int len)
{
    if (len <= 0) return 0;
    tls_session* s = session_of(l);
    arm(s, TLS_READ_SECONDS);
    size_t n = (size_t)len < s->sizes.cbMaximumMessage ? (size_t)len : s->sizes.cbMaximumMessage;
    std::vector<char> rec(s->sizes.cbHeader + n + s->sizes.cbTrailer);
    memcpy(rec.data() + s->sizes.cbHeader, buf, n);
    SecBuffer bufs[4] = {
        {s->sizes.cbHeader, SECBUFFER_STREAM_HEADER, rec.data()},
        {(unsigned long)n, SECBUFFER_DATA, rec.data() + s->sizes.cbHeader},
        {s->sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, rec.data() + s->sizes.cbHeader + n},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, bufs};
    SECURITY_STATUS status = EncryptMessage(&s->ctx, 0, &desc, 0);
    if (status != SEC_E_OK) return io_failure(l, status, LINKSTEP_SEND);
    if (send_all(s, rec.data(), bufs[0].cbBuffer + bufs[1].cbBuffer + bufs[2].cbBuffer) != 0)
        return io_failure(l, SEC_E_OK, LINKSTEP_SEND);
    return (int)n;
}

bool whole_record(const tls_session* s)
{
    const auto* p = (const unsigned char*)s->in.data();
    return s->in_len >= 5 && 5 + ((size_t)p[3] << 8 | p[4]) <= s->in_len;
}

int take_plain(tls_session* s, void* buf, int len)
{
    size_t n = s->plain.size() - s->plain_at;
    if ((size_t)len < n) n = (size_t)len;
    memcpy(buf, s->plain.data() + s->plain_at, n);
    s->plain_at += n;
    return (int)n;
}

int tls_recv(gateway_link* l, void* buf, int len)
{
    tls_session* s = session_of(l);
    arm(s, TLS_READ_SECONDS);
    int r = fill_plain(l);
    if (r < 0 && s->timed_out) return link_fail_timeout(l);
    return r <= 0 ? r : take_plain(s, buf, len);
}

int tls_wait_readable(gateway_link* l, int seconds)
{
    tls_session* s = session_of(l);
    if (s->plain_at < s->plain.size() || s->closed || whole_record(s)) return 1;
    return link_plain_transport.wait_readable(l, seconds); // the socket under the session
}

int tls_recv_wait(gateway_link* l, void* buf, int len, int seconds)
{
    tls_session* s = session_of(l);
    arm(s, seconds < 1 ? 1 : seconds);
    int r = fill_plain(l);
    if (r > 0) return take_plain(s, buf, len);
    if (r == 0) return 0;
    return s->timed_out ? OS_RECV_TIMEOUT : OS_RECV_FAILED; // a time-out the link tells
}

// The close notice goes out; it is not waited for: the gateway may be gone already.
void send_close_notice(tls_session* s)
{
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer in = {sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc in_desc = {SECBUFFER_VERSION, 1, &in};
    if (ApplyControlToken(&s->ctx, &in_desc) != SEC_E_OK) return;
    SecBuffer out = {0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc out_desc = {SECBUFFER_VERSION, 1, &out};
    ULONG attrs = 0;
    SECURITY_STATUS status = InitializeSecurityContextA(
        &s->cred, &s->ctx, nullptr,
        ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
            ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM,
        0, 0, nullptr, 0, nullptr, &out_desc, &attrs, nullptr);
    if ((status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED) && out.pvBuffer && out.cbBuffer)
        send_all(s, out.pvBuffer, out.cbBuffer);
    if (out.pvBuffer) FreeContextBuffer(out.pvBuffer);
}

void tls_close(gateway_link* l)
{
    tls_session* s = session_of(l);
    send_close_notice(s);
    release(s);
    l->tls = nullptr;
    link_plain_transport.close(l); // the socket under the session
}

const link_transport tls_transport = {tls_send, tls_recv, tls_wait_readable, tls_recv_wait,
                                      tls_close};

// ---- the handshake

// The credentials: TLS 1.2 at least (1.3 where the system has it), no check of the gateway by
// Schannel (done here), the client certificate when one is named. SCH_CREDENTIALS first;
// systems that do not know it take SCHANNEL_CRED.
SECURITY_STATUS acquire(tls_session* s)
{
    DWORD flags =
        SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    DWORD count = s->client_cert ? 1 : 0;
    PCCERT_CONTEXT* certs = s->client_cert ? &s->client_cert : nullptr;
    TimeStamp expiry;
    TLS_PARAMETERS params = {};
    params.grbitDisabledProtocols = (DWORD) ~(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT);
    SCH_CREDENTIALS cred = {};
    cred.dwVersion = SCH_CREDENTIALS_VERSION;
    cred.cCreds = count;
    cred.paCred = certs;
    cred.dwFlags = flags;
    cred.cTlsParameters = 1;
    cred.pTlsParameters = &params;
    SECURITY_STATUS status =
        AcquireCredentialsHandleA(nullptr, (LPSTR)UNISP_NAME_A, SECPKG_CRED_OUTBOUND, nullptr,
                                  &cred, nullptr, nullptr, &s->cred, &expiry);
    if (status == SEC_E_OK) return status;
    SCHANNEL_CRED old = {};
    old.dwVersion = SCHANNEL_CRED_VERSION;
    old.cCreds = count;
    old.paCred = certs;
    old.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
    old.dwFlags = flags;
    status = AcquireCredentialsHandleA(nullptr, (LPSTR)UNISP_NAME_A, SECPKG_CRED_OUTBOUND, nullptr,
                                       &old, nullptr, nullptr, &s->cred, &expiry);
    if (status != SEC_E_OK) {
        // Systems without TLS 1.3 in Schannel refuse to be asked for it.
        old.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
        status = AcquireCredentialsHandleA(nullptr, (LPSTR)UNISP_NAME_A, SECPKG_CRED_OUTBOUND,
                                           nullptr, &old, nullptr, nullptr, &s->cred, &expiry);
    }
    return status;
}

// The handshake's messages back and forth: SEC_E_OK, or the status that ended it (SEC_E_OK
// with timed_out or a socket failure told by *socket_failed).
SECURITY_STATUS handshake(tls_session* s, const char* target, bool* socket_failed)
{
    const ULONG want = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                       ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                       ISC_REQ_MANUAL_CRED_VALIDATION | ISC_REQ_USE_SUPPLIED_CREDS;
    bool first = true;
    for (;;) {
        SecBuffer in[2] = {{(unsigned long)s->in_len, SECBUFFER_TOKEN, s->in.data()},
                           {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc in_desc = {SECBUFFER_VERSION, 2, in};
        SecBuffer out[2] = {{0, SECBUFFER_TOKEN, nullptr}, {0, SECBUFFER_ALERT, nullptr}};
        SecBufferDesc out_desc = {SECBUFFER_VERSION, 2, out};
        ULONG attrs = 0;
        TimeStamp expiry;
        if (!first) note_records(s);
        SECURITY_STATUS status = InitializeSecurityContextA(
            &s->cred, first ? nullptr : &s->ctx, (SEC_CHAR*)target, want, 0, 0,
            first ? nullptr : &in_desc, 0, first ? &s->ctx : nullptr, &out_desc, &attrs, &expiry);
        if (first && !FAILED(status)) s->have_ctx = true;
        first = false;
        bool sent_ok = true;
        for (auto& b : out) {
            if (b.pvBuffer && b.cbBuffer && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED))
                sent_ok = sent_ok && send_all(s, b.pvBuffer, b.cbBuffer) == 0;
            if (b.pvBuffer) FreeContextBuffer(b.pvBuffer);
        }
        if (!sent_ok) {
            *socket_failed = true;
            return SEC_E_OK;
        }
        if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
            // Asked for a client certificate and none named: go on without one.
            s->cert_asked = true;
            continue;
        }
        if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) {
            if (in[1].BufferType == SECBUFFER_EXTRA)
                keep_extra(s, in, 2);
            else
                s->in_len = 0;
            if (status == SEC_E_OK) return status;
            if (s->in_len > 0 && in[1].BufferType == SECBUFFER_EXTRA) continue;
        } else if (status != SEC_E_INCOMPLETE_MESSAGE) {
            return status;
        }
        if (receive_more(s) <= 0) {
            *socket_failed = true;
            return SEC_E_OK;
        }
    }
}

} // namespace

// ---- shared with the check of the certificate (tls_schannel.h)

void tls_status_text(long status, char* buf, size_t size)
{
    char text[256] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             (DWORD)status, 0, text, sizeof text, nullptr);
    while (n > 0 && (isspace((unsigned char)text[n - 1]) || text[n - 1] == '.')) text[--n] = '\0';
    for (DWORD i = 0; i < n; ++i)
        if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
    for (const auto& s : STATUS_NAMES)
        if (n == 0 && s.status == status) n = (DWORD)snprintf(text, sizeof text, "%s", s.text);
    if (n > 0)
        snprintf(buf, size, "%s (0x%08lX)", text, (unsigned long)status);
    else
        snprintf(buf, size, "error 0x%08lX", (unsigned long)status);
}

int tls_read_named(gateway_link* l, const tls_file& f, std::string& text)
{
    if (os_read_file(f.path, text, true) == 0) return 0;
    char detail[sizeof l->detail];
    snprintf(detail, sizeof detail, "%s %s: %s", f.option, f.path, strerror(errno));
    return tls_fail(l, LINKSTEP_TLS_FILE, 0, detail);
}

int tls_file_failure(gateway_link* l, const tls_file& f, const char* reason)
{
    char detail[sizeof l->detail];
    snprintf(detail, sizeof detail, "%s %s: %s", f.option, f.path, reason);
    return tls_fail(l, LINKSTEP_TLS_FILE, 0, detail);
}

// ---- the handshake's start

int tls_describe(const gateway_link* link, tls_facts& facts)
{
    if (!link || !link->tls || link->transport != &tls_transport)
        return tls_presented(facts) ? 0 : -1;
    describe((tls_session*)link->tls, facts);
    return 0;
}

int link_start_tls(gateway_link* link, const tls_settings& t)
{
    tls_keep_presented(tls_facts{});
    if (tls_load_system_dlls(link) != 0) return -1;
    char name[256];
    tls_bare_name(t.server_name, name, sizeof name);
    if (!name[0]) return tls_fail(link, LINKSTEP_TLS_NAME, 0, name);
    if (t.fingerprints[0] && tls_check_pin_list(link, t.fingerprints) != 0) return -1;
    char detail[sizeof link->detail];
    if (t.key.path[0]) {
        snprintf(detail, sizeof detail,
                 "%s is not used on Windows: the key goes with the certificate in the PKCS#12 file "
                 "of %s",
                 t.key.option, t.cert.option);
        return tls_fail(link, LINKSTEP_TLS_FILE, 0, detail);
    }
    os_address addr;
    bool is_address = os_parse_address(name, &addr);
    auto* s = new (std::nothrow) tls_session;
    if (s) s->in.resize(TLS_IN_MAX);
    if (!s) return tls_fail(link, LINKSTEP_TLS_HANDSHAKE, 0, "no memory");
    s->link = link;
    if (t.cert.path[0] && load_client(link, s, t.cert) != 0) {
        release(s);
        return -1;
    }
    SECURITY_STATUS status = acquire(s);
    if (status != SEC_E_OK) {
        tls_status_text(status, detail, sizeof detail);
        release(s);
        return tls_fail(link, LINKSTEP_TLS_HANDSHAKE, (uint32_t)status, detail);
    }
    s->have_cred = true;

    if (trace_on) trace_line("TLS handshake with %s", name);
    int seconds = link->connect_seconds > 0 ? link->connect_seconds : TLS_HANDSHAKE_SECONDS;
    arm(s, seconds);
    bool socket_failed = false;
    // An address is not sent as the server's name; it is matched by hand below.
    status = handshake(s, is_address ? nullptr : name, &socket_failed);
    if (socket_failed || status != SEC_E_OK) {
        uint16_t where = classify(s, status);
        if (s->timed_out)
            snprintf(detail, sizeof detail, "no answer within %d seconds", seconds);
        else if (s->alert >= 0)
            snprintf(detail, sizeof detail, "the gateway's alert %d", s->alert);
        else if (socket_failed && s->socket_error)
            os_socket_error_text(s->socket_error, detail, sizeof detail);
        else if (socket_failed)
            copy_text(detail, sizeof detail, "the gateway closed the connection");
        else
            tls_status_text(status, detail, sizeof detail);
        release(s);
        return tls_fail(link, where, (uint32_t)status, detail);
    }
    // Systems that take the newer credentials without their protocol list (wine) may agree on
    // an older version: it is refused here, before any request.
    SecPkgContext_ConnectionInfo conn = {};
    QueryContextAttributesA(&s->ctx, SECPKG_ATTR_CONNECTION_INFO, &conn);
    if (!(conn.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT))) {
        snprintf(detail, sizeof detail, "the gateway chose %s", version_name(conn.dwProtocol));
        send_close_notice(s);
        release(s);
        return tls_fail(link, LINKSTEP_TLS_PROTOCOL, conn.dwProtocol, detail);
    }
    status = QueryContextAttributesA(&s->ctx, SECPKG_ATTR_STREAM_SIZES, &s->sizes);
    if (status != SEC_E_OK || s->sizes.cbMaximumMessage == 0) {
        tls_status_text(status, detail, sizeof detail);
        release(s);
        return tls_fail(link, LINKSTEP_TLS_HANDSHAKE, (uint32_t)status, detail);
    }
    if (verify_gateway(link, &s->ctx, t.ca, name, is_address ? &addr : nullptr, t.fingerprints) !=
        0) {
        tls_facts presented;
        describe(s, presented);
        presented.version[0] = presented.suite[0] = '\0';
        tls_keep_presented(presented);
        send_close_notice(s);
        release(s);
        return -1;
    }
    if (trace_on) trace_session(s);
    link->tls = s;
    link->transport = &tls_transport;
    return 0;
}
