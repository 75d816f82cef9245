// The build host's iconv as the source of truth for the code sets we ship: what each set maps,
// read by asking iconv one character at a time. Used by the table generator and by the tests
// that compare our converters with iconv.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ucv_sets.h"

// What iconv does with a set, character by character.
struct ucv_map {
    // Local byte sequences that iconv turns into one code point of the Basic Multilingual
    // Plane. CS_EBCDIC_DBCS double-byte sequences are written with their leading 0x0E.
    std::vector<std::pair<std::string, uint16_t>> to;
    uint8_t byte_class[256] = {};  // 1 one byte, n starts n bytes, 255 invalid
    std::vector<std::string> from; // per code point, the local bytes; empty: cannot be mapped
};

// Reads a set's mappings from iconv. Returns 0, or -1 with a message on standard error.
int ucv_read_map(const ucv_set& set, ucv_map& map);

// Test cases: input bytes and the output iconv gives (with our documented rules applied:
// '?' or 0x6F where iconv has no mapping, byte 0x15 of EBCDIC sets read as a line feed and
// U+000A written as 0x15, CS_EBCDIC_DBCS double-byte output closed by its 0x0F, U+000E and
// U+000F unmappable in CS_EBCDIC_DBCS, U+FFFF unreadable from a table).
struct ucv_case {
    std::string in, out;
};
void ucv_cases(const ucv_set& set, const ucv_map& map, std::vector<ucv_case>& to_utf8,
               std::vector<ucv_case>& from_utf8);

// Case files (for tests where iconv is not at hand): u8 length, bytes, u8 length, bytes ...
int ucv_write_cases(const std::string& path, const std::vector<ucv_case>& cases);

// UTF-8 of a code point.
std::string ucv_utf8(uint32_t cp);

// Converts a whole string with iconv (from and to are iconv names). Returns 0, or the errno
// of the failure (EILSEQ, EINVAL).
int ucv_iconv(const char* from, const char* to, const std::string& in, std::string& out);
