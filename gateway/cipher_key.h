// The key table of the gateway stream cipher, shared by the method and the gateway simulator.
#pragma once
#include <cstdint>

constexpr int CIPHER_KEY_SIZE = 278;

// The 278 bytes; both ends of a connection must hold the same values.
extern const uint8_t* const cipher_key;
