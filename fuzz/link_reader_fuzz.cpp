// The record reader over a socket pair against the byte-wise reader: on every input, with and
// without the cipher, for any delimiter and any room, both must give the same result, sticky
// error (class, code and step), remaining room and bytes, leave the cipher in the same state and
// the same bytes for the next read (what the link holds, then what the socket still has).
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz_support.h"
#include "link.h"

namespace {

using reader = int (*)(gateway_link*, char*, int*, char, int, bool);

struct read_outcome {
    int result;
    link_error last; // the sticky error: class, code and step
    int remaining;
    std::string taken;
    std::string buffer; // the whole buffer: after a failure it holds what was taken before
    link_cipher cipher;
    std::string left; // what the next read gets: the link's held bytes, then the socket's
};

read_outcome read_once(reader read, const std::string& bytes, const link_cipher& cipher, int room,
                       char delimiter, bool decipher)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    // The input is at most a few KiB: it fits the socket's buffer, then the writer's end closes.
    if (!bytes.empty() && send(sv[1], bytes.data(), bytes.size(), 0) != (ssize_t)bytes.size())
        std::abort();
    shutdown(sv[1], SHUT_WR);

    gateway_link link;
    link.socket = sv[0];
    link.cipher = cipher;
    read_outcome o{};
    std::string buf((size_t)room + 1, '\0');
    o.remaining = room;
    o.result = read(&link, buf.data(), &o.remaining, delimiter, 5, decipher);
    if (o.remaining >= 0 && o.remaining <= room)
        o.taken = buf.substr(0, (size_t)(room - o.remaining));
    o.buffer = buf;
    o.last = link.last_error;
    o.cipher = link.cipher;
    if (link.held_at < link.held_end)
        o.left.assign(link.held + link.held_at, (size_t)(link.held_end - link.held_at));
    char rest[4096];
    ssize_t n;
    while ((n = recv(sv[0], rest, sizeof rest, 0)) > 0) o.left.append(rest, (size_t)n);
    close(sv[0]);
    close(sv[1]);
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    fuzz_input in{data, size};
    char delimiter = (char)in.byte();
    int room = (in.byte() << 8 | in.byte()) % 1500 + 1;
    uint8_t mode = in.byte();
    bool decipher = mode & 1;
    link_cipher cipher;
    if (mode & 2) {
        uint8_t block[CIPHER_BLOCK_SIZE];
        cipher_make_block(block, (long)in.u32());
        cipher_start(&cipher, block);
        // Somewhere along the stream, not at its start.
        std::string skip(in.byte(), '\0');
        cipher_apply(&cipher, skip.data(), (int)skip.size());
    }
    std::string bytes = in.rest();

    read_outcome a = read_once(link_recv_line, bytes, cipher, room, delimiter, decipher);
    read_outcome b = read_once(link_recv_line_bytewise, bytes, cipher, room, delimiter, decipher);
    FUZZ_REQUIRE(a.result == b.result);
    FUZZ_REQUIRE(a.last.err_class == b.last.err_class && a.last.err_code == b.last.err_code &&
                 a.last.err_where == b.last.err_where);
    FUZZ_REQUIRE(a.remaining == b.remaining);
    FUZZ_REQUIRE(a.remaining >= 0 && a.remaining <= room);
    FUZZ_REQUIRE(a.taken == b.taken && a.buffer == b.buffer);
    FUZZ_REQUIRE(a.cipher.first_index == b.cipher.first_index &&
                 a.cipher.second_index == b.cipher.second_index &&
                 a.cipher.active == b.cipher.active);
    FUZZ_REQUIRE(a.left == b.left);
    FUZZ_REQUIRE(a.taken.size() + a.left.size() <= bytes.size());
    return 0;
}
