// TLS through OpenSSL (linked statically into the shipped program). The library reads no
// configuration file and loads no module: it sees only the files the options name, which the
// method reads itself and hands over from memory.
#include "tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "fixed_text.h"
#include "link_transport.h"
#include "oslayer.h"
#include "tls_pin.h"
#include "trace.h"

namespace {
// A handshake, or one record's rest, that stalls longer than this ends the session.
constexpr int TLS_HANDSHAKE_SECONDS = 60;
constexpr int TLS_READ_SECONDS = 60;

struct tls_session {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    gateway_link* link = nullptr;
    time_t deadline = 0;     // for the reads under the call in progress
    bool timed_out = false;  // a read gave up at the deadline
    bool cert_asked = false; // the gateway asked for a client certificate
    bool got_data = false;   // a record has been read since the handshake
};

tls_session* session_of(gateway_link* l) { return (tls_session*)l->tls; }

// The library's reason for a failure; never empty.
void reason_text(unsigned long code, char* buf, size_t size)
{
    const char* r = code ? ERR_reason_error_string(code) : nullptr;
    if (r)
        copy_text(buf, size, r);
    else
        snprintf(buf, size, "error %lu", code);
}

// A TLS failure at the step; the library's error queue goes with it.
int fail(gateway_link* l, uint16_t where, unsigned long code, const char* detail)
{
    link_fail(l, LINKERR_TLS, (uint32_t)code, where, detail);
    ERR_clear_error();
    return -1;
}

// The socket under the session goes through the platform layer: no SIGPIPE on a gone gateway,
// and every read bounded by the session's deadline.
int bio_write(BIO* b, const char* data, int len)
{
    auto* s = (tls_session*)BIO_get_data(b);
    BIO_clear_retry_flags(b);
    return os_socket_send(s->link->socket, data, len);
}

int bio_read(BIO* b, char* data, int len)
{
    auto* s = (tls_session*)BIO_get_data(b);
    BIO_clear_retry_flags(b);
    int left = (int)(s->deadline - time(nullptr));
    int w = os_socket_wait_readable(s->link->socket, left > 0 ? left : 0);
    if (w == 0) {
        s->timed_out = true;
        errno = ETIMEDOUT;
    }
    // A stop request leaves the session as after a read that would block: sound for its close
    // notice.
    if (w < 0 && os_stop_requested()) BIO_set_retry_read(b);
    if (w <= 0) return -1;
    return os_socket_recv(s->link->socket, data, len);
}

long bio_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* link_bio_method()
{
    static BIO_METHOD* m = [] {
        BIO_METHOD* b = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "gateway link");
        if (b) {
            BIO_meth_set_write(b, bio_write);
            BIO_meth_set_read(b, bio_read);
            BIO_meth_set_ctrl(b, bio_ctrl);
        }
        return b;
    }();
    return m;
}

// The gateway asked for a client certificate (called whether one is set or not).
int cert_asked(SSL* ssl, void*)
{
    ((tls_session*)SSL_get_app_data(ssl))->cert_asked = true;
    return 1;
}

// The step that tells a failure of the library: a verification result first, then an alert
// the gateway sent, then the library's own reason; otherwise the fallback step.
uint16_t classify(const tls_session* s, long verify, unsigned long code, uint16_t fallback)
{
    switch (verify) {
    case X509_V_OK: break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return LINKSTEP_TLS_NAME;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID: return LINKSTEP_TLS_DATES;
    default: return LINKSTEP_TLS_ISSUER;
    }
    int reason = ERR_GET_REASON(code);
    switch (reason) {
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
    case SSL_R_WRONG_SSL_VERSION:
    case SSL_R_VERSION_TOO_LOW:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_NO_SHARED_CIPHER:
    case SSL_R_NO_CIPHERS_AVAILABLE:
    case SSL_R_TLSV1_ALERT_INSUFFICIENT_SECURITY: return LINKSTEP_TLS_PROTOCOL;
    default: break;
    }
    // Alerts arrive as reasons from SSL_AD_REASON_OFFSET on. After a certificate request the
    // gateway's refusal is of the client's certificate (under TLS 1.3 only at the first read).
    if (reason >= SSL_AD_REASON_OFFSET && s->cert_asked) return LINKSTEP_TLS_CLIENT_CERT;
    if (reason == SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE) return LINKSTEP_TLS_PROTOCOL;
    return fallback;
}

// Records a failed call of the session, made at the step: -1; or 0, with nothing recorded,
// when the gateway closed the session. A socket failure is told with the socket's error at the
// step; the session's deadline and the library's failures have steps of their own.
int io_failure(gateway_link* l, int r, uint16_t step)
{
    tls_session* s = session_of(l);
    int e = SSL_get_error(s->ssl, r);
    unsigned long code = ERR_peek_last_error();
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    bool socket = e == SSL_ERROR_SYSCALL && code == 0;
    if (!s->timed_out && socket && errno == 0) return 0;
    int err = errno;
    ERR_clear_error();
    if (s->timed_out) return link_fail_timeout(l);
    if (socket) {
        // Under TLS 1.3 a gateway that asked for a client certificate refuses it only after
        // the handshake, and its alert can be lost with the connection it resets at once:
        // before any record came, that reset is the refusal.
        bool reset = err == ECONNRESET || err == EPIPE;
        if (reset && s->cert_asked && !s->got_data && SSL_version(s->ssl) == TLS1_3_VERSION)
            return link_fail(l, LINKERR_TLS, 0, LINKSTEP_TLS_CLIENT_CERT, std::strerror(err));
        return link_fail_socket(l, step);
    }
    char reason[sizeof l->detail];
    reason_text(code, reason, sizeof reason);
    return link_fail(l, LINKERR_TLS, (uint32_t)code,
                     classify(s, X509_V_OK, code, LINKSTEP_TLS_BROKEN), reason);
}

void arm(tls_session* s, int seconds)
{
    s->deadline = time(nullptr) + seconds;
    s->timed_out = false;
    errno = 0;
}

int tls_send(gateway_link* l, const void* buf, int len)
{
    if (len == 0) return 0;
    tls_session* s = session_of(l);
    arm(s, TLS_READ_SECONDS);
    size_t sent = 0;
    int r = SSL_write_ex(s->ssl, buf, (size_t)len, &sent);
    if (r > 0) return (int)sent;
    // A send has no close to tell: a session the gateway closed fails with the socket's error.
    if (io_failure(l, r, LINKSTEP_SEND) == 0) return link_fail_socket(l, LINKSTEP_SEND);
    return -1;
}

int tls_recv(gateway_link* l, void* buf, int len)
{
    tls_session* s = session_of(l);
    arm(s, TLS_READ_SECONDS);
    size_t got = 0;
    int r = SSL_read_ex(s->ssl, buf, (size_t)len, &got);
    if (r > 0) {
        s->got_data = true;
        return (int)got;
    }
    return io_failure(l, r, LINKSTEP_RECV);
}

int tls_wait_readable(gateway_link* l, int seconds)
{
    if (SSL_has_pending(session_of(l)->ssl)) return 1;
    return link_plain_transport.wait_readable(l, seconds); // the socket under the session
}

int tls_recv_wait(gateway_link* l, void* buf, int len, int seconds)
{
    tls_session* s = session_of(l);
    arm(s, seconds < 1 ? 1 : seconds);
    size_t got = 0;
    int r = SSL_read_ex(s->ssl, buf, (size_t)len, &got);
    if (r > 0) {
        s->got_data = true;
        return (int)got;
    }
    // The caller's time ran out: the link tells it.
    if (s->timed_out) {
        ERR_clear_error();
        return OS_RECV_TIMEOUT;
    }
    return io_failure(l, r, LINKSTEP_RECV) == 0 ? 0 : OS_RECV_FAILED;
}

void release(tls_session* s)
{
    SSL_free(s->ssl);
    SSL_CTX_free(s->ctx);
    delete s;
}

void tls_close(gateway_link* l)
{
    tls_session* s = session_of(l);
    // The close notice is sent, not waited for: the gateway may be gone already.
    arm(s, 1);
    SSL_shutdown(s->ssl);
    ERR_clear_error();
    release(s);
    l->tls = nullptr;
    link_plain_transport.close(l); // the socket under the session
}

const link_transport tls_transport = {tls_send, tls_recv, tls_wait_readable, tls_recv_wait,
                                      tls_close};

int file_failure(gateway_link* l, const tls_file& f)
{
    char reason[96], detail[sizeof l->detail];
    reason_text(ERR_peek_last_error(), reason, sizeof reason);
    snprintf(detail, sizeof detail, "%s %s: %s", f.option, f.path, reason);
    return fail(l, LINKSTEP_TLS_FILE, ERR_peek_last_error(), detail);
}

// An encrypted key is refused rather than asked for on a terminal: the method runs unattended.
int no_password(char*, int, int, void*) { return 0; }

// Reads a file the options name; 0, or -1 with the failure recorded.
int read_named(gateway_link* l, const tls_file& f, std::string& text)
{
    if (os_read_file(f.path, text) == 0) return 0;
    char detail[sizeof l->detail];
    snprintf(detail, sizeof detail, "%s %s: %s", f.option, f.path, strerror(errno));
    return fail(l, LINKSTEP_TLS_FILE, 0, detail);
}

// The CA certificates of a PEM file into the context's store.
int load_ca(gateway_link* l, SSL_CTX* ctx, const tls_file& ca)
{
    std::string text;
    if (read_named(l, ca, text) != 0) return -1;
    BIO* bio = BIO_new_mem_buf(text.data(), (int)text.size());
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    int count = 0;
    while (X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, no_password, nullptr) : nullptr) {
        if (X509_STORE_add_cert(store, cert) == 1) ++count;
        X509_free(cert);
    }
    BIO_free(bio);
    if (count == 0) return file_failure(l, ca);
    ERR_clear_error(); // the end of the file
    return 0;
}

// The client certificate (with any chain after it) and its key.
int load_client(gateway_link* l, SSL_CTX* ctx, const tls_file& cert_file, const tls_file& key_file)
{
    std::string text;
    if (read_named(l, cert_file, text) != 0) return -1;
    BIO* bio = BIO_new_mem_buf(text.data(), (int)text.size());
    X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, no_password, nullptr) : nullptr;
    bool ok = cert && SSL_CTX_use_certificate(ctx, cert) == 1;
    X509_free(cert);
    while (X509* more = ok ? PEM_read_bio_X509(bio, nullptr, no_password, nullptr) : nullptr)
        if (SSL_CTX_add0_chain_cert(ctx, more) != 1) X509_free(more);
    BIO_free(bio);
    if (!ok) return file_failure(l, cert_file);
    ERR_clear_error();

    const tls_file& key_in = key_file.path[0] ? key_file : cert_file;
    if (key_file.path[0] && read_named(l, key_file, text) != 0) return -1;
    bio = BIO_new_mem_buf(text.data(), (int)text.size());
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, no_password, nullptr) : nullptr;
    BIO_free(bio);
    // The key's text is not kept longer than needed.
    OPENSSL_cleanse(text.data(), text.size());
    ok = key && SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    EVP_PKEY_free(key);
    if (!ok) return file_failure(l, key_in);
    return 0;
}

// The certificate's SHA-256 digest; false when it cannot be taken.
bool sha256_of(X509* cert, unsigned char* md)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), out, &len) != 1 || len != TLS_DIGEST_SIZE)
        return false;
    memcpy(md, out, TLS_DIGEST_SIZE);
    return true;
}

void describe_certificate(X509* cert, tls_facts& f)
{
    if (!cert) return;
    X509_NAME_oneline(X509_get_subject_name(cert), f.subject, sizeof f.subject);
    unsigned char md[TLS_DIGEST_SIZE];
    if (sha256_of(cert, md)) tls_fingerprint_text(md, f.fingerprint, sizeof f.fingerprint);
    int days = 0, seconds = 0;
    f.dated = ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert)) == 1;
    // Whole days left: a certificate that expires in an hour has 0, one expired an hour ago -1.
    f.days_left = days - (days <= 0 && seconds < 0 ? 1 : 0);
    ERR_clear_error();
}

void describe(SSL* ssl, tls_facts& f)
{
    f = tls_facts{};
    copy_text(f.version, sizeof f.version, SSL_get_version(ssl));
    copy_text(f.suite, sizeof f.suite, SSL_get_cipher_name(ssl));
    describe_certificate(SSL_get0_peer_certificate(ssl), f);
}

// The certificate of a handshake that failed, kept to be shown: a failed verification leaves
// the session without a peer certificate, but with the chain the gateway sent, its own first.
void keep_presented(SSL* ssl)
{
    X509* cert = SSL_get0_peer_certificate(ssl);
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    if (!cert && chain && sk_X509_num(chain) > 0) cert = sk_X509_value(chain, 0);
    tls_facts f;
    describe_certificate(cert, f);
    tls_keep_presented(f);
}

void trace_session(SSL* ssl)
{
    tls_facts f;
    describe(ssl, f);
    trace_line("TLS: %s, %s", f.version, f.suite);
    if (f.fingerprint[0])
        trace_line("TLS: gateway certificate %s, SHA-256 %s", f.subject, f.fingerprint);
}

// TLSFingerprint: the certificate must be one it names. Without a CA file nothing else has
// looked at the certificate: its dates are checked here.
int check_pinned(gateway_link* l, SSL* ssl, const char* list, bool pin_only)
{
    X509* cert = SSL_get0_peer_certificate(ssl);
    unsigned char md[TLS_DIGEST_SIZE];
    if (!sha256_of(cert, md))
        return fail(l, LINKSTEP_TLS_PIN, 0, "the gateway sent no certificate");
    if (tls_match_pin(l, list, md) != 0) return -1;
    if (!pin_only) return 0;
    // 0 from the comparison is a date that cannot be read: not valid either.
    if (X509_cmp_current_time(X509_get0_notBefore(cert)) >= 0)
        return fail(l, LINKSTEP_TLS_DATES, X509_V_ERR_CERT_NOT_YET_VALID,
                    "certificate is not yet valid");
    if (X509_cmp_current_time(X509_get0_notAfter(cert)) <= 0)
        return fail(l, LINKSTEP_TLS_DATES, X509_V_ERR_CERT_HAS_EXPIRED, "certificate has expired");
    return 0;
}

// The system's roots, from the library's fixed bundle and folder only: the default paths would
// take SSL_CERT_FILE and SSL_CERT_DIR from the environment. As there, a bundle or folder that is
// missing or unreadable adds nothing, and the gateway is then refused as of no known CA.
int load_system_roots(gateway_link* l, SSL_CTX* ctx)
{
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    X509_LOOKUP* bundle = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    X509_LOOKUP* folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    if (!bundle || !folder)
        return fail(l, LINKSTEP_TLS_FILE, ERR_peek_last_error(), "trusted roots");
    X509_LOOKUP_load_file(bundle, X509_get_default_cert_file(), X509_FILETYPE_PEM);
    X509_LOOKUP_add_dir(folder, X509_get_default_cert_dir(), X509_FILETYPE_PEM);
    ERR_clear_error();
    return 0;
}

// The context: TLS 1.2 at least, the gateway verified, the named files loaded.
SSL_CTX* make_context(gateway_link* l, const tls_settings& t)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        fail(l, LINKSTEP_TLS_HANDSHAKE, ERR_peek_last_error(), "no memory");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A pin without a CA file is checked after the handshake, by check_pinned.
    bool pin_only = !t.ca.path[0] && t.fingerprints[0];
    SSL_CTX_set_verify(ctx, pin_only ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
    // A gateway that drops the connection without a close notice ends the records as a close
    // does; a record cut short still fails as an incomplete record.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_cert_cb(ctx, cert_asked, nullptr);
    int rc = 0;
    if (t.ca.path[0])
        rc = load_ca(l, ctx, t.ca);
    else if (pin_only)
        rc = 0; // the pin alone authenticates the gateway: no roots are read
    else
        rc = load_system_roots(l, ctx);
    if (rc == 0 && t.cert.path[0]) rc = load_client(l, ctx, t.cert, t.key);
    if (rc == 0 && !t.cert.path[0] && t.key.path[0]) {
        char detail[sizeof l->detail];
        snprintf(detail, sizeof detail, "%s without %s", t.key.option, t.cert.option);
        rc = fail(l, LINKSTEP_TLS_FILE, 0, detail);
    }
    if (rc != 0) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}
} // namespace

int tls_describe(const gateway_link* link, tls_facts& facts)
{
    if (!link || !link->tls || link->transport != &tls_transport)
        return tls_presented(facts) ? 0 : -1;
    describe(((const tls_session*)link->tls)->ssl, facts);
    return 0;
}

int link_start_tls(gateway_link* link, const tls_settings& t)
{
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_LOAD_SSL_STRINGS |
                         OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                     nullptr);
    ERR_clear_error();
    tls_keep_presented(tls_facts{});
    char name[256];
    tls_bare_name(t.server_name, name, sizeof name);
    if (t.fingerprints[0] && tls_check_pin_list(link, t.fingerprints) != 0) return -1;
    auto* s = new (std::nothrow) tls_session;
    BIO_METHOD* method = link_bio_method();
    if (!s || !method) {
        delete s;
        return fail(link, LINKSTEP_TLS_HANDSHAKE, 0, "no memory");
    }
    s->link = link;
    s->ctx = make_context(link, t);
    if (!s->ctx) {
        delete s;
        return -1;
    }
    s->ssl = SSL_new(s->ctx);
    BIO* bio = s->ssl ? BIO_new(method) : nullptr;
    if (!bio) {
        release(s);
        return fail(link, LINKSTEP_TLS_HANDSHAKE, ERR_peek_last_error(), "no memory");
    }
    BIO_set_data(bio, s);
    BIO_set_init(bio, 1);
    SSL_set_bio(s->ssl, bio, bio);
    SSL_set_app_data(s->ssl, s);

    // An address is matched against the certificate's IP addresses, a name against its DNS
    // names (and sent as the server name).
    os_address addr;
    X509_VERIFY_PARAM* param = SSL_get0_param(s->ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    bool named = os_parse_address(name, &addr) ? X509_VERIFY_PARAM_set1_ip_asc(param, name) == 1
                                               : X509_VERIFY_PARAM_set1_host(param, name, 0) == 1 &&
                                                     SSL_set_tlsext_host_name(s->ssl, name) == 1;
    if (!named || !name[0]) {
        release(s);
        return fail(link, LINKSTEP_TLS_NAME, 0, name);
    }

    if (trace_on) trace_line("TLS handshake with %s", name);
    int seconds = link->connect_seconds > 0 ? link->connect_seconds : TLS_HANDSHAKE_SECONDS;
    arm(s, seconds);
    int r = SSL_connect(s->ssl);
    if (r != 1) {
        long verify = SSL_get_verify_result(s->ssl);
        unsigned long code = ERR_peek_last_error();
        bool timed_out = s->timed_out;
        int e = SSL_get_error(s->ssl, r);
        int err = errno;
        keep_presented(s->ssl); // clears the library's errors: after they were read
        uint16_t where = classify(s, verify, code, LINKSTEP_TLS_HANDSHAKE);
        char detail[sizeof link->detail];
        if (verify != X509_V_OK && where == LINKSTEP_TLS_NAME)
            copy_text(detail, sizeof detail, name);
        else if (verify != X509_V_OK)
            copy_text(detail, sizeof detail, X509_verify_cert_error_string(verify));
        else if (timed_out)
            snprintf(detail, sizeof detail, "no answer within %d seconds", seconds);
        else if (e == SSL_ERROR_SYSCALL && code == 0)
            snprintf(detail, sizeof detail, "%s",
                     err ? strerror(err) : "the gateway closed the connection");
        else
            reason_text(code, detail, sizeof detail);
        release(s);
        return fail(link, where, verify != X509_V_OK ? (unsigned long)verify : code, detail);
    }
    if (trace_on) trace_session(s->ssl);
    if (t.fingerprints[0] && check_pinned(link, s->ssl, t.fingerprints, !t.ca.path[0]) != 0) {
        keep_presented(s->ssl);
        arm(s, 1);
        SSL_shutdown(s->ssl); // the close notice, not waited for
        ERR_clear_error();
        release(s);
        return -1;
    }
    link->tls = s;
    link->transport = &tls_transport;
    return 0;
}
