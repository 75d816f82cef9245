// The TLS transport against ports that give no session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "link.h"
#include "loopback_peer.h"
#include "tls.h"

namespace {
constexpr uint16_t NO_SESSION = LINKSTEP_TLS_HANDSHAKE;
} // namespace

// A port that does not speak TLS (one that answers in plain text, one that closes, one that
// stays silent past the connect time) gives no session: a TLS failure, the link left connected
// for its close, and never the plain transport in use.
TEST(LinkTls, APortWithoutTlsGivesNoSession)
{
    struct row {
        const char* name;
        loopback_peer::script peer;
    } rows[] = {
        {"plain text", [](os_socket_t s) { loopback_peer::put(s, "HTTP/1.0 400 Bad\r\n\r\n"); }},
        {"closes", [](os_socket_t) {}},
        {"silent", [](os_socket_t) { std::this_thread::sleep_for(std::chrono::seconds(2)); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        loopback_peer peer(r.peer);
        gateway_link* link = nullptr;
        const link_params params = {1, true}; // its seconds also bound the handshake
        ASSERT_EQ(link_connect(&link, "127.0.0.1", peer.port, params), 0);
        tls_settings t;
        t.server_name = "127.0.0.1";
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(link_start_tls(link, t), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(link_last_error(link).err_class, LINKERR_TLS);
        EXPECT_EQ(link_last_error(link).err_where, NO_SESSION);
        EXPECT_EQ(link->transport, &link_plain_transport);
        char text[256];
        link_error_text(link, text, sizeof text);
        EXPECT_EQ(std::string(text).rfind("EQK110500" + std::to_string(NO_SESSION), 0), 0u) << text;
        EXPECT_EQ(link_close(&link), 0);
    }
}
