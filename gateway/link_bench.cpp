// Time per record of the two record readers: a peer on 127.0.0.1 writes records of a given
// size, the client reads them with one reader. Run under strace -c (Linux) or wine to see the
// system calls per record as well.
//
//   link_bench line|byte [records] [record-bytes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "link.h"
#include "oslayer.h"

namespace {

// The gateway's side: accepts one connection on 127.0.0.1, writes the records (one send each),
// then reads until the client closes.
struct record_writer {
    os_socket_t listener = OS_NO_SOCKET;
    int port = 0;
    std::thread thread;

    record_writer(const std::string& wire, size_t record_size)
    {
        listener = os_socket_listen_loopback(&port);
        thread = std::thread([this, wire, record_size] {
            os_socket_t s = os_socket_accept(listener);
            if (s == OS_NO_SOCKET) return;
            for (size_t at = 0; at < wire.size(); at += record_size)
                os_socket_send(s, wire.data() + at, (int)record_size);
            char sink[256];
            while (os_socket_recv(s, sink, sizeof sink) > 0) {
            }
            os_socket_close(s);
        });
    }
    ~record_writer()
    {
        os_socket_shutdown(listener);
        os_socket_close(listener);
        thread.join();
    }
};

} // namespace

int main(int argc, char* argv[])
{
    bool line = argc > 1 && std::strcmp(argv[1], "line") == 0;
    int records = argc > 2 ? std::atoi(argv[2]) : 2000;
    int size = argc > 3 ? std::atoi(argv[3]) : 1024;
    if (records < 1 || size < 2) return 2;

    uint8_t block[CIPHER_BLOCK_SIZE];
    cipher_make_block(block, 12345);
    std::string record(size - 1, 'R');
    record += '\n';
    std::string wire;
    link_cipher c;
    cipher_start(&c, block);
    for (int i = 0; i < records; ++i) {
        std::string enciphered = record;
        cipher_apply(&c, enciphered.data(), size);
        wire += enciphered;
    }
    record_writer peer(wire, (size_t)size);
    gateway_link* link = nullptr;
    if (link_connect(&link, "127.0.0.1", peer.port, {30, true}) != 0) return 1;
    cipher_start(&link->cipher, block); // deciphering on, as for every reply

    std::string buf(size + 1, '\0');
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < records; ++i) {
        int remaining = size + 1;
        int r = line ? link_recv_line(link, buf.data(), &remaining, '\n', 60, true)
                     : link_recv_line_bytewise(link, buf.data(), &remaining, '\n', 60, true);
        if (r != 0 || remaining != 1) {
            std::fprintf(stderr, "record %d: result %d, remaining %d\n", i, r, remaining);
            return 1;
        }
    }
    double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s reader: %d records of %d bytes: %.2f us per record\n", line ? "line" : "byte",
                records, size, us / records);
    link_close(&link);
    return 0;
}
