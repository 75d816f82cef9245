// The opening of the conversation, run by the installed method against the gateway simulator:
// plain and enciphered, the version and status answers, and the failures before any task.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "gateway.h"
#include "harness.h"
#include "oslayer.h"

namespace {
// A simulator for one test, with an options file for the run's options_name beside the program.
struct gateway_run {
    gw_server* gw = nullptr;
    std::string opts_path;
    run_result res;
    std::vector<gw_request> requests;

    explicit gateway_run(const std::string& scenario, bool ipv6 = false)
    {
        gw_config cfg;
        cfg.ipv6 = ipv6;
        std::string error;
        EXPECT_EQ(gw_parse_scenario(scenario, &cfg.scenario, &error), 0) << error;
        gw = gw_start(cfg, &error);
        EXPECT_NE(gw, nullptr) << error;
    }
    ~gateway_run()
    {
        gw_stop(gw);
        if (!opts_path.empty()) std::remove(opts_path.c_str());
    }

    // Options for the runs whose -c starts with part1.
    void options(const std::string& part1, const std::string& content)
    {
        opts_path = e2e_install_dir() + "/methods/" + part1 + "_videvu.opts";
        write_file(opts_path, content);
    }

    // Runs the method with -n host (127.0.0.1) and the simulator's port (or the given one).
    void run(const std::string& part1, const std::string& job, int port = 0,
             const char* host = "127.0.0.1")
    {
        res = run_method({"-t", "CF", "-n", host, "-p", std::to_string(port ? port : gw_port(gw)),
                          "-c", part1, "-s", "WS1", "-j", "JOB1,5", "-d", "0,7", job});
        requests = gw_requests(gw);
    }

    std::vector<std::string> texts(const std::string& command) const
    {
        std::vector<std::string> out;
        for (const auto& r : requests)
            if (r.text.compare(0, command.size() + 1, command + " ") == 0) out.push_back(r.text);
        return out;
    }
    size_t count_lines(const std::string& line) const
    {
        size_t n = 0;
        for (const auto& l : lines_of(res.out)) n += l == line;
        return n;
    }
    bool has_line_starting(const std::string& prefix) const
    {
        for (const auto& l : lines_of(res.out))
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

const char* const key = "HSWS1JOB157"; // options_name, station, job_name, job_number, key_number

// A socket bound to a free port of 127.0.0.1 that does not listen: connections to the port
// are refused. Returns the socket (-1 on failure) and the port.
int bound_port(int* port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd < 0 || bind(fd, (sockaddr*)&sa, sizeof sa) != 0 ||
        getsockname(fd, (sockaddr*)&sa, &len) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(sa.sin_port);
    return fd;
}
// A run that could not connect: status 2 and one line, message 1 around the link's message.
void expect_connect_failure(const run_result& res, const char* link_message)
{
    EXPECT_EQ(res.status, 2) << res.out << res.err;
    auto lines = lines_of(res.out);
    ASSERT_EQ(lines.size(), 1u) << res.out;
    EXPECT_EQ(lines[0].rfind("%EQK91000001", 0), 0u) << res.out;
    EXPECT_NE(lines[0].find(link_message), std::string::npos) << res.out;
}
} // namespace

TEST(Handshake, EncipheredByDefaultWithTheVersionReport)
{
    E2E_REQUIRE_INSTALL();
    gateway_run g("cv 6000 -- V1R3M2\n");
    g.run("HS", "SYS1.DATA");
    EXPECT_EQ(g.res.status, 0) << g.res.out << g.res.err;
    ASSERT_GE(g.requests.size(), 2u);
    EXPECT_TRUE(g.requests[0].enciphered);
    EXPECT_EQ(g.requests[0].text, std::string("CV ") + key);
    EXPECT_EQ(g.requests[1].text, std::string("QS ") + key + " CA7");

    // No job id: the version report. The version is kept without the reply's terminator, so
    // its standard-error line is not followed by an empty one.
    auto err = lines_of(g.res.err);
    auto rev = std::find(err.begin(), err.end(), "QZB GATEWAY: Program patch revision: V1R3M2");
    ASSERT_NE(rev, err.end()) << g.res.err;
    EXPECT_TRUE(rev + 1 == err.end() || !(rev + 1)->empty()) << g.res.err;
    EXPECT_TRUE(g.has_line_starting("KVX for UNIX ")) << g.res.out;
    EXPECT_EQ(g.count_lines("Program patch revision: $Revision: 1.22.1.2.1.4 $"), 1u) << g.res.out;
    EXPECT_EQ(g.count_lines("QZB GATEWAY : Program patch revision: V1R3M2"), 1u) << g.res.out;
}

TEST(Handshake, PlainWithAJobIdSendsNoBlockAndNoReport)
{
    E2E_REQUIRE_INSTALL();
    gateway_run g("");
    g.options("HSPLAIN", "Encryption = NO\n");
    g.run("HSPLAIN", "SYS1.DATA,JOB00042");
    EXPECT_EQ(g.res.status, 0) << g.res.out << g.res.err;
    ASSERT_GE(g.requests.size(), 2u);
    EXPECT_FALSE(g.requests[0].enciphered) << "the first bytes are the CV request";
    EXPECT_EQ(g.requests[0].text.rfind("CV HSPLAIN", 0), 0u);
    EXPECT_FALSE(g.has_line_starting("KVX for UNIX")) << g.res.out;
    EXPECT_EQ(g.res.err.find("QZB GATEWAY"), std::string::npos) << g.res.err;
}

TEST(Handshake, AHostNameIsResolvedFromTheHostsFile)
{
    // The statically linked Linux build resolves through glibc's own files service.
    E2E_REQUIRE_INSTALL();
    gateway_run g("");
    g.options("HSPLAIN", "Encryption = NO\n");
    g.run("HSPLAIN", "SYS1.DATA,JOB00042", 0, "localhost");
    EXPECT_EQ(g.res.status, 0) << g.res.out << g.res.err;
    ASSERT_GE(g.requests.size(), 1u) << g.res.out << g.res.err;
    EXPECT_EQ(g.requests[0].text.rfind("CV HSPLAIN", 0), 0u);
}

TEST(Handshake, AGatewayOnIPv6LoopbackPlainOrInBrackets)
{
    E2E_REQUIRE_INSTALL();
    for (const char* host : {"::1", "[::1]"}) {
        gateway_run g("", /*ipv6=*/true);
        g.options("HSPLAIN", "Encryption = NO\n");
        g.run("HSPLAIN", "SYS1.DATA,JOB00042", 0, host);
        EXPECT_EQ(g.res.status, 0) << host << "\n" << g.res.out << g.res.err;
        ASSERT_GE(g.requests.size(), 1u) << g.res.out << g.res.err;
        EXPECT_EQ(g.requests[0].text.rfind("CV HSPLAIN", 0), 0u);
    }
}

TEST(Handshake, AConnectThatHangsGivesUpAfterConnectTime)
{
    E2E_REQUIRE_INSTALL();
    // A listener that never accepts, its queue filled: a further connect neither completes nor
    // is refused.
    int port = 0;
    os_socket_t full = os_socket_listen_loopback(&port, OS_IPV4, 0);
    ASSERT_NE(full, OS_NO_SOCKET);
    std::vector<os_socket_t> waiting;
    os_address a;
    os_parse_address("127.0.0.1", &a);
    for (int i = 0; i < 8; ++i) {
        waiting.push_back(os_socket_tcp());
        if (os_socket_connect(waiting.back(), a, port, 1) != 0) break;
    }
    gateway_run g("");
    g.options("HSSLOW", "ConnectTime = 1\n");
    auto start = std::chrono::steady_clock::now();
    g.run("HSSLOW", "SYS1.DATA", port);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    for (os_socket_t s : waiting) os_socket_close(s);
    os_socket_close(full);
    expect_connect_failure(g.res, "EQK11050026");
    EXPECT_NE(g.res.out.find("127.0.0.1"), std::string::npos) << g.res.out;
}

TEST(Handshake, VersionOtherThan6000IsShownAndTheStatusStillAsked)
{
    E2E_REQUIRE_INSTALL();
    gateway_run g("cv 7 -- OLD GATEWAY\n");
    g.run("HS", "SYS1.DATA");
    EXPECT_EQ(g.res.status, 0) << g.res.out << g.res.err;
    EXPECT_EQ(g.count_lines(std::string("CVR ") + key + " 7 --OLD GATEWAY"), 1u) << g.res.out;
    EXPECT_EQ(g.texts("QS").size(), 1u);
    EXPECT_EQ(g.count_lines("QZB GATEWAY : Program patch revision: "), 1u) << g.res.out;

    // A version text of 20 characters keeps its first 15.
    gateway_run v("cv 6000 -- ABCDEFGHIJKLMNOPQRST\n");
    v.run("HS", "SYS1.DATA");
    EXPECT_EQ(v.count_lines("QZB GATEWAY : Program patch revision: ABCDEFGHIJKLMNO"), 1u)
        << v.res.out;
}

TEST(Handshake, StatusAnswersAndTheResends)
{
    E2E_REQUIRE_INSTALL();
    struct {
        const char* name;
        const char* scenario;
        const char* options;
        int status;
        size_t qs_requests;
        const char* line;  // a plain line expected ...
        size_t line_count; // ... this many times
    } cases[] = {
        {"busy to the end of the re-sends", "qs 9 -- BUSY\n", "", 2, 11, "BUSY", 11},
        {"busy with RetryCount 0", "qs 9 -- BUSY\n", "RetryCount = 0\n", 2, 1, "BUSY", 1},
        {"3 is busy for CA7", "qs 3 times=2 -- HELD\nqs 2\n", "", 0, 3, "HELD", 2},
        {"3 refuses for DLN", "qs 3 -- NOT STARTED\n", "Scheduler = DLN\n", 2, 1, "NOT STARTED", 1},
        {"4 refuses", "qs 4 -- NO SCHEDULER\n", "", 2, 1, "NO SCHEDULER", 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gateway_run g(k.scenario);
        g.options("HSQS", std::string("Encryption = NO\n") + k.options);
        g.run("HSQS", "SYS1.DATA");
        EXPECT_EQ(g.res.status, k.status) << g.res.out << g.res.err;
        auto qs = g.texts("QS");
        EXPECT_EQ(qs.size(), k.qs_requests);
        EXPECT_EQ(g.count_lines(k.line), k.line_count) << g.res.out;
        if (std::string(k.options).find("DLN") != std::string::npos && !qs.empty()) {
            EXPECT_EQ(qs[0].substr(qs[0].size() - 4), " DLN");
        }
    }
    // The re-sends used up: message 17 with the count of re-sends, as a plain line.
    gateway_run g("qs 9 -- BUSY\n");
    g.options("HSQS", "Encryption = NO\nRetryCount = 3\n");
    g.run("HSQS", "SYS1.DATA");
    auto lines = lines_of(g.res.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("EQK91000017", 0), 0u) << g.res.out;
    EXPECT_NE(lines.back().find("3"), std::string::npos) << g.res.out;
}

TEST(Handshake, FailuresBeforeAnyRequestEndWithStatus2)
{
    E2E_REQUIRE_INSTALL();
    {
        // Nothing listens on the port: message 1 around the connect step's text. The port
        // stays bound, so that no other process can start listening on it meanwhile.
        gateway_run g("");
        int port = 0;
        int holder = bound_port(&port);
        ASSERT_GE(holder, 0);
        g.run("HS", "SYS1.DATA", port);
        close(holder);
        expect_connect_failure(g.res, "EQK11050007");
    }
    {
        // The gateway closes instead of answering the opening block: message 4.
        gateway_run g("open close\n");
        g.run("HS", "SYS1.DATA,JOB00042");
        EXPECT_EQ(g.res.status, 2) << g.res.out << g.res.err;
        EXPECT_TRUE(g.requests.empty());
        auto lines = lines_of(g.res.out);
        ASSERT_EQ(lines.size(), 1u) << g.res.out;
        EXPECT_EQ(lines[0].rfind("%EQK91000004", 0), 0u) << g.res.out;
        EXPECT_NE(lines[0].find("EQK11050009"), std::string::npos) << g.res.out;
    }
}
