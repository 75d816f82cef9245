/* The floor for a whole LJ run: the six exchanges of the method's run (CV, QS, CJ, QJ, QJ,
 * FJ, unenciphered) with the same peek-then-take reader, and nothing else. Built with
 * -DLJCLIENT_TLS (and -lssl -lcrypto), the same exchanges go through a TLS session that
 * verifies the gateway as the method does: TLS 1.2 at least, the chain to the CA file, the
 * name or address in the certificate; OpenSSL reads no configuration file. Built for Windows
 * (x86_64-w64-mingw32-gcc, -lws2_32) it is the floor of the run under wine: Winsock, plain only.
 * Built static by scripts/bench-run.sh only; never installed.
 *   ljclient PORT
 *   ljclient PORT CAFILE NAME      (-DLJCLIENT_TLS) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <winsock2.h>

#define MSG_NOSIGNAL 0
#define SHUT_RDWR SD_BOTH
#define poll WSAPoll
#define close closesocket
typedef SOCKET socket_t;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
typedef int socket_t;
#endif
#ifdef LJCLIENT_TLS
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

static SSL* ssl;

/* The session over socket s, or 0 when the handshake or the verification fails. */
static SSL* start_tls(socket_t s, const char* ca_file, const char* name)
{
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, NULL);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return 0;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
    if (SSL_CTX_load_verify_locations(ctx, ca_file, NULL) != 1) return 0;
    SSL* t = SSL_new(ctx);
    struct in_addr a;
    X509_VERIFY_PARAM* param = SSL_get0_param(t);
    int named = inet_pton(AF_INET, name, &a) == 1 ? X509_VERIFY_PARAM_set1_ip_asc(param, name)
                                                  : X509_VERIFY_PARAM_set1_host(param, name, 0) &&
                                                        SSL_set_tlsext_host_name(t, name);
    if (!named || SSL_set_fd(t, s) != 1 || SSL_connect(t) != 1) return 0;
    return t;
}

static int put(socket_t s, const char* buf, int len)
{
    (void)s;
    return SSL_write(ssl, buf, len);
}
static int peek(socket_t s, char* buf, int len)
{
    (void)s;
    return SSL_peek(ssl, buf, len);
}
static int take(socket_t s, char* buf, int len)
{
    (void)s;
    return SSL_read(ssl, buf, len);
}
#else
static int put(socket_t s, const char* buf, int len)
{
    return (int)send(s, buf, len, MSG_NOSIGNAL);
}
static int peek(socket_t s, char* buf, int len)
{
    struct pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) return -1;
    return (int)recv(s, buf, len, MSG_PEEK);
}
static int take(socket_t s, char* buf, int len) { return (int)recv(s, buf, len, 0); }
#endif

/* One reply line into buf: wait, peek what is there, take up to the line end. */
static int get_line(socket_t s, char* buf, int size)
{
    int n = 0;
    while (n < size - 1) {
        int k = peek(s, buf + n, size - 1 - n);
        if (k <= 0) return -1;
        char* nl = memchr(buf + n, '\n', (size_t)k);
        int want = nl ? (int)(nl - (buf + n)) + 1 : k;
        if (take(s, buf + n, want) != want) return -1;
        n += want;
        if (nl) break;
    }
    buf[n] = '\0';
    return n;
}

static int ask(socket_t s, const char* req, char* reply, int size)
{
    int l = (int)strlen(req);
    if (put(s, req, l) != l) return -1;
    return get_line(s, reply, size);
}

int main(int argc, char** argv)
{
#ifdef LJCLIENT_TLS
    if (argc < 4) return 2;
#else
    if (argc < 2) return 2;
#endif
#ifdef _WIN32
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
    socket_t s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return 1;
#else
    socket_t s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 1;
#endif
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)atoi(argv[1]));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (struct sockaddr*)&a, sizeof a) != 0) return 1;
#ifdef LJCLIENT_TLS
    ssl = start_tls(s, argv[2], argv[3]);
    if (!ssl) return 1;
#endif
    const char* key = "BENCHWS1PAYROLL427";
    char req[256], reply[1024], job[64] = "";
    const char* fmt[] = {"CV %s\n",    "QS %s CA7\n", "CJ %s CA7 PAYJOB\n",
                         "QJ %s %s\n", "QJ %s %s\n",  "FJ %s %s\n"};
    for (int i = 0; i < 6; ++i) {
        snprintf(req, sizeof req, fmt[i], key, job);
        if (ask(s, req, reply, sizeof reply) <= 0) return 1;
        char* text = strstr(reply, " --");
        if (i == 2 && text) sscanf(text + 3, "%63s", job);
        if (i >= 3 && text) fputs(text + 3, stdout);
    }
    printf("%%JS %s\n", job);
#ifdef LJCLIENT_TLS
    SSL_shutdown(ssl);
#endif
    shutdown(s, SHUT_RDWR);
    close(s);
    return 0;
}
