// Inside the converter: a table file checked and prepared once by cs_open, then only read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codeset.h"

struct cs_table {
    const uint8_t* data = nullptr; // the whole file, read (os_load_file)
    size_t size = 0;
    int kind = CS_PASSTHROUGH;
    const uint8_t* area = nullptr; // the code area (ucv_format.h)
    size_t area_size = 0;
    uint16_t subst_cp = 0;
    uint8_t subst_byte = 0;
    uint8_t ascii_same = 0;            // from UTF-8, U+0000 to U+007F are written as themselves
    uint8_t ascii_read = 0;            // to UTF-8, bytes below 0x80 are read as themselves
    size_t gb_count = 0;               // kind 10: index entries that lie inside the area
    const uint8_t* from_row[256] = {}; // per high byte of a code point; nullptr: outside the file
    const uint8_t* to_row[256] = {};   // kinds 2, 4: per lead byte; nullptr: outside the file
    uint8_t single[256][4] = {};       // UTF-8 of each one-byte character, length in [3]; 0: none
    uint8_t lo_out[256] = {};          // kinds 1, 8: the byte written for U+0000 to U+00FF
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

// Checks a table file's contents and prepares it; takes ownership of data (os_load_file).
// Returns nullptr, having released data, when the header names places outside the file.
cs_table* cs_table_build(const uint8_t* data, size_t size);

// Kinds 1 and 8: the byte for a code point (0x6F or '?' when it cannot be mapped).
uint8_t cs_single_byte_of(const cs_table* t, uint32_t cp);

// True when data holds a table rather than a link (size and "ucv").
bool cs_is_table(const uint8_t* data, size_t size);

// Opens the converter for a name already normalized (cs_normalize_name).
cs_converter* cs_open_normalized(const char* name);

// A converter over a table file's contents (takes ownership of data, from os_load_file);
// nullptr when the contents are no usable table.
cs_converter* cs_converter_from(const uint8_t* data, size_t size);
