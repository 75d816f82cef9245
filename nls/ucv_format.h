// Layout of the code-set table files ("ucv" files). The one description shared by the reader
// (nls/codeset_open.cpp, nls/codeset.cpp) and the generator (tools/mkucv). Every integer is
// little-endian. A reader checks every number it takes from a file against the file's size.
//
// Header, 1760 bytes, the same for every kind:
//   0     u32   offset of the code area from the start of the file
//   8     3     "ucv"
//   48    u16   converter kind (1, 2, 3, 4, 6, 8, 10; anything else passes bytes through)
//   50    u16   0x1100: single-byte EBCDIC table (kind 8 whatever the kind field says)
//   56    u16   table parameter (unused by our kinds)
//   58    u16   substitution code point (kinds 1 and 8)
//   60    u8    substitution byte (kinds 1 and 8)
//   62    u16   table parameter (unused by our kinds)
//   64    4 u32 table parameters (kind 10: [0] number of index entries)
//   224   256 u16  from UTF-8: row number per high byte of a code point
//   736   256 u16  per byte value: its code point (kinds 1, 8); the to-UTF-8 row of that lead
//                  byte (kinds 2, 4; lead 0 holds the one-byte characters); the code point of
//                  a one-byte character or the first node of a longer one (kind 3)
//   1248  256 u8   byte class (kinds 2, 3): 1 one byte, n >= 2 starts an n-byte character,
//                  255 invalid
//   1504  256      zero
//
// The code area. "Unit" is a u16 of the area, a "pair" two units; row and node numbers count
// pairs, so row r starts at byte 4 * r of the area. 0xFFFF means "cannot be mapped".
//
// Kinds 1 and 8, single byte. The area holds from-UTF-8 rows of 256 bytes, one byte per low
// byte of the code point. A code point whose row holds the substitution byte, and which is not
// the substitution code point itself, cannot be mapped. Unused high bytes share one row filled
// with the substitution byte.
//
// Kind 2, double byte, and kind 4, EBCDIC mixed single and double byte. To-UTF-8 rows and
// from-UTF-8 rows are both 256 units, indexed by the second byte (to) or by the code point's
// low byte (from). A from value below 256 is one byte, any other two bytes, high byte first.
// Kind 4 reads and writes the invariant set through the built-in EBCDIC 1047 table, so its
// rows only matter for the other characters; 0x0E and 0x0F switch to and from double byte.
//
// Kind 3, multi byte (EUC). The area starts with prefix records of 16 bytes: record p at byte
// 16 * p, its first L bytes the prefix, L (at most 14) in the u16 at byte 14. A node at pair n
// is: count, base, then count units; byte c of a character selects unit (c - base), which is
// the next node for inner bytes and the code point for the last byte. A from-UTF-8 row is 256
// pairs (prefix number, value): value below 256 is one byte; else prefix 0xFFFF cannot be
// mapped and any other prefix p is written as record p's L bytes, then the value high byte
// first.
//
// Kind 10, GB18030. Characters are numbered by a linear index: two bytes b1 b2 (b1 0x81 to
// 0xFE, b2 0x40 to 0xFE but not 0x7F) have index b1 * 191 + b2 - 24702 (1 to 24066); four
// bytes b1 b2 b3 b4 (b2, b4 digits, b3 0x81 to 0xFE) have index
// (((b1 & 0x7F) * 10 + b2) * 126 + b3) * 10 + b4 - 50351, 24067 for 0x81 0x30 0x81 0x30.
// The area starts with the index-to-code-point array of N units (N = parameter at 64),
// followed by from-UTF-8 rows of 256 units as in kind 2, holding indexes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ucv {

constexpr size_t HEADER_SIZE = 1760;
constexpr size_t OFF_AREA = 0;
constexpr size_t OFF_MAGIC = 8;
constexpr size_t OFF_KIND = 48;
constexpr size_t OFF_EBCDIC = 50;
constexpr size_t OFF_SUBST_CP = 58;
constexpr size_t OFF_SUBST_BYTE = 60;
constexpr size_t OFF_PARAMS64 = 64;
constexpr size_t OFF_FROM_ROWS = 224;
constexpr size_t OFF_BYTE_MAP = 736;
constexpr size_t OFF_CLASS = 1248;

constexpr uint16_t EBCDIC_MARK = 0x1100;
constexpr uint16_t NONE = 0xFFFF;
constexpr uint8_t CLASS_INVALID = 255;
constexpr size_t PREFIX_RECORD = 16;
constexpr size_t PREFIX_MAX = 14;

constexpr uint8_t SO = 0x0E; // kind 4: enter double byte
constexpr uint8_t SI = 0x0F; // kind 4: leave double byte

// Kind 10 index arithmetic.
constexpr int GB_TWO_FIRST = 1;
constexpr int GB_TWO_LAST = 24066;
constexpr int GB_FOUR_FIRST = 24067;
inline int gb_two_index(int b1, int b2) { return b1 * 191 + b2 - 24702; }
inline int gb_four_index(int b1, int b2, int b3, int b4)
{
    return (((b1 & 0x7F) * 10 + b2) * 126 + b3) * 10 + b4 - 50351;
}
// Writes the bytes of an index (2 or 4); 0 for an index that names no sequence.
inline int gb_bytes(int index, uint8_t* out)
{
    if (index >= GB_TWO_FIRST && index <= GB_TWO_LAST) {
        int x = index + 24702 - 0x40;
        int b2 = x % 191 + 0x40;
        if (b2 == 0x7F) return 0;
        out[0] = (uint8_t)(x / 191);
        out[1] = (uint8_t)b2;
        return 2;
    }
    if (index < GB_FOUR_FIRST) return 0;
    int lin = index - GB_FOUR_FIRST;
    out[3] = (uint8_t)(lin % 10 + 0x30);
    lin /= 10;
    out[2] = (uint8_t)(lin % 126 + 0x81);
    lin /= 126;
    out[1] = (uint8_t)(lin % 10 + 0x30);
    lin /= 10;
    if (lin > 0xFE - 0x81) return 0;
    out[0] = (uint8_t)(lin + 0x81);
    return 4;
}

inline uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t rd32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void wr16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void wr32(uint8_t* p, uint32_t v)
{
    wr16(p, (uint16_t)v);
    wr16(p + 2, (uint16_t)(v >> 16));
}

} // namespace ucv
