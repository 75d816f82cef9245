// The byte-wise XOR stream cipher of the gateway link.
#pragma once
#include <cstdint>

constexpr int CIPHER_BLOCK_SIZE = 19; // the opening block, sent in the clear

// The running state. Both indices step together through the key table.
struct link_cipher {
    uint32_t first_index = 0;
    uint32_t second_index = 0;
    int active = 0; // 1 once started; before that all traffic is plain
};

// Fills the 19-byte opening block from a seed (the method passes the time in seconds):
// 18, 1, sixteen bytes none of them 0, and a final 0.
void cipher_make_block(uint8_t* block, long seed);

// Starts the cipher from the opening block. 1 when started; 0 when byte 1 is not 1 (the state
// is then unchanged).
int cipher_start(link_cipher* c, const uint8_t* block);

// Enciphers or deciphers len bytes in place and advances the state. Nothing happens while the
// cipher is inactive or for a length below 1.
void cipher_apply(link_cipher* c, void* buf, int len);
