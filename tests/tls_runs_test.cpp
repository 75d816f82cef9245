// Encryption = TLS end to end: stunnel4 on 127.0.0.1 in front of the gateway simulator stands
// for the mainframe's port wrapped in TLS; the certificates are made for the run by openssl.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "gateway.h"
#include "harness.h"

namespace {

bool on_path(const char* program)
{
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The test PKI, made once: a CA and a rogue CA; server certificates for localhost and
// 127.0.0.1 (good), for localhost only (dnsonly), from the rogue CA (rogueserver, and
// roguechain with the rogue CA after it), expired, self-signed (selfsigned); a client
// certificate, also as PKCS#12 files (one unprotected, one with a password) in the form
// Schannel imports. RSA keys: the form Schannel imports.
const std::string& pki()
{
    static std::string dir = [] {
        std::string d = scratch_dir("tls-pki");
        std::string script = "set -e; cd '" + d + "'\n" + R"(
ca() { openssl req -x509 -newkey rsa:2048 -nodes -keyout $1.key -subj "/CN=$2" -days 3 \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
        -out $1.pem 2>/dev/null; }
leaf() { # name, CA, days, extensions
    openssl req -new -newkey rsa:2048 -nodes -keyout $1.key -subj "/CN=$1" -out $1.csr 2>/dev/null
    printf '%s\n' "$4" > $1.ext
    openssl x509 -req -in $1.csr -CA $2.pem -CAkey $2.key -CAcreateserial -days $3 \
        -extfile $1.ext -out $1.pem 2>/dev/null; }
ca ca "Test gateway CA"
ca rogue "Rogue CA"
srv='extendedKeyUsage=serverAuth'
leaf good ca 2 "subjectAltName=DNS:localhost,IP:127.0.0.1
$srv"
leaf dnsonly ca 2 "subjectAltName=DNS:localhost
$srv"
leaf rogueserver rogue 2 "subjectAltName=DNS:localhost,IP:127.0.0.1
$srv"
leaf expired ca -1 "subjectAltName=DNS:localhost,IP:127.0.0.1
$srv"
# wine's Schannel fails the handshake ("internal error") with some client keys (6 of 200
# tried), each with a private exponent or CRT number shorter than its full width: make a
# client key without one.
full() { openssl rsa -in $1 -noout -text | awk '/^[A-Za-z]/ { s = $1; next }
    { gsub(/[ :]/, ""); h[s] = h[s] $0 }
    END { for (s in h) { v = h[s]; sub(/^(00)+/, "", v); n = length(v) / 2
              if (s == "privateExponent:" && n != 256) bad = 1
              if (s ~ /^(prime|exponent|coefficient)/ && n != 128) bad = 1 }
          exit bad }'; }
until leaf client ca 2 "extendedKeyUsage=clientAuth" && full client.key; do :; done
openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -subj "/CN=selfsigned" -days 2 \
    -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -addext "$srv" -out selfsigned.pem 2>/dev/null
cat rogueserver.pem rogue.pem > roguechain.pem; cp rogueserver.key roguechain.key
openssl pkey -in client.key -aes256 -passout pass:secret -out locked.key
p12() { openssl pkcs12 -export -in client.pem -inkey client.key -certpbe PBE-SHA1-3DES \
        -keypbe PBE-SHA1-3DES -macalg sha1 -passout pass:$2 -out $1.pfx; }
p12 client ''
p12 locked secret
)";
        std::string cmd = "sh -c \"$(cat <<'EOF'\n" + script + "\nEOF\n)\"";
        if (std::system(cmd.c_str()) != 0) d.clear();
        return d;
    }();
    return dir;
}

// A free port of 127.0.0.1 (bound, then released for the server to take).
int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    int port = 0;
    if (fd >= 0 && bind(fd, (sockaddr*)&sa, sizeof sa) == 0 &&
        getsockname(fd, (sockaddr*)&sa, &len) == 0)
        port = ntohs(sa.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

bool accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = fd >= 0 && connect(fd, (sockaddr*)&sa, sizeof sa) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// stunnel in the foreground, owned by the test, in front of a port of 127.0.0.1.
struct tls_port {
    pid_t pid = -1;
    int port = 0;
    std::string log; // stunnel's log

    // extra: more lines of the service's section (client certificates, versions).
    tls_port(int backend, const std::string& cert, const std::string& extra = "")
    {
        std::string dir = scratch_dir("stunnel-" + std::to_string(backend) + "-" + cert);
        port = free_port();
        std::string conf = dir + "/stunnel.conf";
        write_file(conf, std::string("foreground = yes\npid =\n[gw]\n") +
                             "accept = 127.0.0.1:" + std::to_string(port) + "\n" +
                             "connect = 127.0.0.1:" + std::to_string(backend) + "\n" +
                             "cert = " + pki() + "/" + cert + ".pem\n" + "key = " + pki() + "/" +
                             cert + ".key\n" + extra);
        log = dir + "/stunnel.log";
        pid = fork();
        if (pid == 0) {
            // Its log goes to a file of the scratch folder, not into the test's output.
            if (freopen(log.c_str(), "a", stdout) && freopen(log.c_str(), "a", stderr))
                execlp("stunnel4", "stunnel4", conf.c_str(), (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 100 && !accepts(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~tls_port()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// A relay between the method and the TLS port that changes one byte of the n-th application
// data record coming from the gateway (TLS 1.2: only application data travels as type 23).
struct altering_relay {
    int listen_fd = -1;
    int port = 0;
    std::thread worker;

    altering_relay(int target, int nth_record)
    {
        listen_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        bind(listen_fd, (sockaddr*)&sa, sizeof sa);
        getsockname(listen_fd, (sockaddr*)&sa, &len);
        port = ntohs(sa.sin_port);
        listen(listen_fd, 1);
        worker = std::thread([this, target, nth_record] { serve(target, nth_record); });
    }
    ~altering_relay()
    {
        shutdown(listen_fd, SHUT_RDWR);
        worker.join();
        close(listen_fd);
    }

    void serve(int target, int nth_record)
    {
        int client = accept(listen_fd, nullptr, nullptr);
        if (client < 0) return;
        int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((uint16_t)target);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(server, (sockaddr*)&sa, sizeof sa) == 0) {
            std::thread up([client, server] { pump(client, server, -1); });
            pump(server, client, nth_record);
            shutdown(client, SHUT_RDWR);
            shutdown(server, SHUT_RDWR);
            up.join();
        }
        close(server);
        close(client);
    }

    // Copies from one socket to the other, following the record headers to alter the last
    // byte (part of the integrity tag) of the nth application data record (nth < 0: none).
    static void pump(int from, int to, int nth)
    {
        unsigned char buf[16384], header[5];
        int header_len = 0, seen = 0;
        long body_left = 0;
        bool altering = false;
        for (;;) {
            ssize_t n = recv(from, buf, sizeof buf, 0);
            if (n <= 0) break;
            for (ssize_t i = 0; nth >= 0 && i < n; ++i) {
                if (body_left > 0) {
                    if (altering && body_left == 1) buf[i] ^= 0x01;
                    --body_left;
                    continue;
                }
                header[header_len++] = buf[i];
                if (header_len < 5) continue;
                header_len = 0;
                body_left = (header[3] << 8) | header[4];
                altering = header[0] == 23 && ++seen == nth;
            }
            if (send(to, buf, (size_t)n, MSG_NOSIGNAL) != n) break;
        }
    }
};

struct tls_run {
    run_result res;
    std::vector<gw_request> requests;
};

const char* const TLS_KEY = "TLSWS1PAYROLL427";

// One LJ run of the method against the simulator behind a TLS port. host: -n; options: more
// lines of the options file (before Encryption = TLS and, unless without_ca, the CA).
tls_run run_lj(gateway& gw, int port, const std::string& options, const char* host = "127.0.0.1",
               bool without_ca = false, const env_list& env = {})
{
    std::string opts = e2e_install_dir() + "/methods/TLS_videvu.opts";
    std::string ca = without_ca ? "" : "TLSCAFile = " + pki() + "/ca.pem\n";
    write_file(opts, options + "Encryption = tls\n" + ca + "CheckInterval = 0\nBlockTime = 0.1\n");
    tls_run r;
    r.res = run_method({"-t", "LJ", "-n", host, "-p", std::to_string(port), "-c", "TLS", "-s",
                        "WS1", "-j", "PAYROLL,42", "-d", "0,7", "PAYJOB"},
                       env, 30);
    r.requests = gw.requests();
    std::remove(opts.c_str());
    return r;
}

#define TLS_REQUIRE()                                                                              \
    do {                                                                                           \
        E2E_REQUIRE_INSTALL();                                                                     \
        if (!on_path("stunnel4") || !on_path("openssl")) GTEST_SKIP() << "no stunnel4 or openssl"; \
        ASSERT_FALSE(pki().empty()) << "the test PKI could not be made";                           \
    } while (0)

// The client certificate as the options name it: a PEM certificate and key on Linux, one
// PKCS#12 file on Windows.
std::string client_options()
{
    if (e2e_under_wine()) return "TLSCertFile = " + pki() + "/client.pfx\n";
    return "TLSCertFile = " + pki() + "/client.pem\nTLSKeyFile = " + pki() + "/client.key\n";
}

const std::vector<std::string> FOLLOWED = {"%CJ WAIT JOB00001",         "JOB JOB00001 WAITING",
                                           "%CJ EXEC JOB00001",         "JOB JOB00001 RUNNING",
                                           "%JS JOB JOB00001 ENDED OK", "JOB JOB00001 ENDED OK"};

std::vector<std::string> texts(const std::vector<gw_request>& requests)
{
    std::vector<std::string> out;
    for (const auto& r : requests) {
        EXPECT_FALSE(r.enciphered) << "inside TLS the records go plain: " << r.text;
        out.push_back(r.text);
    }
    return out;
}

} // namespace

TEST(TlsE2E, WholeRunsInsideTheSession)
{
    TLS_REQUIRE();
    const std::string key = TLS_KEY;
    const std::vector<std::string> all = {"CV " + key,
                                          "QS " + key + " CA7",
                                          "CJ " + key + " CA7 PAYJOB",
                                          "QJ " + key + " JOB00001",
                                          "QJ " + key + " JOB00001",
                                          "QJ " + key + " JOB00001",
                                          "FJ " + key + " JOB00001"};
    const std::string client = client_options();
    const std::string require =
        "CAfile = " + pki() + "/ca.pem\nverifyChain = yes\n" + "requireCert = yes\n";
    struct row {
        const char* name;
        const char* cert;
        std::string stunnel;
        std::string options;
        const char* host;
    } rows[] = {
        {"an IP address in the certificate", "good", "", "", "127.0.0.1"},
        {"a DNS name in the certificate", "dnsonly", "", "", "localhost"},
        {"TLSServerName names what the certificate carries", "dnsonly", "",
         "TLSServerName = localhost\n", "127.0.0.1"},
        {"a client certificate required and given", "good", require, client, "127.0.0.1"},
        {"TLS 1.2", "good", "sslVersionMax = TLSv1.2\n", "", "127.0.0.1"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        gateway gw("", '\n');
        tls_port tls(gw_port(gw.gw), r.cert, r.stunnel);
        tls_run run = run_lj(gw, tls.port, r.options, r.host);
        EXPECT_EQ(run.res.status, 0) << run.res.out << run.res.err;
        EXPECT_EQ(job_lines(run.res.out), FOLLOWED) << run.res.out;
        EXPECT_EQ(texts(run.requests), all);
    }
}

// Each refusal ends the run before any request reaches the gateway: status 2, one line,
// message 50 around the link's message that names the reason; a file's failure names the option
// that named it.
TEST(TlsE2E, RefusedSessionsSendNothing)
{
    TLS_REQUIRE();
    struct row {
        const char* name;
        const char* cert;
        std::string stunnel;
        std::string options;
        const char* link_message;
        std::string reason = ""; // a part of the message's text, where it is the same everywhere
    };
    bool wine = e2e_under_wine();
    std::vector<row> rows = {
        {"a name the certificate does not carry", "good", "", "TLSServerName = gw.example\n",
         "EQK11050051"},
        {"an IP address not in the certificate", "dnsonly", "", "", "EQK11050051"},
        {"a certificate of another CA", "rogueserver", "", "", "EQK11050050",
         wine ? ": the chain does not end at the CA of TLSCAFile" : ""},
        {"a certificate of another CA, that CA sent along", "roguechain", "", "", "EQK11050050"},
        {"an expired certificate", "expired", "", "", "EQK11050052"},
        {"only TLS 1.0 and 1.1 offered", "good",
         "sslVersionMin = TLSv1\nsslVersionMax = TLSv1.1\nciphers = DEFAULT:@SECLEVEL=0\n", "",
         "EQK11050053"},
        {"a client certificate required, none given (TLS 1.2)", "good",
         "CAfile = " + pki() + "/ca.pem\nverifyChain = yes\nrequireCert = yes\n" +
             "sslVersionMax = TLSv1.2\n",
         "", "EQK11050054"},
        {"a CA file that is not there", "good", "", "TLSCAFile = " + pki() + "/none.pem\n",
         "EQK11050056", ": TLSCAFile " + pki() + "/none.pem: No such file or directory"},
    };
    // The client's files as each platform takes them, each unusable.
    if (wine)
        rows.insert(
            rows.end(),
            {{"a PKCS#12 file with a password (never asked for)", "good", "",
              "TLSCertFile = " + pki() + "/locked.pfx\n", "EQK11050056",
              ": TLSCertFile " + pki() + "/locked.pfx: not a PKCS#12 file without a password"},
             {"a PEM certificate, not a PKCS#12 file", "good", "",
              "TLSCertFile = " + pki() + "/client.pem\n", "EQK11050056"},
             {"TLSKeyFile, which Windows does not use", "good", "",
              "TLSCertFile = " + pki() + "/client.pfx\nTLSKeyFile = " + pki() + "/client.key\n",
              "EQK11050056",
              ": TLSKeyFile is not used on Windows: the key goes with the certificate in "
              "the PKCS#12 file of TLSCertFile"}});
    else
        rows.insert(
            rows.end(),
            {{"a key that is not the client certificate's", "good", "",
              "TLSCertFile = " + pki() + "/client.pem\nTLSKeyFile = " + pki() + "/good.key\n",
              "EQK11050056", ": TLSKeyFile " + pki() + "/good.key: "},
             {"an encrypted key (never asked for)", "good", "",
              "TLSCertFile = " + pki() + "/client.pem\nTLSKeyFile = " + pki() + "/locked.key\n",
              "EQK11050056", ": TLSKeyFile " + pki() + "/locked.key: "},
             {"a key without a certificate", "good", "", "TLSKeyFile = " + pki() + "/client.key\n",
              "EQK11050056", ": TLSKeyFile without TLSCertFile"}});
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        gateway gw("", '\n');
        tls_port tls(gw_port(gw.gw), r.cert, r.stunnel);
        tls_run run = run_lj(gw, tls.port, r.options);
        EXPECT_EQ(run.res.status, 2) << run.res.out << run.res.err;
        auto lines = lines_of(run.res.out);
        ASSERT_EQ(lines.size(), 1u) << run.res.out;
        EXPECT_EQ(lines[0].rfind("%EQK91000050", 0), 0u) << run.res.out;
        EXPECT_NE(lines[0].find(r.link_message), std::string::npos) << run.res.out;
        EXPECT_NE(lines[0].find(r.reason), std::string::npos) << run.res.out;
        EXPECT_TRUE(run.requests.empty());
    }
}

// With TLS 1.3 a missing client certificate is refused only at the first read (under wine,
// TLS 1.2 only, in the handshake): the run still ends with status 2, names the refusal, and
// the gateway gets no request.
TEST(TlsE2E, ClientCertificateRefusedAfterTheHandshake)
{
    TLS_REQUIRE();
    gateway gw("", '\n');
    tls_port tls(gw_port(gw.gw), "good",
                 "CAfile = " + pki() + "/ca.pem\nverifyChain = yes\nrequireCert = yes\n");
    tls_run run = run_lj(gw, tls.port, "");
    EXPECT_EQ(run.res.status, 2) << run.res.out;
    EXPECT_NE(run.res.out.find("EQK11050054"), std::string::npos) << run.res.out;
    EXPECT_EQ(run.res.out.find("%JS"), std::string::npos) << run.res.out;
    EXPECT_TRUE(run.requests.empty());
}

// A party on the path that changes one byte of a reply (the forged end status): the session
// fails on that record, the run ends with a link error and never reports the job's end.
TEST(TlsE2E, AnAlteredReplyEndsTheRun)
{
    TLS_REQUIRE();
    for (int nth : {1, 4}) { // the "CV" reply; the first status query's reply
        SCOPED_TRACE(nth);
        gateway gw("", '\n');
        tls_port tls(gw_port(gw.gw), "good", "sslVersionMax = TLSv1.2\n");
        altering_relay relay(tls.port, nth);
        tls_run run = run_lj(gw, relay.port, "");
        EXPECT_EQ(run.res.status, 2) << run.res.out;
        EXPECT_NE(run.res.out.find("EQK11050057"), std::string::npos) << run.res.out;
        EXPECT_EQ(run.res.out.find("%JS"), std::string::npos) << run.res.out;
        EXPECT_EQ(run.res.out.find("ENDED OK"), std::string::npos) << run.res.out;
    }
}

// The trace shows the session (version, suite, the certificate's subject and fingerprint)
// and never a key.
TEST(TlsE2E, TheTraceShowsTheSession)
{
    TLS_REQUIRE();
    gateway gw("", '\n');
    tls_port tls(gw_port(gw.gw), "good");
    std::string traces = scratch_dir("tls-trace"), trace = traces + "/trace.txt";
    std::string opts = e2e_install_dir() + "/methods/TLS_videvu.opts";
    write_file(opts, "Encryption = TLS\nTLSCAFile = " + pki() + "/ca.pem\n" + client_options() +
                         "TraceFolder = " + traces + "\n");
    run_result res =
        run_method({"-t", "CF", "-n", "127.0.0.1", "-p", std::to_string(tls.port), "-c", "TLS",
                    "-s", "WS1", "-j", "PAYROLL,42", "-d", "0,7", "SYS1.DATA"},
                   {{"VIDEVU_TRACE", trace}}, 30);
    std::remove(opts.c_str());
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    std::string text = read_file(trace);
    // wine's Schannel has TLS 1.2 only.
    const char* version = e2e_under_wine() ? "TLS: TLSv1.2, TLS_" : "TLS: TLSv1.3, TLS_";
    EXPECT_NE(text.find(version), std::string::npos) << text;
    // The suite named whole, even where the system leaves a part unnamed (wine).
    EXPECT_EQ(text.find("<unknown>"), std::string::npos) << text;
    EXPECT_EQ(text.find("(0x0000)"), std::string::npos) << text;
    EXPECT_NE(text.find("/CN=good"), std::string::npos) << text;
    // The fingerprint as the openssl command prints it.
    FILE* p =
        popen(("openssl x509 -noout -fingerprint -sha256 -in " + pki() + "/good.pem").c_str(), "r");
    char line[256] = "";
    if (p) {
        if (!fgets(line, sizeof line, p)) line[0] = '\0';
        pclose(p);
    }
    std::string fp = line;
    fp = fp.substr(fp.find('=') + 1);
    fp.erase(fp.find_last_not_of("\r\n") + 1);
    EXPECT_NE(text.find("SHA-256 " + fp), std::string::npos) << text << fp;
    EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos);
    std::string key = read_file(pki() + "/client.key");
    std::string body = key.substr(key.find('\n') + 1, 40);
    EXPECT_EQ(text.find(body), std::string::npos) << "the client key's text is in the trace";
}

// Linux: videvu hands a TLS run to videvu-tls beside it. Started through PATH (argv[0] without
// a folder) the run still reads the installation's options file; without videvu-tls it ends
// before any request, naming the program and why.
TEST(TlsE2E, TheMethodWithoutTlsHandsTheRunOver)
{
    TLS_REQUIRE();
    if (e2e_under_wine()) GTEST_SKIP() << "the Windows program carries TLS itself";
    namespace fs = std::filesystem;
    std::string dir = scratch_dir("tls-handover"), from = e2e_install_dir();
    fs::create_directories(dir + "/methods");
    for (const char* f : {"videvu", "videvu-tls"})
        fs::copy_file(from + "/methods/" + f, dir + "/methods/" + f);
    for (const char* f : {"catalog", "codeset"})
        fs::create_directory_symlink(from + "/" + f, dir + "/" + f);
    write_file(dir + "/methods/videvu.opts", "Encryption = TLS\nTLSCAFile = " + pki() +
                                                 "/ca.pem\nCheckInterval = 0\nBlockTime = 0.1\n");
    write_file(dir + "/components", "ZANDREL 8.1 " + dir + " kvxadm\n");
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (dir + "/methods:" + path).c_str(), 1);
    gateway gw("", '\n');
    tls_port tls(gw_port(gw.gw), "good");
    auto run = [&] {
        return run_command({"videvu", "-t", "LJ", "-n", "127.0.0.1", "-p", std::to_string(tls.port),
                            "-c", "NONE", "-s", "WS1", "-j", "PAYROLL,42", "-d", "0,7", "PAYJOB"},
                           {{"GRENDIX_COMPONENT_FILE", dir + "/components"}}, 30);
    };
    run_result res = run();
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    EXPECT_EQ(job_lines(res.out), FOLLOWED) << res.out;

    fs::remove(dir + "/methods/videvu-tls");
    size_t sent = gw.requests().size();
    res = run();
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(res.status, 2);
    EXPECT_EQ(job_lines(res.out),
              std::vector<std::string>{"%EQK91000050  No TLS session with the gateway; no request "
                                       "was sent: EQK11050058  TLS: the program with TLS could not "
                                       "be started: " +
                                       dir + "/methods/videvu-tls: No such file or directory"})
        << res.out;
    EXPECT_EQ(gw.requests().size(), sent);
}

namespace {
// The files of the libraries of names that the method's own process loaded, as wine's load log
// shows them (WINEDEBUG=+pid,+loaddll: each line begins with the process id; wine's services,
// started by a run, write there too), in lower case.
std::vector<std::string> loaded_dlls(const std::string& log, const std::vector<std::string>& names)
{
    const std::string mark = ":trace:loaddll:build_module loaded l\"";
    std::vector<std::string> found;
    std::string pid;
    for (std::string l : lines_of(log)) {
        std::transform(l.begin(), l.end(), l.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        size_t from = l.find(mark), end = l.find('"', from + mark.size());
        if (from == std::string::npos || end == std::string::npos) continue;
        std::string file;
        for (size_t i = from + mark.size(); i < end; ++i) // the log doubles each backslash
            if (l[i] != '\\' || l[i - 1] != '\\') file += l[i];
        std::string line_pid = l.substr(0, l.find(':'));
        if (file.ends_with("\\videvu.exe")) pid = line_pid;
        if (pid.empty() || line_pid != pid) continue;
        for (const std::string& n : names)
            if (file.ends_with("\\" + n)) found.push_back(file);
    }
    return found;
}
} // namespace

// Windows: Schannel's libraries are loaded by a TLS run alone, from the system folder (a plain
// run that loaded them started twice as slowly under wine); one that cannot be loaded ends a TLS
// run before any request, naming it.
TEST(TlsE2E, TheWindowsProgramLoadsTlsLibrariesForTlsAlone)
{
    TLS_REQUIRE();
    if (!e2e_under_wine()) GTEST_SKIP() << "the Windows program's libraries";
    const std::vector<std::string> tls_dlls = {"secur32.dll", "crypt32.dll", "bcrypt.dll"};
    const env_list logged = {{"WINEDEBUG", "+pid,+loaddll"}};

    gateway plain_gw("", '\n');
    std::string opts = e2e_install_dir() + "/methods/PLAIN_videvu.opts";
    write_file(opts, "Encryption = NO\nCheckInterval = 0\nBlockTime = 0.1\n");
    run_result plain =
        run_method({"-t", "LJ", "-n", "127.0.0.1", "-p", std::to_string(gw_port(plain_gw.gw)), "-c",
                    "PLAIN", "-s", "WS1", "-j", "PAYROLL,42", "-d", "0,7", "PAYJOB"},
                   logged, 30);
    std::remove(opts.c_str());
    EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_EQ(job_lines(plain.out), FOLLOWED) << plain.out;
    // The log is there: the socket library is loaded by every run.
    EXPECT_EQ(loaded_dlls(plain.err, {"ws2_32.dll"}).size(), 1u) << plain.err;
    EXPECT_EQ(loaded_dlls(plain.err, tls_dlls), std::vector<std::string>{}) << plain.err;

    gateway gw("", '\n');
    tls_port tls(gw_port(gw.gw), "good");
    tls_run run = run_lj(gw, tls.port, "", "127.0.0.1", false, logged);
    EXPECT_EQ(run.res.status, 0) << run.res.out << run.res.err;
    EXPECT_EQ(job_lines(run.res.out), FOLLOWED) << run.res.out;
    std::vector<std::string> dlls = loaded_dlls(run.res.err, tls_dlls);
    std::sort(dlls.begin(), dlls.end());
    EXPECT_EQ(dlls, (std::vector<std::string>{"c:\\windows\\system32\\bcrypt.dll",
                                              "c:\\windows\\system32\\crypt32.dll",
                                              "c:\\windows\\system32\\secur32.dll"}))
        << run.res.err;

    // wine's switch turns a library off: it cannot be loaded.
    size_t sent = gw.requests().size();
    run = run_lj(gw, tls.port, "", "127.0.0.1", false, {{"WINEDLLOVERRIDES", "secur32=d"}});
    EXPECT_EQ(run.res.status, 2) << run.res.out << run.res.err;
    std::vector<std::string> lines = job_lines(run.res.out);
    ASSERT_EQ(lines.size(), 1u) << run.res.out;
    EXPECT_EQ(lines[0].rfind("%EQK91000050  No TLS session with the gateway; no request was sent: "
                             "EQK11050058  TLS: the program with TLS could not be started: "
                             "secur32.dll from the system folder: ",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(gw.requests().size(), sent);
}

namespace {
// A certificate's SHA-256 fingerprint as openssl prints it ("AB:CD:...").
std::string fingerprint_of(const std::string& cert)
{
    std::string cmd =
        "openssl x509 -noout -fingerprint -sha256 -in '" + pki() + "/" + cert + ".pem' 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    size_t eq = out.find('=');
    out = eq == std::string::npos ? "" : out.substr(eq + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}
} // namespace

// TLSFingerprint: the certificate must be one it names. Without TLSCAFile the pin alone
// authenticates (a self-signed certificate, whose chain no root would accept; the name is not
// compared) and the dates still hold; with TLSCAFile the chain is checked too. A mismatch, or
// an entry that is no fingerprint, sends nothing: status 2 and message 59.
TEST(TlsE2E, PinnedCertificates)
{
    TLS_REQUIRE();
    std::string self = fingerprint_of("selfsigned"), good = fingerprint_of("good"),
                expired = fingerprint_of("expired");
    ASSERT_EQ(self.size(), 95u) << self;
    std::string bare_lower; // the same fingerprint without colons, in lower case
    for (char c : good)
        if (c != ':') bare_lower += (char)std::tolower((unsigned char)c);
    struct row {
        const char* name;
        const char* cert;
        std::string pins;
        bool with_ca;
        int status;
        std::string message; // for a refusal: the link's message and a part of its text
    } rows[] = {
        {"a self-signed certificate pinned", "selfsigned", self, false, 0, ""},
        {"a change-over: the new certificate second", "selfsigned", good + "," + self, false, 0,
         ""},
        {"a pin with the CA file, without colons, lower case", "good", bare_lower, true, 0, ""},
        {"the name is not compared: the pin names the certificate", "selfsigned",
         self + "\nTLSServerName = gw.example", false, 0, ""},
        {"the wrong pin", "selfsigned", good, false, 2,
         "EQK11050059  TLS: the certificate is not in TLSFingerprint: " + self},
        {"a good chain, another certificate pinned", "good", self, true, 2, "EQK11050059"},
        {"a pinned certificate that has expired", "expired", expired, false, 2, "EQK11050052"},
        {"a list cut at a blank", "selfsigned", self + ",", false, 2,
         "EQK11050059  TLS: the certificate is not in TLSFingerprint: entry \"\" is no SHA-256 "
         "fingerprint"},
        {"a fingerprint too short", "selfsigned", self.substr(0, 92), false, 2, "EQK11050059"},
        {"no pin and no CA file: the system's roots", "selfsigned", "", false, 2, "EQK11050050"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        gateway gw("", '\n');
        tls_port tls(gw_port(gw.gw), r.cert);
        std::string options = r.pins.empty() ? "" : "TLSFingerprint = " + r.pins + "\n";
        tls_run run = run_lj(gw, tls.port, options, "127.0.0.1", !r.with_ca);
        EXPECT_EQ(run.res.status, r.status) << run.res.out << run.res.err;
        if (r.status == 0) {
            EXPECT_EQ(job_lines(run.res.out), FOLLOWED) << run.res.out;
            continue;
        }
        auto lines = lines_of(run.res.out);
        ASSERT_EQ(lines.size(), 1u) << run.res.out;
        EXPECT_EQ(lines[0].rfind("%EQK91000050", 0), 0u) << run.res.out;
        EXPECT_NE(lines[0].find(r.message), std::string::npos) << run.res.out;
        EXPECT_TRUE(run.requests.empty());
    }
}

// videvu --check over TLS (on Linux handed to videvu-tls as a run is): the session's version
// and suite, the certificate's subject, fingerprint and days left; a wrong pin fails the TLS
// step with a run's status and message, and no request reaches the gateway.
TEST(TlsE2E, CheckShowsTheSession)
{
    TLS_REQUIRE();
    std::string good = fingerprint_of("good"), self = fingerprint_of("selfsigned");
    std::string ca = "TLSCAFile = " + pki() + "/ca.pem\n";
    // A failed check still shows the certificate that the gateway presented: the one to pin.
    struct row {
        const char* name;
        const char* presented; // by the gateway
        std::string options;
        int status;
        std::string message; // the failure's message, then the certificate's two lines
    } rows[] = {
        {"pinned", "good", ca + "TLSFingerprint = " + good + "\n", 0, ""},
        {"another pin", "good", ca + "TLSFingerprint = " + self + "\n", 2,
         "EQK11050059  TLS: the certificate is not in TLSFingerprint: " + good},
        {"self-signed, nothing to verify it", "selfsigned", "", 2, "EQK11050050"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        gateway gw("", '\n');
        tls_port tls(gw_port(gw.gw), r.presented);
        std::string opts = e2e_install_dir() + "/methods/TLS_videvu.opts";
        write_file(opts, "Encryption = TLS\n" + r.options);
        run_result res = run_method(
            {"--check", "-n", "127.0.0.1", "-p", std::to_string(tls.port), "-c", "TLS"}, {}, 30);
        std::remove(opts.c_str());
        EXPECT_EQ(res.status, r.status) << res.out << res.err;
        std::vector<std::string> got;
        for (const std::string& l : lines_of(res.out))
            if (l.rfind("TLS ", 0) == 0 || l.rfind("    ", 0) == 0 || l.rfind("QS ", 0) == 0)
                got.push_back(l);
        std::string subject = std::string("    gateway certificate: /CN=") + r.presented;
        if (r.status == 0) {
            ASSERT_EQ(got.size(), 5u) << res.out;
            EXPECT_EQ(got[0].rfind("TLS           passed: TLSv1.", 0), 0u) << got[0];
            EXPECT_EQ(got[1], subject);
            EXPECT_EQ(got[2], "    SHA-256: " + good);
            EXPECT_EQ(got[3], "    expires in 1 days (renew it soon)");
            EXPECT_EQ(got[4].rfind("QS            passed", 0), 0u) << got[4];
            EXPECT_EQ(gw.requests().size(), 2u);
        } else {
            ASSERT_GE(got.size(), 4u) << res.out;
            EXPECT_EQ(got[0], "TLS           FAILED (status 2): Encryption = TLS");
            EXPECT_NE(got[1].find(r.message), std::string::npos) << got[1];
            EXPECT_EQ(got[2], subject) << res.out;
            EXPECT_EQ(got[3], "    SHA-256: " + fingerprint_of(r.presented)) << res.out;
            EXPECT_TRUE(gw.requests().empty());
        }
    }
}

// A stopped run ends its session with the close notice, whether it waited between two queries
// or for an answer that never came (BlockTime is a minute).
TEST(TlsE2E, AStoppedRunSendsTheCloseNotice)
{
    TLS_REQUIRE();
    for (const char* scenario : {"", "qj silent\n"}) {
        SCOPED_TRACE(scenario);
        gateway gw(scenario, '\n');
        tls_port tls(gw_port(gw.gw), "good", "debug = 7\n");
        std::string opts = e2e_install_dir() + "/methods/TLSSTOP_videvu.opts";
        write_file(opts, "Encryption = tls\nTLSCAFile = " + pki() +
                             "/ca.pem\nCheckInterval = 0.5\nBlockTime = 1\n");
        run_result r = run_method_stopped(
            {"-t", "MJ", "-n", "127.0.0.1", "-p", std::to_string(tls.port), "-c", "TLSSTOP", "-s",
             "WS1", "-j", "PAYROLL,42", "-d", "0,7", "JOB00077"},
            [&] { return gw.requests().size() >= 3; }, 500, {}, 30);
        std::remove(opts.c_str());
        EXPECT_EQ(r.status, 4) << r.out << r.err;
        ASSERT_FALSE(job_lines(r.out).empty()) << r.out;
        EXPECT_EQ(job_lines(r.out).back().rfind("%EQK91000065 ", 0), 0u) << r.out;
        // stunnel writes its log as it goes: the close notice is in it once the run ended.
        std::string log;
        for (int i = 0; i < 40 && log.find("Connection closed") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            log = read_file(tls.log);
        }
        EXPECT_NE(log.find("TLS alert (read): warning: close notify"), std::string::npos) << log;
    }
}

// Without TLSCAFile the roots are the system's own: a CA that the environment names through
// OpenSSL's variables (a file, or a folder made with openssl rehash) makes no gateway trusted,
// as root or not.
TEST(TlsE2E, TheEnvironmentNamesNoTrustedRoot)
{
    TLS_REQUIRE();
    std::string folder = scratch_dir("tls-env-roots");
    std::filesystem::copy_file(pki() + "/rogue.pem", folder + "/rogue.pem",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(std::system(("openssl rehash '" + folder + "' >/dev/null 2>&1").c_str()), 0);
    const env_list rows[] = {
        {{"SSL_CERT_FILE", pki() + "/rogue.pem"}},
        {{"SSL_CERT_DIR", folder}},
        {{"SSL_CERT_FILE", pki() + "/rogue.pem"}, {"SSL_CERT_DIR", folder}},
    };
    std::string opts = e2e_install_dir() + "/methods/TLS_videvu.opts";
    write_file(opts, "Encryption = TLS\nCheckInterval = 0\nBlockTime = 0.1\n");
    for (const auto& env : rows) {
        SCOPED_TRACE(env[0].first);
        gateway gw("", '\n');
        tls_port tls(gw_port(gw.gw), "rogueserver");
        run_result res =
            run_method({"-t", "LJ", "-n", "127.0.0.1", "-p", std::to_string(tls.port), "-c", "TLS",
                        "-s", "WS1", "-j", "PAYROLL,42", "-d", "0,7", "PAYJOB"},
                       env, 30);
        EXPECT_EQ(res.status, 2) << res.out << res.err;
        EXPECT_NE(res.out.find("EQK11050050"), std::string::npos) << res.out;
        EXPECT_EQ(res.out.find("ENDED OK"), std::string::npos) << res.out;
        EXPECT_TRUE(gw.requests().empty());
    }
    std::remove(opts.c_str());
}

// Linux: the hand-over passes on only the variables the method keeps. In place of videvu-tls a
// script writes down the environment it was started with.
TEST(TlsE2E, TheHandOverPassesOnlyTheKeptVariables)
{
    E2E_REQUIRE_INSTALL();
    if (e2e_under_wine()) GTEST_SKIP() << "the Windows program carries TLS itself";
    namespace fs = std::filesystem;
    std::string dir = scratch_dir("tls-handover-env");
    fs::create_directories(dir + "/methods");
    fs::copy_file(e2e_install_dir() + "/methods/videvu", dir + "/methods/videvu",
                  fs::copy_options::overwrite_existing);
    std::string seen = dir + "/seen-environment";
    write_file(dir + "/methods/videvu-tls",
               "#!/bin/sh\ntr '\\000' '\\n' < /proc/$$/environ > '" + seen + "'\n");
    fs::permissions(dir + "/methods/videvu-tls", fs::perms::owner_all);
    write_file(dir + "/methods/videvu.opts", "Encryption = TLS\n");
    bool root = geteuid() == 0;
    const env_list env = {{"LANG", "C.UTF-8"},
                          {"TZ", ":/tmp/zone"},
                          {"NLSPATH", "/nowhere/%N"},
                          {"SSL_CERT_FILE", "/tmp/ca.pem"},
                          {"OPENSSL_CONF", "/tmp/openssl.cnf"},
                          {"LD_PRELOAD", "/tmp/x.so"},
                          {"VIDEVU_UNDOCUMENTED", "1"},
                          {"PATH", "/usr/bin:/bin"}};
    run_result res = run_command(
        {dir + "/methods/videvu", "-t", "LJ", "-n", "127.0.0.1", "-p", "1", "PAYJOB"}, env, 30);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    const std::set<std::string> documented = {"VIDEVU_TRACE",
                                              "LC_ALL",
                                              "LC_MESSAGES",
                                              "LC_CTYPE",
                                              "LANG",
                                              "NLSPATH",
                                              "NLX_CODESET",
                                              "KVX_NLXDIR",
                                              "NLXDIR",
                                              "BINDIR",
                                              "UNIDATESTRIP",
                                              "GRENDIX_COMPONENT_FILE",
                                              "TZ"};
    std::set<std::string> got;
    for (const std::string& line : lines_of(read_file(seen))) {
        std::string name = line.substr(0, line.find('='));
        EXPECT_EQ(documented.count(name), 1u) << line;
        got.insert(line);
    }
    EXPECT_EQ(got.count("LANG=C.UTF-8"), 1u);
    EXPECT_EQ(got.count("NLSPATH=/nowhere/%N"), 1u);
    // A file form of TZ is the account's own business, and goes when privileged.
    EXPECT_EQ(got.count("TZ=:/tmp/zone"), root ? 0u : 1u) << (root ? "as root" : "not root");
}
