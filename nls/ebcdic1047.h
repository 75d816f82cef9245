// The built-in EBCDIC tables that kinds 4 and 8 read the invariant set through: code page 1047
// with byte 0x15 read as a line feed (as 0x25 is), and its inverse for U+0000 to U+00FF.
#pragma once
#include <array>
#include <cstdint>

extern const std::array<uint16_t, 256> ebcdic_to_ucs;   // byte -> code point
extern const std::array<uint8_t, 256> ucs_to_ebcdic;    // code point -> byte (0x6F where none)
extern const std::array<uint8_t, 256> ebcdic_invariant; // 1 for the 115 bytes of the invariant set
extern const std::array<uint8_t, 256>
    ucs_invariant; // 1 for the 114 code points of the invariant set
