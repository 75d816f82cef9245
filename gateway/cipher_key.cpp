// The key table of the stream cipher.
//
// The values come from a fixed generator so that they are written down once and can be
// rebuilt by any gateway: a 32-bit xorshift (shifts 13, 17, 5) started at 0x51C3A7E5; each
// step gives one byte, the top eight bits of the state after the step.
#include "cipher_key.h"

#include <array>

namespace {
constexpr std::array<uint8_t, CIPHER_KEY_SIZE> make_key()
{
    std::array<uint8_t, CIPHER_KEY_SIZE> key{};
    uint32_t x = 0x51C3A7E5u;
    for (auto& b : key) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = (uint8_t)(x >> 24);
    }
    return key;
}
constexpr auto key_values = make_key();
} // namespace

const uint8_t* const cipher_key = key_values.data();
