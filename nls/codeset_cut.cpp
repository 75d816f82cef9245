// Where a text may be cut: between two characters of a code set.
#include <cstdint>

#include "codeset.h"
#include "codeset_table.h"
#include "ucv_format.h"

namespace {

// The bytes of the character that starts at s (at least 1): told by its first byte, and for
// GB18030 by its second; the bytes after the first are not checked.
size_t char_length(const cs_converter& cv, const uint8_t* s, bool double_byte)
{
    uint8_t b = s[0];
    switch (cv.kind) {
    case CS_UTF8:
        return b >= 0xF0 && b <= 0xF7 ? 4 : b >= 0xE0 ? (b <= 0xEF ? 3 : 1) : b >= 0xC0 ? 2 : 1;
    case CS_DOUBLE:
    case CS_MULTI: {
        uint8_t n = cv.tab->data[ucv::OFF_CLASS + b];
        return n >= 2 && n != ucv::CLASS_INVALID ? n : 1;
    }
    case CS_GB18030:
        if (b < 0x81 || b == 0xFF || !s[1]) return 1;
        return s[1] >= 0x30 && s[1] <= 0x39 ? 4 : 2;
    case CS_EBCDIC_DBCS: return double_byte && b != ucv::SI ? 2 : 1;
    default: return 1;
    }
}

} // namespace

size_t cs_cut_length(const cs_converter* cv, const char* s, size_t max)
{
    if (!cv) cv = cs_default();
    const auto* p = (const uint8_t*)s;
    bool double_byte = false; // kind 4: between SO and SI
    size_t at = 0;
    while (at < max && p[at]) {
        size_t n = char_length(*cv, p + at, double_byte);
        // The text ends inside it: kept whole when that fits, else cut before it.
        for (size_t k = 1; k < n; ++k)
            if (!p[at + k]) return at + k <= max ? at + k : at;
        if (at + n > max) break;
        if (cv->kind == CS_EBCDIC_DBCS && n == 1)
            double_byte = p[at] == ucv::SO ? true : p[at] == ucv::SI ? false : double_byte;
        at += n;
    }
    return at;
}
