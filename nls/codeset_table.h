// Inside the converter: a table file checked and prepared once by cs_open, then only read.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codeset.h"
#include "oslayer.h"

// A larger table is read in parts: at open only the header and what a first conversion of
// mostly Latin text reads (the from-UTF-8 row of U+0000 to U+00FF, the to-UTF-8 row of lead
// byte 0, the first prefix records); the rest on the first use of any other part. Reading
// 100 KiB that a run may never use costs more than the rest of its first conversion.
// A file is first read with one read of CS_FIRST_READ bytes: less is a whole small table (or
// a link); a larger table whose parts for the first conversion lie in them (the generator puts
// them first) needs nothing more at open.
constexpr size_t CS_FIRST_READ = 4096;
constexpr size_t CS_PARTS_FROM = 16 * 1024; // otherwise, tables of at least this size
constexpr size_t CS_PREFIX_PART = 256;      // kind 3: the prefix records read at open
constexpr size_t CS_FILE_LIMIT = 16u << 20; // no table is this large

struct cs_table {
    const uint8_t* data = nullptr; // the file read whole, or (read in parts) the compact copy of
                                   // its header and its parts read at open
    size_t size = 0;               // the file's size; 0 while unknown (read in parts)
    size_t held = 0;               // read in parts: the first bytes of data that are the file's
    // Read in parts: false until the rest is read (cs_table_complete); the file's path, the
    // whole file once read.
    std::atomic<bool> complete{true};
    // What each way of converting needs is derived on its first use (CS_SIDE_TO, CS_SIDE_FROM):
    // a first conversion does only its own half.
    std::atomic<uint8_t> ready{0};
    std::unique_ptr<char[]> path;
    bool named = false; // the path is in a folder the environment named: judged when read again
    const uint8_t* whole = nullptr;
    const uint8_t* prefix = nullptr; // kind 3: the prefix records at the start of the area ...
    size_t prefix_size = 0;          // ... as far as they are read
    int kind = CS_PASSTHROUGH;
    const uint8_t* area = nullptr; // the code area (ucv_format.h); read in parts: once complete
    size_t area_size = 0;
    uint16_t subst_cp = 0;
    uint8_t subst_byte = 0;
    uint8_t ascii_same = 0;            // from UTF-8, U+0000 to U+007F are written as themselves
    uint8_t ascii_read = 0;            // to UTF-8, bytes below 0x80 are read as themselves
    size_t gb_count = 0;               // kind 10: index entries that lie inside the area
    const uint8_t* from_row[256] = {}; // per high byte of a code point; nullptr: outside the file
    std::unique_ptr<const uint8_t*[]> to_row; // kinds 2, 4: 256 rows per lead byte; nullptr:
                                              // outside the file (apart: the others' record is
                                              // smaller, a first conversion touches less)
    uint8_t single[256][4] = {}; // UTF-8 of each one-byte character, length in [3]; 0: none
    uint8_t lo_out[256] = {};    // kinds 1, 8: the byte written for U+0000 to U+00FF
    // Derived for the fast paths, so that they check nothing per character:
    uint8_t one[256] = {};       // the UTF-8 byte of a byte whose character is one UTF-8 byte; 0xFF
    uint16_t mixed_lo[128] = {}; // kind 4: the value written for U+0000 to U+007F
    uint8_t mixed_lo_single = 0; // kind 4: all of them are one byte
    // Kind 3: the node of each lead byte of a two-byte character, checked against the area:
    // second byte c selects unit (c - base) of units when c - base < count.
    struct node2 {
        const uint8_t* units = nullptr;
        uint32_t base = 0, count = 0;
    };
    std::unique_ptr<node2[]> lead2; // 256 of them, kind 3 only
};

// Reads the rest of a table read in parts, once: the whole file into a buffer of its own, to
// which the rows other than row 0 then point. A file that can no longer be read, or is no
// longer the one opened (size or header changed), reads as "cannot be mapped" beyond what
// the open read.
void cs_table_complete(const cs_table* t);
inline void cs_need_all(const cs_table* t)
{
    if (!t->complete.load(std::memory_order_acquire)) cs_table_complete(t);
}

constexpr uint8_t CS_SIDE_TO = 1;   // single, one, ascii_read (and the lead bytes' nodes)
constexpr uint8_t CS_SIDE_FROM = 2; // lo_out, mixed_lo, ascii_same

// Derives what converting one way needs, once.
void cs_table_prepare(const cs_table* t, uint8_t side);
inline void cs_need_side(const cs_table* t, uint8_t side)
{
    if (!(t->ready.load(std::memory_order_acquire) & side)) cs_table_prepare(t, side);
}

// Opens a table from an open file of the given size (at least CS_PARTS_FROM): in parts for
// the kinds with large tables, else whole. nullptr when it is no usable table; the file stays
// the caller's to close.
cs_table* cs_table_open_parts(os_file_t f, uint64_t size, const char* path);

// Opens a table in parts from the first CS_FIRST_READ bytes of its file (first, malloc), which
// it then owns. nullptr, first still the caller's, when the table is not of a kind read in
// parts or the first conversion needs more than those bytes.
cs_table* cs_table_open_first(uint8_t* first, const char* path);

// The built-in ASCII table: bytes below 0x80 are themselves, no other can be mapped.
cs_table* cs_table_ascii();

// Frees what a table holds, and the table.
void cs_table_free(cs_table* t);

// Checks a table file's contents and prepares it; takes ownership of data (malloc).
// Returns nullptr, having released data, when the header names places outside the file.
cs_table* cs_table_build(const uint8_t* data, size_t size);

// Kinds 1 and 8: the byte for a code point (0x6F or '?' when it cannot be mapped).
uint8_t cs_single_byte_of(const cs_table* t, uint32_t cp);

// True when data holds a table rather than a link (size and "ucv").
bool cs_is_table(const uint8_t* data, size_t size);
