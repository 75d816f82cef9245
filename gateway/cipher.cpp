// The stream cipher: every byte is XORed with two bytes of the key table whose positions
// step together, so one shared state serves both directions in the order bytes are handled.
#include "cipher.h"

#include "cipher_key.h"

void cipher_make_block(uint8_t* block, long seed)
{
    long x = seed % 29282; // remainder of signed division, as the gateway computes it
    block[0] = 1;
    block[1] = 1;
    for (int i = 2; i < 18; ++i) {
        uint8_t b = (uint8_t)(x % 256);
        block[i] = b ? b : 7; // the block is a string: no zero byte before the end
        x = (419 * x + 6173) % 29282;
    }
    block[18] = 0;
    block[0] = 18; // the length of the string from byte 0: bytes 1 to 17 are never 0
}

int cipher_start(link_cipher* c, const uint8_t* block)
{
    if (block[1] != 1) return 0;
    c->first_index = block[1 + (block[2] & 15)];
    c->second_index = block[1 + (block[3] & 15)];
    // Equal indices would give a keystream of zeros.
    if (c->first_index == c->second_index) c->second_index = (c->second_index + 91) % 256;
    c->active = 1;
    return 1;
}

void cipher_apply(link_cipher* c, void* buf, int len)
{
    if (!c || !c->active || len < 1) return;
    uint8_t* p = (uint8_t*)buf;
    uint32_t a = c->first_index, b = c->second_index;
    for (int i = 0; i < len; ++i) {
        p[i] ^= cipher_key[a] ^ cipher_key[b];
        if (++a == CIPHER_KEY_SIZE) a = 0;
        if (++b == CIPHER_KEY_SIZE) b = 0;
    }
    c->first_index = a;
    c->second_index = b;
}
