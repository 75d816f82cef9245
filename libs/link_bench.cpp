// Time per record of the two record readers: a peer on 127.0.0.1 writes records of a given
// size, the client reads them with one reader. Run under strace -c (Linux) or wine to see the
// system calls per record as well.
//
//   link_bench peek|byte [records] [record-bytes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link.h"
#include "loopback_peer.h"

int main(int argc, char* argv[])
{
    bool peek = argc > 1 && std::strcmp(argv[1], "peek") == 0;
    int records = argc > 2 ? std::atoi(argv[2]) : 2000;
    int size = argc > 3 ? std::atoi(argv[3]) : 1024;
    if (records < 1 || size < 2) return 2;

    uint8_t block[CIPHER_BLOCK_SIZE];
    cipher_make_block(block, 12345);
    std::string record(size - 1, 'R');
    record += '\n';
    loopback_peer peer([&](os_socket_t s) {
        link_cipher c;
        cipher_start(&c, block);
        for (int i = 0; i < records; ++i) {
            std::string wire = record;
            cipher_apply(&c, wire.data(), size);
            loopback_peer::put(s, wire);
        }
        loopback_peer::get_all(s);
    });
    gateway_link* link = nullptr;
    if (link_connect(&link, "127.0.0.1", peer.port) != 0) return 1;
    cipher_start(&link->cipher, block); // deciphering on, as for every reply

    std::string buf(size + 1, '\0');
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < records; ++i) {
        int remaining = size + 1;
        int r = peek ? link_recv_line(link, buf.data(), &remaining, '\n', 60, true)
                     : link_recv_line_bytewise(link, buf.data(), &remaining, '\n', 60, true);
        if (r != 0 || remaining != 1) {
            std::fprintf(stderr, "record %d: result %d, remaining %d\n", i, r, remaining);
            return 1;
        }
    }
    double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s reader: %d records of %d bytes: %.2f us per record\n", peek ? "peek" : "byte",
                records, size, us / records);
    link_close(&link);
    return 0;
}
