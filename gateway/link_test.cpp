// The transport against a peer on 127.0.0.1: connecting, records up to a delimiter, the
// failures and their texts, and the agreement of the two record readers.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "link.h"
#include "loopback_peer.h"

// The link makes its record with a non-throwing new; a test can make that one fail.
static bool fail_nothrow_new = false;
// Replaces the global non-throwing new for the whole test binary: with the flag set it returns
// null, so link_connect cannot make its record; otherwise it forwards to the throwing new and
// turns bad_alloc into null, keeping the non-throwing contract.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (fail_nothrow_new) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {
// A loopback connect is answered at once; the bound only has to be given.
constexpr link_params LOOPBACK = {30, true};

// Holds a connected link for one test and releases it.
struct connected {
    gateway_link* link = nullptr;
    // The checks use EXPECT, so a failed connect is recorded and the test goes on; link may then
    // be a record with no socket, or still null.
    explicit connected(int port)
    {
        EXPECT_EQ(link_connect(&link, "127.0.0.1", port, LOOPBACK), 0);
        EXPECT_EQ(link_last_error(link).err_class, LINKERR_NONE);
    }
    // link_close nulls the pointer, so a test that closed the link itself leaves nothing here to
    // close twice.
    ~connected()
    {
        if (link) link_close(&link);
    }
};

using reader_fn = int (*)(gateway_link*, char*, int*, char, int, bool);

// What one read left behind.
struct read_outcome {
    // The reader's return value, 0 or -1.
    int result;
    uint32_t cls, code; // the sticky error
    uint16_t where;
    int remaining;
    // Read with strnlen, so it stops at the first zero byte: in the zero-delimiter case "OK\0"
    // fills three bytes, but got is "OK".
    std::string got;      // the bytes placed into the buffer
    std::string rest;     // the next record that the socket still held
    // Both readers must leave the same value here, which shows they passed the same number of
    // bytes through the cipher.
    uint32_t first_index; // the cipher afterwards
};

struct record_case {
    const char* name;
    std::vector<std::string> chunks; // sent with a pause between them
    bool close_after;                // the peer closes after the chunks
    // The room handed to the reader as *remaining; the buffer gets one more zero byte so strnlen
    // always finds an end.
    int room;
    char delimiter;
    bool enciphered;
    // expected
    int result;
    uint16_t where;
    std::string got;
    int remaining;
    std::string rest;
};

// Remade from the same seed on every read_with call, so the peer's cipher, the link's cipher and
// both readers' runs all start from the same block.
uint8_t test_block[CIPHER_BLOCK_SIZE];

// One read against a fresh peer and link: the peer enciphers each chunk with its own cipher, and
// the link's cipher is started from the same block only in enciphered cases, so the two streams
// stay in step byte for byte.
read_outcome read_with(reader_fn reader, const record_case& rc)
{
    cipher_make_block(test_block, 1700000000);
    loopback_peer peer([&](os_socket_t s) {
        link_cipher c;
        if (rc.enciphered) cipher_start(&c, test_block);
        for (size_t i = 0; i < rc.chunks.size(); ++i) {
            // A 30 ms pause between chunks makes each chunk likely to arrive in its own receive,
            // so the reader has to gather a record over several calls.
            if (i) loopback_peer::pause_ms(30);
            std::string bytes = rc.chunks[i];
            cipher_apply(&c, bytes.data(), (int)bytes.size());
            loopback_peer::put(s, bytes);
        }
        if (!rc.close_after) loopback_peer::get_all(s); // stay until the client closes
    });
    connected c(peer.port);
    if (rc.enciphered) cipher_start(&c.link->cipher, test_block);

    // An unrelated error left by an earlier call must not show in the outcome.
    char dummy;
    // A receive on no socket leaves a system error behind; the outcome must come from the reader
    // itself, not from that leftover.
    os_socket_recv(OS_NO_SOCKET, &dummy, 1);

    std::vector<char> buf(rc.room + 1, '\0');
    read_outcome o{};
    o.remaining = rc.room;
    // Trace, first case: room 64, "HELLO\n" is 6 bytes, so remaining must come back as 58 and
    // "NEXT\n" must still be waiting.
    o.result = reader(c.link, buf.data(), &o.remaining, rc.delimiter, 5, rc.enciphered);
    o.cls = c.link->last_error.err_class;
    o.code = c.link->last_error.err_code;
    o.where = c.link->last_error.err_where;
    o.got.assign(buf.data(), strnlen(buf.data(), rc.room));
    o.first_index = c.link->cipher.first_index;
    // The rest is read with the byte reader into 63 bytes of room; its length is 63 minus the room
    // left. That checks what the first reader kept, in its held bytes or in the socket.
    if (o.result == 0 && !rc.rest.empty()) {
        char more[64] = {};
        int room = sizeof more - 1;
        link_recv_line_bytewise(c.link, more, &room, rc.delimiter, 5, rc.enciphered);
        o.rest.assign(more, sizeof more - 1 - room);
    }
    return o;
}

// clang-format off
const std::vector<record_case> record_cases = {
    {"one record, the next stays queued", {"HELLO\nNEXT\n"}, false, 64, '\n', false,
     0, 0, "HELLO\n", 58, "NEXT\n"},
    {"arrives a byte at a time", {"A", "B", "C", "\n", "Z\n"}, false, 64, '\n', false,
     0, 0, "ABC\n", 60, "Z\n"},
    {"longer than the room", {"ABCDEFG\n"}, false, 4, '\n', false, 0, 0, "ABCD", 0, "EFG\n"},
    {"delimiter is the last byte of the room", {"ABC\nD\n"}, false, 4, '\n', false,
     0, 0, "ABC\n", 0, "D\n"},
    {"gateway closes mid-record", {"ABC"}, true, 64, '\n', false,
     -1, LINKSTEP_PEER_CLOSED, "ABC", 64, ""},
    {"enciphered, two records in two pieces", {"CVR K 6000 --V1", "\nQSR K 2\n"}, false, 64,
     '\n', true, 0, 0, "CVR K 6000 --V1\n", 48, "QSR K 2\n"},
    {"zero byte ends the opening answer", {std::string("OK\0MORE\0", 8)}, false, 19, '\0', false,
     0, 0, "OK", 16, std::string("MORE\0", 5)},
};
// clang-format on
} // namespace

// Each case runs once with each reader against its own peer. The record reader is checked against
// the expected values, and the byte reader against the record reader on every field. Trace, room 4
// with "ABCDEFG\n": the reader stops full at "ABCD" with remaining 0 and result 0, and "EFG\n" is
// the next record.
TEST(LinkRecvLine, RecordReaderAgreesWithTheByteReader)
{
    for (const auto& rc : record_cases) {
        SCOPED_TRACE(rc.name);
        read_outcome line = read_with(link_recv_line, rc);
        read_outcome bytes = read_with(link_recv_line_bytewise, rc);
        EXPECT_EQ(line.result, rc.result);
        EXPECT_EQ(line.where, rc.where);
        EXPECT_EQ(line.got, rc.got);
        // After a failure the room left is not held to a value here, but the two readers must
        // still agree on it below.
        if (rc.result == 0) {
            EXPECT_EQ(line.remaining, rc.remaining);
        }
        EXPECT_EQ(line.rest, rc.rest);
        // A close in mid-record, as in the "ABC" case, is a system failure at the peer-closed step
        // with code 0. The bytes already placed stay in the buffer.
        if (rc.result != 0) {
            EXPECT_EQ(line.cls, LINKERR_SYSTEM);
            EXPECT_EQ(line.code, 0u) << "a close is told with code 0";
        }

        EXPECT_EQ(bytes.result, line.result);
        EXPECT_EQ(bytes.cls, line.cls);
        EXPECT_EQ(bytes.code, line.code);
        EXPECT_EQ(bytes.where, line.where);
        EXPECT_EQ(bytes.remaining, line.remaining);
        EXPECT_EQ(bytes.got, line.got);
        EXPECT_EQ(bytes.rest, line.rest);
        EXPECT_EQ(bytes.first_index, line.first_index);
    }
}

// The peer only reads and sends nothing, so each reader waits out its 1-second bound. That is
// class LINKERR_TIMEOUT, code 4, at the timeout step.
TEST(LinkRecvLine, NoByteInTimeIsATimeout)
{
    for (reader_fn reader : {link_recv_line, link_recv_line_bytewise}) {
        loopback_peer peer([](os_socket_t s) { loopback_peer::get_all(s); });
        connected c(peer.port);
        char buf[16];
        int remaining = 15;
        EXPECT_EQ(reader(c.link, buf, &remaining, '\n', 1, false), -1);
        EXPECT_EQ(c.link->last_error.err_class, LINKERR_TIMEOUT);
        EXPECT_EQ(c.link->last_error.err_code, 4u);
        EXPECT_EQ(c.link->last_error.err_where, LINKSTEP_TIMEOUT);
    }
}

// A connection the gateway resets: the socket's own answer, recorded by the transport at the
// step of the call that met it (receiving, for either reader; then sending).
TEST(LinkRecvLine, AResetIsToldAtTheStepThatMetIt)
{
    // A raw listener is used instead of loopback_peer, so the test decides when the peer's end is
    // closed.
    for (reader_fn reader : {link_recv_line, link_recv_line_bytewise}) {
        int port = 0;
        os_socket_t listener = os_socket_listen_loopback(&port);
        ASSERT_NE(listener, OS_NO_SOCKET);
        gateway_link* link = nullptr;
        ASSERT_EQ(link_connect(&link, "127.0.0.1", port, LOOPBACK), 0);
        os_socket_t peer = os_socket_accept(listener);
        // Closed with a request it never read, the peer's end resets the connection.
        ASSERT_EQ(link_send(link, "CV\n", 3), 0);
        // The first pause lets the request reach the peer before it closes; the second lets the
        // reset come back before the read.
        loopback_peer::pause_ms(50);
        os_socket_close(peer);
        os_socket_close(listener);
        loopback_peer::pause_ms(50);

        char buf[16];
        int remaining = 15;
        EXPECT_EQ(reader(link, buf, &remaining, '\n', 5, false), -1);
        const link_error& e = link->last_error;
        EXPECT_EQ(e.err_class, LINKERR_SYSTEM);
        // Linux tells the reset to the receive; wine's sockets see the close before it.
        if (e.err_where == LINKSTEP_RECV)
            EXPECT_NE(e.err_code, 0u);
        else
            EXPECT_TRUE(e.err_where == LINKSTEP_PEER_CLOSED && e.err_code == 0u)
                << e.err_where << " " << e.err_code;

        // Once the connection is reset, a send fails at the sending step with a nonzero socket
        // error. The same link_error reference e sees the new outcome.
        EXPECT_EQ(link_send(link, "QS\n", 3), -1);
        EXPECT_EQ(e.err_class, LINKERR_SYSTEM);
        EXPECT_NE(e.err_code, 0u);
        EXPECT_EQ(e.err_where, LINKSTEP_SEND);
        char text[256];
        link_error_text(link, text, sizeof text);
        // The text begins with the catalog and the step: 1105 and step 3 give "11050003", as the
        // other tests' prefixes show for steps 7, 10, 16, 17, 18 and 26.
        EXPECT_EQ(std::string(text).rfind("EQK11050003", 0), 0u) << text;
        link_close(&link);
    }
}

TEST(LinkConnect, DottedAddressInABlankPaddedField)
{
    loopback_peer peer([](os_socket_t s) { loopback_peer::put(s, "HI\n"); });
    std::string field = "127.0.0.1";
    // The host fills all 80 characters, the dotted address followed by blanks; the connect must
    // drop the blanks before it parses the address.
    field.resize(LINK_HOST_MAX, ' ');
    gateway_link* link = nullptr;
    ASSERT_EQ(link_connect(&link, field.c_str(), peer.port, LOOPBACK), 0);
    char buf[8];
    int remaining = 7;
    EXPECT_EQ(link_recv_line(link, buf, &remaining, '\n', 5, false), 0);
    EXPECT_EQ(std::string(buf, 3), "HI\n");
    // A successful close returns 0 and leaves the caller's pointer null.
    EXPECT_EQ(link_close(&link), 0);
    EXPECT_EQ(link, nullptr);
}

TEST(LinkConnect, RefusedAddressIsASystemFailureAtConnect)
{
    gateway_link* link = nullptr;
    // Nothing listens on that port, so the connect is refused: a system failure at the connect
    // step with a nonzero code.
    EXPECT_EQ(link_connect(&link, "127.0.0.1", refused_port(), LOOPBACK), -1);
    EXPECT_EQ(link_last_error(link).err_class, LINKERR_SYSTEM);
    EXPECT_NE(link_last_error(link).err_code, 0u);
    ASSERT_NE(link, nullptr) << "the record stays after a failed connect";
    EXPECT_EQ(link->socket, OS_NO_SOCKET);
    EXPECT_EQ(link->last_error.err_where, LINKSTEP_CONNECT);
    char text[256];
    EXPECT_EQ(link_error_text(link, text, sizeof text), 0);
    EXPECT_EQ(std::string(text).rfind("EQK11050007", 0), 0u) << text;
    link_close(&link);
}

namespace {
// A resolver that answers from a table, counting calls and pauses.
struct fake_resolver {
    // link_set_resolver takes plain function pointers, so the fake keeps its table and counters in
    // statics. Each new fake_resolver replaces the table and resets the counts, so the latest one
    // is the one in force.
    static inline std::vector<os_address> addrs;
    static inline int error = 0;
    static inline int calls = 0, pauses = 0, paused_seconds = 0;

    // An empty table fails every call with the set error, as the one-shot resolver reports a
    // failure; otherwise at most max addresses are copied.
    static int resolve(const char*, os_address* out, int max, int* err)
    {
        ++calls;
        if (addrs.empty()) {
            *err = error;
            return -1;
        }
        int n = 0;
        for (const os_address& a : addrs)
            if (n < max) out[n++] = a;
        return n;
    }
    static void pause(int s)
    {
        ++pauses;
        paused_seconds += s;
    }
    fake_resolver(std::vector<const char*> dotted, int err)
    {
        addrs.clear();
        for (const char* d : dotted) {
            os_address a;
            os_parse_address(d, &a);
            addrs.push_back(a);
        }
        error = err;
        calls = pauses = paused_seconds = 0;
        link_set_resolver(resolve, pause);
    }
    // Every destructor puts the real resolver and pause back, even when an older fake is still in
    // scope.
    ~fake_resolver() { link_set_resolver(nullptr, nullptr); }
};
} // namespace

TEST(LinkConnect, TriesEveryAddressOfTheNameInOrder)
{
    loopback_peer peer([](os_socket_t s) { loopback_peer::put(s, "UP\n"); });
    // Loopback addresses where nothing listens come first; only the last one accepts.
    fake_resolver fake({"127.0.0.2", "127.0.0.3", "127.0.0.1"}, 0);
    gateway_link* link = nullptr;
    ASSERT_EQ(link_connect(&link, "gateway.example", peer.port, LOOPBACK), 0);
    EXPECT_EQ(fake.calls, 1);
    char buf[8];
    int remaining = 7;
    EXPECT_EQ(link_recv_line(link, buf, &remaining, '\n', 5, false), 0);
    EXPECT_EQ(std::string(buf, 3), "UP\n");
    link_close(&link);

    // None accepts: the error of the last address stands.
    fake_resolver none({"127.0.0.2", "127.0.0.3"}, 0);
    EXPECT_EQ(link_connect(&link, "gateway.example", peer.port, LOOPBACK), -1);
    EXPECT_EQ(link_last_error(link).err_class, LINKERR_SYSTEM);
    EXPECT_EQ(link->last_error.err_where, LINKSTEP_CONNECT);
    link_close(&link);

    // A dotted address never asks the resolver.
    fake_resolver unused({}, OS_RESOLVE_NOT_FOUND);
    // The table is empty and set to fail, so any call to the resolver would show in calls; a
    // dotted host must parse directly.
    EXPECT_EQ(link_connect(&link, "127.0.0.1", refused_port(), LOOPBACK), -1);
    EXPECT_EQ(unused.calls, 0);
    link_close(&link);
}

TEST(LinkConnect, IPv6AddressesPlainInBracketsAndMixedWithIPv4)
{
    for (const char* host : {"::1", "[::1]", "[::1]   "}) {
        loopback_peer peer([](os_socket_t s) { loopback_peer::put(s, "V6\n"); }, OS_IPV6);
        gateway_link* link = nullptr;
        ASSERT_EQ(link_connect(&link, host, peer.port, LOOPBACK), 0) << host;
        // The address is kept without brackets or blanks, whichever of the three forms was given.
        EXPECT_STREQ(link->address, "::1");
        char buf[8];
        int remaining = 7;
        EXPECT_EQ(link_recv_line(link, buf, &remaining, '\n', 5, false), 0);
        EXPECT_EQ(std::string(buf, 3), "V6\n");
        link_close(&link);
    }
    // A name with both families where only one listens: the other is tried in turn, either way.
    struct {
        std::vector<const char*> addrs;
        int listening;
    } cases[] = {{{"::1", "127.0.0.1"}, OS_IPV4}, {{"127.0.0.1", "::1"}, OS_IPV6}};
    for (const auto& k : cases) {
        // The peer listens on this port on one family only, so the address of the other family is
        // refused there.
        int port = refused_port(); // free on both loopbacks, most likely
        loopback_peer peer([](os_socket_t s) { loopback_peer::put(s, "UP\n"); }, k.listening, port);
        ASSERT_NE(peer.listener, OS_NO_SOCKET);
        fake_resolver fake(k.addrs, 0);
        gateway_link* link = nullptr;
        ASSERT_EQ(link_connect(&link, "dual.example", peer.port, LOOPBACK), 0) << k.addrs[0];
        EXPECT_STREQ(link->address, k.listening == OS_IPV6 ? "::1" : "127.0.0.1");
        link_close(&link);
    }
}

namespace {
// A listener whose queue is full: further connects are neither accepted nor refused.
struct full_listener {
    os_socket_t listener = OS_NO_SOCKET;
    std::vector<os_socket_t> waiting;
    int port = 0;
    explicit full_listener(int at_port = 0)
    {
        port = at_port;
        // A backlog of 0 makes the queue fill after few connects. Each of at most eight client
        // sockets gets a 1-second bound, and the first one that fails shows the queue is full.
        listener = os_socket_listen_loopback(&port, OS_IPV4, 0);
        os_address a;
        os_parse_address("127.0.0.1", &a);
        for (int i = 0; i < 8; ++i) {
            os_socket_t s = os_socket_tcp();
            int r = os_socket_connect(s, a, port, 1);
            waiting.push_back(s);
            if (r != 0) break; // the queue is full now
        }
    }
    ~full_listener()
    {
        for (os_socket_t s : waiting) os_socket_close(s);
        os_socket_close(listener);
    }
};
} // namespace

TEST(LinkConnect, AttemptGivesUpAfterConnectTimeAndTheNextAddressIsTried)
{
    full_listener full;
    ASSERT_NE(full.listener, OS_NO_SOCKET);
    gateway_link* link = nullptr;
    const link_params params = {1, true};
    auto start = std::chrono::steady_clock::now();
    // The attempt is bounded by 1 second and must give up well within 4. It is told at
    // LINKSTEP_CONNECT_TIMEOUT, and its text names the address that timed out.
    EXPECT_EQ(link_connect(&link, "127.0.0.1", full.port, params), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(link_last_error(link).err_class, LINKERR_SYSTEM);
    EXPECT_EQ(link->last_error.err_where, LINKSTEP_CONNECT_TIMEOUT);
    EXPECT_EQ(link->socket, OS_NO_SOCKET);
    char text[256];
    link_error_text(link, text, sizeof text);
    EXPECT_EQ(std::string(text).rfind("EQK11050026", 0), 0u) << text;
    EXPECT_NE(std::string(text).find("127.0.0.1"), std::string::npos)
        << "names the address: " << text;

    // The same port on ::1 accepts: the name's second address is reached after the first gave up.
    loopback_peer peer([](os_socket_t s) { loopback_peer::put(s, "UP\n"); }, OS_IPV6, full.port);
    ASSERT_NE(peer.listener, OS_NO_SOCKET);
    fake_resolver fake({"127.0.0.1", "::1"}, 0);
    EXPECT_EQ(link_connect(&link, "slow.example", full.port, params), 0);
    EXPECT_STREQ(link->address, "::1");
    link_close(&link);
}

// The probes are turned on before the first wait that may outlast their idle minute (here a
// reply waited for two minutes), never for shorter waits, and never when turned off.
TEST(LinkConnect, KeepAliveInForceBeforeALongWaitUnlessTurnedOff)
{
    for (bool keepalive : {true, false}) {
        SCOPED_TRACE(keepalive);
        loopback_peer peer([](os_socket_t s) {
            loopback_peer::get_line(s);
            loopback_peer::put(s, "UP\n");
        });
        gateway_link* link = nullptr;
        const link_params params = {30, keepalive};
        ASSERT_EQ(link_connect(&link, "127.0.0.1", peer.port, params), 0);
        int on = -1, idle = -1, interval = -1;
        // A wait of exactly LINK_KEEPALIVE_IDLE seconds is not longer than the idle minute, so the
        // probes stay off.
        link_idle_ahead(link, LINK_KEEPALIVE_IDLE);
        ASSERT_EQ(os_socket_keepalive_in_force(link->socket, &on, &idle, &interval), 0);
        EXPECT_EQ(on, 0) << "a wait no longer than the idle minute";
        ASSERT_EQ(link_send(link, "Q\n", 2), 0);
        char buf[16];
        int room = sizeof buf;
        // The 120-second reply bound is longer than the idle minute, so the probes must be on here
        // when the params asked for them, and still off when they did not.
        ASSERT_EQ(link_recv_line(link, buf, &room, '\n', 120, false), 0);
        ASSERT_EQ(os_socket_keepalive_in_force(link->socket, &on, &idle, &interval), 0);
        EXPECT_EQ(on, keepalive ? 1 : 0);
        // Where the platform tells the times, they are the link's: probes well inside 5 minutes.
        if (keepalive && idle != -1) {
            EXPECT_EQ(idle, LINK_KEEPALIVE_IDLE);
        }
        if (keepalive && interval != -1) {
            EXPECT_EQ(interval, LINK_KEEPALIVE_INTERVAL);
        }
        link_close(&link);
    }
}

// Only "try again" is retried: six calls with a 5-second pause after each, six pauses and 30
// seconds in all. "Not found" ends after one call with no pause. Either way the resolver's error
// is the code, told at the resolving step.
TEST(LinkConnect, ResolverRetriesOnlyTryAgain)
{
    struct {
        int error;
        int calls, pauses;
    } cases[] = {{OS_RESOLVE_TRY_AGAIN, 6, 6}, {OS_RESOLVE_NOT_FOUND, 1, 0}};
    for (const auto& k : cases) {
        fake_resolver fake({}, k.error);
        gateway_link* link = nullptr;
        EXPECT_EQ(link_connect(&link, "nowhere.example", 1, LOOPBACK), -1);
        EXPECT_EQ(fake.calls, k.calls);
        EXPECT_EQ(fake.pauses, k.pauses);
        EXPECT_EQ(fake.paused_seconds, 5 * k.pauses);
        EXPECT_EQ(link_last_error(link).err_class, LINKERR_RESOLVE);
        EXPECT_EQ(link_last_error(link).err_code, (uint32_t)k.error);
        EXPECT_EQ(link->last_error.err_where, LINKSTEP_RESOLVE);
        char text[256];
        link_error_text(link, text, sizeof text);
        EXPECT_EQ(std::string(text).rfind("EQK11050010", 0), 0u) << text;
        // The message must carry the fixed resolver text of the same code.
        EXPECT_NE(std::string(text).find(winsock_error_text(link_last_error(link).err_code)),
                  std::string::npos)
            << text;
        link_close(&link);
    }
}

TEST(LinkErrors, ResolverTextsAndUnknownCodes)
{
    EXPECT_STREQ(winsock_error_text(11002), "Temporary error. A retry later may succeed.");
    EXPECT_STREQ(winsock_error_text(10014),
                 "Host name is not a valid part of the user address space.");
    EXPECT_STREQ(winsock_error_text(11004), "Request recognized but no address is available.");
    // 11005 and 0 are outside the table, so each gives an empty text.
    EXPECT_STREQ(winsock_error_text(11005), "");
    EXPECT_STREQ(winsock_error_text(0), "");
}

TEST(LinkSend, RecordOverTheSignedLengthIsRefusedAndNothingGoesOut)
{
    std::string received;
    {
        loopback_peer peer([&](os_socket_t s) { received = loopback_peer::get_all(s); });
        connected c(peer.port);
        // LINK_SEND_MAX + 1 is 32768, one more than a signed 16-bit length can hold.
        std::string big(LINK_SEND_MAX + 1, 'x');
        EXPECT_EQ(link_send(c.link, big.data(), (int)big.size()), -1);
        EXPECT_EQ(link_last_error(c.link).err_class, LINKERR_SYSTEM);
        // The refusal is told with the platform's message-too-long error, and nothing reaches the
        // peer.
        EXPECT_EQ(link_last_error(c.link).err_code, (uint32_t)os_error_msgsize());
        EXPECT_EQ(c.link->last_error.err_where, LINKSTEP_SEND);
        // The largest record that fits goes out whole.
        EXPECT_EQ(link_send(c.link, big.data(), LINK_SEND_MAX), 0);
    }
    // The block's end closed the link before the peer went, so get_all could end; exactly the
    // 32767 bytes of the second send arrived.
    EXPECT_EQ(received.size(), (size_t)LINK_SEND_MAX);
}

TEST(LinkClose, LaterOperationsFindNoLink)
{
    loopback_peer peer([](os_socket_t s) { loopback_peer::get_all(s); });
    gateway_link* link = nullptr;
    ASSERT_EQ(link_connect(&link, "127.0.0.1", peer.port, LOOPBACK), 0);
    char text[256];
    // With no failure yet, the text is the no-error message, step 18.
    EXPECT_EQ(link_error_text(link, text, sizeof text), 0);
    EXPECT_EQ(std::string(text).rfind("EQK11050018", 0), 0u) << "no failure: " << text;
    ASSERT_EQ(link_close(&link), 0);

    char buf[4];
    int remaining = 3;
    // After the close, link is null: each call finds no record and keeps class LINKERR_NOLINK,
    // code 2, process-wide, where link_last_error(nullptr) reads it.
    EXPECT_EQ(link_send(link, "x", 1), -1);
    EXPECT_EQ(link_last_error(nullptr).err_class, LINKERR_NOLINK);
    EXPECT_EQ(link_last_error(nullptr).err_code, 2u);
    EXPECT_EQ(link_recv_line(link, buf, &remaining, '\n', 1, false), -1);
    EXPECT_EQ(link_last_error(nullptr).err_class, LINKERR_NOLINK);
    EXPECT_EQ(link_close(&link), -1);
    EXPECT_EQ(link_last_error(nullptr).err_class, LINKERR_NOLINK);
    EXPECT_EQ(link_last_error(nullptr).err_code, 2u);

    // With no record, error_text returns -1 but still writes the no-link message, step 16.
    EXPECT_EQ(link_error_text(link, text, sizeof text), -1);
    EXPECT_EQ(std::string(text).rfind("EQK11050016", 0), 0u) << text;

    // No memory for a record: a system failure that has no record to keep it.
    fail_nothrow_new = true;
    EXPECT_EQ(link_connect(&link, "127.0.0.1", peer.port, LOOPBACK), -1);
    fail_nothrow_new = false;
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(link_last_error(nullptr).err_class, LINKERR_SYSTEM);
    EXPECT_EQ(link_last_error(nullptr).err_code, (uint32_t)ENOMEM);
    EXPECT_EQ(link_error_text(link, text, sizeof text), -1);
    EXPECT_EQ(std::string(text).rfind("EQK11050017", 0), 0u) << text;
}
