// Control characters of outside text shown as escapes, one character of the code set at a time.
#include "visible_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codeset.h"

namespace {

constexpr char SHIFT_OUT = 0x0E, SHIFT_IN = 0x0F; // the stateful EBCDIC sets' SO and SI
constexpr size_t CHAR_MAX_BYTES = 4;              // the longest character of any set

bool is_control(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

// The one character of a converted UTF-8 text, or -1 when it holds none or more than one.
int32_t only_char(const unsigned char* s, size_t n)
{
    if (n == 0) return -1;
    size_t len = s[0] < 0x80                   ? 1
                 : s[0] >= 0xC0 && s[0] < 0xE0 ? 2
                 : s[0] >= 0xE0 && s[0] < 0xF0 ? 3
                                               : 4;
    if (len != n) return -1;
    if (len == 1) return s[0];
    uint32_t cp = s[0] & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) cp = cp << 6 | (s[i] & 0x3F);
    return (int32_t)cp;
}

// Text that no code set can hold a control in: printable ASCII in an ASCII-based set.
bool plain_ascii(const cs_converter& c, const char* text, size_t len)
{
    if (c.kind == CS_EBCDIC || c.kind == CS_EBCDIC_DBCS) return false;
    for (size_t i = 0; i < len; ++i)
        if ((unsigned char)text[i] < 0x20 || (unsigned char)text[i] >= 0x7F) return false;
    return true;
}

void append_escape(std::string& out, uint32_t cp, const cs_converter& c)
{
    char ascii[16], local[64];
    std::snprintf(ascii, sizeof ascii, cp < 0x80 ? "\\x%02X" : "\\u%04X", (unsigned)cp);
    cs_converter fresh = c; // single-byte characters, no shift of its own
    fresh.shift_in = fresh.shift_out = 0;
    int n = cs_str_from_utf8(&fresh, ascii, (int)std::strlen(ascii), local, (int)sizeof local);
    bool double_part = c.kind == CS_EBCDIC_DBCS && c.shift_in;
    if (double_part) out.push_back(SHIFT_IN);
    out.append(local, (size_t)(n > 0 ? n : 0));
    if (double_part) out.push_back(SHIFT_OUT);
}

} // namespace

void append_visible(std::string& out, const char* text, size_t len, const cs_converter* cv)
{
    cs_converter c = *(cv ? cv : cs_default());
    if (!c.tab) c.kind = CS_UTF8; // no table: the set is not known; ASCII reads the same
    c.shift_in = c.shift_out = 0;
    if (plain_ascii(c, text, len)) {
        out.append(text, len);
        return;
    }
    for (size_t at = 0; at < len;) {
        // The shortest run of bytes that converts completely is one character (or a shift).
        cs_converter trial = c;
        unsigned char u8[16];
        size_t used = 0, made = 0;
        for (size_t k = 1; k <= CHAR_MAX_BYTES && at + k <= len; ++k) {
            trial = c;
            const char* in = text + at;
            size_t left = k, room = sizeof u8;
            char* o = (char*)u8;
            int r = cs_to_utf8(&trial, &in, &left, &o, &room);
            used = k - left;
            made = sizeof u8 - room;
            if (r != CS_INCOMPLETE || used > 0) break;
        }
        // More than one character: the first bytes were no character, found so only by the
        // bytes after them; the first goes as it is, and what follows is read again.
        size_t chars = 0;
        for (size_t i = 0; i < made; ++i) chars += (u8[i] & 0xC0) != 0x80;
        if (chars > 1) {
            out.push_back(text[at++]);
            continue;
        }
        if (used == 0) {
            // No character to the end of the text (one cut off), or a byte the set skips: the
            // first byte goes as it is, and the bytes after it are read again one by one, so
            // that a control among them is still found.
            used = 1;
            made = 0;
        } else {
            c.shift_in = trial.shift_in;
        }
        int32_t cp = only_char(u8, made);
        if (cp >= 0 && is_control((uint32_t)cp))
            append_escape(out, (uint32_t)cp, c);
        else
            out.append(text + at, used);
        at += used;
    }
}

std::string visible_text(const char* text)
{
    std::string out;
    append_visible(out, text, std::strlen(text));
    return out;
}
