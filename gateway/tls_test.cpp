// The TLS transport against ports that give no session.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "link.h"
#include "loopback_peer.h"
#include "tls.h"
#include "tls_pin.h"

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

// TLSFingerprint's list is checked before any handshake: each entry 32 bytes in hexadecimal,
// colons between bytes optional, either case, blanks around an entry ignored; anything else
// (also an empty entry, which a list cut at a blank leaves) is refused, naming the entry.
TEST(LinkTls, PinListsAreCheckedWhole)
{
    const std::string fp = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:"
                           "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
    std::string bare;
    for (char c : fp)
        if (c != ':') bare += (char)std::tolower((unsigned char)c);
    struct row {
        std::string list;
        bool good;
    } rows[] = {
        {fp, true},
        {bare, true},
        {fp + "," + bare, true},
        {" " + fp + " , " + fp + " ", true},
        {fp + ",", false},
        {"", false},
        {fp.substr(0, fp.size() - 3), false},
        {fp + ":00", false},
        {fp + ":", false},
        {"XY" + fp.substr(2), false},
        {bare.substr(1), false},
        {"AB::CD" + fp.substr(5), false},
    };
    gateway_link link;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.list);
        link.last_error = {};
        EXPECT_EQ(tls_check_pin_list(&link, r.list.c_str()), r.good ? 0 : -1);
        if (!r.good) {
            EXPECT_EQ(link.last_error.err_where, LINKSTEP_TLS_PIN);
        }
    }
    unsigned char digest[TLS_DIGEST_SIZE];
    for (int i = 0; i < TLS_DIGEST_SIZE; ++i)
        digest[i] = (unsigned char)"\xAB\xCD\xEF\x01\x23\x45\x67\x89"[i % 8];
    EXPECT_EQ(tls_match_pin(&link, (bare + "," + fp).c_str(), digest), 0);
    digest[31] ^= 1;
    EXPECT_EQ(tls_match_pin(&link, fp.c_str(), digest), -1);
    char text[TLS_FINGERPRINT_TEXT];
    tls_fingerprint_text(digest, text, sizeof text);
    EXPECT_EQ(std::string(link.detail), text);
}
