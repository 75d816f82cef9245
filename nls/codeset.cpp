// Code-set conversion: the converter kinds, the stream forms and the string forms.
// Each kind has one loop per direction over [ip, iend) into [op, oend). A loop stops before a
// character whose bytes do not fit (CS_FULL) or that the input cuts off (CS_INCOMPLETE).
// Characters that cannot be converted become one '?' (0x6F on the EBCDIC side).
#include "codeset.h"

#include <bit>
#include <cstring>

#include "codeset_table.h"
#include "ebcdic1047.h"
#include "ucv_format.h"

using namespace ucv;

namespace {

using u8 = uint8_t;

struct span {
    const u8* ip;
    const u8* iend;
    u8* op;
    u8* oend;
    size_t room() const { return (size_t)(oend - op); }
    size_t left() const { return (size_t)(iend - ip); }
};

constexpr int32_t U_MORE = -1; // the input ends inside the character
constexpr int32_t U_BAD = -2;  // an invalid sequence: one substitution for all its bytes

// Decodes one UTF-8 character. Overlong forms, encoded surrogates, values above U+10FFFF and
// sequences cut short by a byte that is not a continuation are U_BAD; *len is then the number
// of bytes that the one substitution stands for.
inline int32_t utf8_get(const u8* p, size_t n, int* len)
{
    u8 b = p[0];
    *len = 1;
    if (b < 0x80) return b;
    if (b < 0xC2) {
        if (b < 0xC0) return U_BAD; // a continuation byte where a character should start
    } else if (b >= 0xF5) {
        return U_BAD;
    }
    int need = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = b & (0x7F >> need);
    for (int i = 1; i < need; ++i) {
        if ((size_t)i >= n) return U_MORE;
        u8 c = p[i];
        if ((c & 0xC0) != 0x80) {
            *len = i;
            return U_BAD;
        }
        cp = cp << 6 | (c & 0x3F);
    }
    *len = need;
    static constexpr uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[need] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return U_BAD;
    return (int32_t)cp;
}

// A table code point that UTF-8 writes in three bytes (not 0xFFFF, not a surrogate).
inline bool three_bytes(uint32_t cp)
{
    return cp - 0x800 < 0xD000 || cp - 0xE000 < 0x1FFF; // U+0800-U+D7FF, U+E000-U+FFFE
}

inline void put3(u8* o, uint32_t cp)
{
    o[0] = (u8)(0xE0 | cp >> 12);
    o[1] = (u8)(0x80 | ((cp >> 6) & 0x3F));
    o[2] = (u8)(0x80 | (cp & 0x3F));
}

// Writes n bytes and consumes `used` input bytes, or reports that they do not fit.
inline bool put(span& s, const u8* b, int n, int used)
{
    if (s.room() < (size_t)n) return false;
    std::memcpy(s.op, b, (size_t)n);
    s.op += n;
    s.ip += used;
    return true;
}

inline bool put1(span& s, u8 b, int used)
{
    if (s.op == s.oend) return false;
    *s.op++ = b;
    s.ip += used;
    return true;
}

// Writes the UTF-8 of a 16-bit table code point ('?' for 0xFFFF and surrogates) and consumes
// `used` input bytes, or reports that it does not fit.
inline bool put_cp(span& s, uint32_t cp, int used)
{
    size_t room = s.room();
    u8* o = s.op;
    if (three_bytes(cp)) {
        if (room < 3) return false;
        put3(o, cp);
        s.op += 3;
    } else if (cp >= 0x80 && cp < 0x800) {
        if (room < 2) return false;
        o[0] = (u8)(0xC0 | cp >> 6);
        o[1] = (u8)(0x80 | (cp & 0x3F));
        s.op += 2;
    } else {
        if (room < 1) return false;
        o[0] = cp < 0x80 ? (u8)cp : '?';
        s.op += 1;
    }
    s.ip += used;
    return true;
}

// Copies a run of ASCII bytes eight at a time.
inline void copy_ascii(span& s)
{
    while (s.left() >= 8 && s.room() >= 8) {
        uint64_t w;
        std::memcpy(&w, s.ip, 8);
        if (w & 0x8080808080808080ull) break;
        std::memcpy(s.op, &w, 8);
        s.ip += 8;
        s.op += 8;
    }
    while (s.ip < s.iend && *s.ip < 0x80 && s.op < s.oend) *s.op++ = *s.ip++;
}

const u8 QMARK[1] = {'?'};

constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;
static_assert(std::endian::native == std::endian::little, "the eight-byte paths store words");

// Eight bytes looked up in a byte table, first byte lowest.
inline uint64_t gather8(const u8* tab, const u8* p)
{
    uint64_t w = 0;
    for (int k = 0; k < 8; ++k) w |= (uint64_t)tab[p[k]] << (8 * k);
    return w;
}

// Converts characters of one byte (single[b][3] != 0) until a byte that starts a longer one or a
// shift, the end of the input or a full output; eight at a time while they are one UTF-8 byte
// each. every_byte (kinds 1 and 8, where each byte is a character) lets it store a character's
// four table bytes at once: the stray bytes after the character are written over by the three
// that must follow, which the margins on input and room guarantee.
inline int singles_to(const cs_table* t, span& s, bool every_byte)
{
    const u8* ip = s.ip;
    const u8* const iend = s.iend;
    u8* op = s.op;
    u8* const oend = s.oend;
    const bool ascii = t->ascii_read;
    // Gathering eight one-byte characters at once is wasted on mixed text: after a miss, the
    // eight-character copy below (every_byte) runs until it meets eight one-byte ones again.
    bool gather = true;
    int r = CS_OK;
    for (;;) {
        int burst = 1;
        if (iend - ip >= 8 && oend - op >= 8) {
            uint64_t w = HIGH_BITS;
            if (ascii)
                std::memcpy(&w, ip, 8);
            else if (gather)
                w = gather8(t->one, ip);
            if (!(w & HIGH_BITS)) {
                std::memcpy(op, &w, 8);
                ip += 8;
                op += 8;
                continue;
            }
            gather = !every_byte; // without the copy below, the next eight are tried again
            if (every_byte && iend - ip >= 12 && oend - op >= 34) {
                // Room for eight characters of three bytes and the three after them: no
                // check per character.
                const u8* o = op;
                for (int k = 0; k < 8; ++k) {
                    const u8* e = t->single[ip[k]];
                    std::memcpy(op, e, 4);
                    op += e[3];
                }
                ip += 8;
                gather = op - o == 8;
                continue;
            }
            burst = 8; // the next eight one by one
        }
        for (; burst > 0; --burst) {
            if (ip == iend) goto done;
            const u8* e = t->single[*ip];
            size_t n = e[3];
            if (n == 0) goto done;
            if (every_byte && iend - ip >= 4 && oend - op >= 13) {
                std::memcpy(op, e, 4);
            } else {
                if ((size_t)(oend - op) < n) {
                    r = CS_FULL;
                    goto done;
                }
                op[0] = e[0];
                if (n > 1) {
                    op[1] = e[1];
                    if (n > 2) op[2] = e[2];
                }
            }
            op += n;
            ++ip;
        }
    }
done:
    s.ip = ip;
    s.op = op;
    return r;
}

// ---- to UTF-8 ----

int pass_through(cs_converter&, span& s)
{
    size_t n = s.left() < s.room() ? s.left() : s.room();
    std::memcpy(s.op, s.ip, n);
    s.ip += n;
    s.op += n;
    return s.ip < s.iend ? CS_FULL : CS_OK;
}

int single_to(cs_converter& c, span& s) { return singles_to(c.tab, s, true); }

int double_to(cs_converter& c, span& s)
{
    const cs_table* t = c.tab;
    while (s.ip < s.iend) {
        u8 b = *s.ip;
        if (t->single[b][3]) {
            if (singles_to(t, s, false) == CS_FULL) return CS_FULL;
            continue;
        }
        // b starts a two-byte character, or no character
        if (t->data[OFF_CLASS + b] != 2) {
            if (!put(s, QMARK, 1, 1)) return CS_FULL;
            continue;
        }
        if (s.left() < 2) return CS_INCOMPLETE;
        u8 trail = s.ip[1];
        cs_need_all(t); // the rows of lead bytes other than 0
        const u8* row = t->to_row[b];
        uint32_t cp = row ? rd16(row + 2 * trail) : NONE;
        // A byte that can be no second byte stays for the next character.
        bool ok = cp == NONE ? put(s, QMARK, 1, trail < 0x40 ? 1 : 2) : put_cp(s, cp, 2);
        if (!ok) return CS_FULL;
    }
    return CS_OK;
}

int multi_to(cs_converter& c, span& s)
{
    const cs_table* t = c.tab;
    while (s.ip < s.iend) {
        u8 b = *s.ip;
        if (t->single[b][3]) {
            if (singles_to(t, s, false) == CS_FULL) return CS_FULL;
            continue;
        }
        // b starts a longer character, or no character
        int n = t->data[OFF_CLASS + b];
        if (n < 2 || n == CLASS_INVALID) {
            if (!put(s, QMARK, 1, 1)) return CS_FULL;
            continue;
        }
        if (s.left() < 2) return CS_INCOMPLETE;
        cs_need_all(t); // the nodes
        if (n == 2) {
            // Two-byte characters in a row, through the lead bytes' nodes checked when the
            // table was opened (count 0 where there is none).
            const u8* ip = s.ip;
            const u8* const iend = s.iend;
            u8* op = s.op;
            u8* const oend = s.oend;
            while (iend - ip >= 2 && oend - op >= 3) {
                const cs_table::node2& nd = t->lead2[ip[0]];
                uint32_t i = (uint32_t)ip[1] - nd.base;
                if (i >= nd.count) break;
                uint32_t cp = rd16(nd.units + 2 * i);
                if (!three_bytes(cp)) break;
                put3(op, cp);
                op += 3;
                ip += 2;
            }
            if (ip != s.ip) {
                s.ip = ip;
                s.op = op;
                continue;
            }
            const cs_table::node2& nd = t->lead2[b];
            uint32_t i = (uint32_t)s.ip[1] - nd.base;
            bool ok = nd.units && i < nd.count ? put_cp(s, rd16(nd.units + 2 * i), 2)
                                               : put(s, QMARK, 1, 1);
            if (!ok) return CS_FULL;
            continue;
        }
        size_t node = rd16(t->data + OFF_BYTE_MAP + 2 * b);
        uint32_t cp = NONE;
        int used = n;
        for (int k = 1; k < n; ++k) {
            if (s.left() <= (size_t)k) return CS_INCOMPLETE;
            u8 byte = s.ip[k];
            size_t at = 4 * node; // count and base, then the entries
            size_t idx = 0;
            bool inside = at + 4 <= t->area_size;
            if (inside) {
                uint32_t count = rd16(t->area + at), base = rd16(t->area + at + 2);
                inside = byte >= base && byte < base + count;
                idx = at + 4 + 2 * (size_t)(byte - base);
                inside = inside && idx + 2 <= t->area_size;
            }
            if (!inside) { // the bytes so far are one bad character
                used = k;
                cp = NONE;
                break;
            }
            uint32_t v = rd16(t->area + idx);
            if (k + 1 < n && v == NONE) {
                used = k + 1;
                cp = NONE;
                break;
            }
            node = v;
            cp = v;
        }
        if (!put_cp(s, cp, used)) return CS_FULL;
    }
    return CS_OK;
}

int ebcdic_mixed_to(cs_converter& c, span& s)
{
    const cs_table* t = c.tab;
    while (s.ip < s.iend) {
        u8 b = *s.ip;
        if (b == SO || b == SI) {
            c.shift_in = b == SO;
            s.ip++;
            continue;
        }
        if (!c.shift_in) { // up to the next shift
            if (singles_to(t, s, false) == CS_FULL) return CS_FULL;
            continue;
        }
        if (b < 0x40 || b == 0xFF) { // controls keep their meaning in double-byte mode
            if (!put_cp(s, ebcdic_to_ucs[b], 1)) return CS_FULL;
            continue;
        }
        if (s.left() < 2) return CS_INCOMPLETE;
        u8 trail = s.ip[1];
        bool ok;
        if (trail < 0x40 || trail == 0xFF) {
            ok = put(s, QMARK, 1, 1);
        } else {
            cs_need_all(t);
            const u8* row = t->to_row[b];
            ok = put_cp(s, row ? rd16(row + 2 * trail) : NONE, 2);
        }
        if (!ok) return CS_FULL;
    }
    return CS_OK;
}

// UTF-8 to UTF-8, both ways: valid characters (up to four bytes) are kept whole.
int utf8_check(cs_converter&, span& s)
{
    while (s.ip < s.iend) {
        if (*s.ip < 0x80) {
            copy_ascii(s);
            if (s.ip == s.iend) break;
            if (*s.ip < 0x80) return CS_FULL;
        }
        int len;
        int32_t cp = utf8_get(s.ip, s.left(), &len);
        if (cp == U_MORE) return CS_INCOMPLETE;
        bool ok = cp == U_BAD ? put(s, QMARK, 1, len) : put(s, s.ip, len, len);
        if (!ok) return CS_FULL;
    }
    return CS_OK;
}

int gb18030_to(cs_converter& c, span& s)
{
    const cs_table* t = c.tab;
    while (s.ip < s.iend) {
        u8 b = *s.ip;
        if (b < 0x80) {
            copy_ascii(s);
            if (s.ip < s.iend && *s.ip < 0x80) return CS_FULL;
            continue;
        }
        if (b == 0x80 || b == 0xFF) {
            if (!put(s, QMARK, 1, 1)) return CS_FULL;
            continue;
        }
        if (s.left() < 2) return CS_INCOMPLETE;
        u8 b2 = s.ip[1];
        int index = 0, used = 1;
        if (b2 >= 0x30 && b2 <= 0x39) {
            if (s.left() < 4) return CS_INCOMPLETE;
            u8 b3 = s.ip[2], b4 = s.ip[3];
            if (b3 >= 0x81 && b3 <= 0xFE && b4 >= 0x30 && b4 <= 0x39) {
                index = gb_four_index(b, b2, b3, b4);
                used = 4;
            }
        } else if (b2 >= 0x40 && b2 <= 0xFE && b2 != 0x7F) {
            index = gb_two_index(b, b2);
            used = 2;
        }
        cs_need_all(t); // the index array
        uint32_t cp = index > 0 && (size_t)index < t->gb_count ? rd16(t->area + 2 * index) : NONE;
        if (!put_cp(s, cp, used)) return CS_FULL;
    }
    return CS_OK;
}

// ---- from UTF-8 ----

// Decodes the next character for a 16-bit table: the code point, or U_BAD for anything that
// must become one substitution (invalid sequences, characters above U+FFFF).
inline int32_t next_bmp(const u8* p, const u8* end, int* len)
{
    size_t n = (size_t)(end - p);
    u8 b = p[0];
    // The common forms first: two bytes, and three bytes that can be no overlong form and no
    // surrogate (lead bytes other than 0xE0 and 0xED).
    if (b >= 0xC2 && b < 0xE0 && n >= 2 && (p[1] & 0xC0) == 0x80) {
        *len = 2;
        return (b & 0x1F) << 6 | (p[1] & 0x3F);
    }
    if (b > 0xE0 && b < 0xF0 && b != 0xED && n >= 3 && (p[1] & 0xC0) == 0x80 &&
        (p[2] & 0xC0) == 0x80) {
        *len = 3;
        return (b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    }
    int32_t cp = utf8_get(p, n, len);
    return cp > 0xFFFF ? U_BAD : cp;
}

inline int32_t next_bmp(span& s, int* len) { return next_bmp(s.ip, s.iend, len); }

// The from-UTF-8 row of a code point (cp >= 0). A table read in parts holds the rows above
// U+00FF only once completed.
inline const u8* from_row(const cs_table* t, int32_t cp)
{
    if (cp >= 0x100) cs_need_all(t);
    return t->from_row[cp >> 8];
}

// What single_from writes for a character: the table's bytes, and its substitute.
struct single_map {
    const cs_table* t;
    const u8* lo; // the bytes of U+0000 to U+00FF
    u8 sub;       // for what the set lacks and for invalid input
    bool same;    // ASCII maps to itself
};

inline u8 single_byte(const single_map& m, int32_t cp)
{
    return cp < 0 ? m.sub : cp < 0x100 ? m.lo[cp] : cs_single_byte_of(m.t, (uint32_t)cp);
}

// A word of eight input bytes, with room for eight on both sides, in one of the forms taken at
// once. False when it is in none of them: its characters then go one by one.
inline bool single_word_from(const single_map& m, const u8*& ip, const u8* iend, u8*& op)
{
    uint64_t w;
    std::memcpy(&w, ip, 8);
    uint64_t high = w & HIGH_BITS;
    if (!high) {
        if (!m.same) w = gather8(m.lo, ip);
        std::memcpy(op, &w, 8);
        ip += 8;
        op += 8;
        return true;
    }
    // One character of U+0080 to U+00FF among ASCII, as in most Latin text: seven characters at
    // once, without a branch per character.
    int at = std::countr_zero(high) >> 3;
    if (at < 7 && high == 0x8080ull << (8 * at) && (ip[at] & 0xFE) == 0xC2 &&
        !(ip[at + 1] & 0x40)) {
        uint64_t a = m.same ? w : gather8(m.lo, ip); // a's byte k: the byte for ip[k]
        uint64_t before = (1ull << (8 * at)) - 1, upto = before << 8 | 0xFF;
        uint64_t c = m.lo[(ip[at] & 0x1F) << 6 | (ip[at + 1] & 0x3F)];
        uint64_t o = (a & before) | c << (8 * at) | (a >> 8 & ~upto);
        std::memcpy(op, &o, 8);
        ip += 8;
        op += 7;
        return true;
    }
    if (iend - ip < 32) return false;
    // Eight characters of at most four bytes: neither end can be reached. Branches, not
    // arithmetic, choose one byte or two: predicted, they let the next character start before
    // this one's length is known.
    for (int k = 0; k < 8; ++k) {
        u8 b = ip[0];
        if (b < 0x80) {
            *op++ = m.lo[b];
            ++ip;
            continue;
        }
        int len = 2;
        int32_t cp;
        if (b >= 0xC2 && b < 0xC4 && (ip[1] & 0xC0) == 0x80)
            cp = (b & 0x1F) << 6 | (ip[1] & 0x3F); // U+0080 to U+00FF
        else
            cp = next_bmp(ip, iend, &len);
        *op++ = single_byte(m, cp);
        ip += len;
    }
    return true;
}

// One character. False, with *r set, at the end of the input (CS_OK), of the room (CS_FULL) or
// before a character cut short (CS_INCOMPLETE).
inline bool single_char_from(const single_map& m, const u8*& ip, const u8* iend, u8*& op,
                             const u8* oend, int* r)
{
    if (ip == iend) return false;
    if (op == oend) {
        *r = CS_FULL;
        return false;
    }
    u8 b = *ip;
    if (b < 0x80) {
        *op++ = m.lo[b];
        ++ip;
        return true;
    }
    int len;
    int32_t cp = next_bmp(ip, iend, &len);
    if (cp == U_MORE) {
        *r = CS_INCOMPLETE;
        return false;
    }
    *op++ = single_byte(m, cp);
    ip += len;
    return true;
}

// UTF-8 to a single-byte set (EBCDIC ones too): a word at a time where one fits, else one
// character at a time, eight of them before the next word is tried.
int single_from(cs_converter& c, span& s)
{
    const single_map m = {c.tab, c.tab->lo_out, c.kind == CS_EBCDIC ? (u8)0x6F : (u8)'?',
                          c.tab->ascii_same != 0};
    const u8* ip = s.ip;
    const u8* const iend = s.iend;
    u8* op = s.op;
    u8* const oend = s.oend;
    int r = CS_OK;
    for (;;) {
        int burst = 1;
        if (iend - ip >= 8 && oend - op >= 8) {
            if (single_word_from(m, ip, iend, op)) continue;
            burst = 8;
        }
        for (; burst > 0; --burst)
            if (!single_char_from(m, ip, iend, op, oend, &r)) goto done;
    }
done:
    s.ip = ip;
    s.op = op;
    return r;
}

int double_from(cs_converter& c, span& s)
{
    const cs_table* t = c.tab;
    while (s.ip < s.iend) {
        if (t->ascii_same && *s.ip < 0x80) {
            copy_ascii(s);
            if (s.ip == s.iend) break;
            if (*s.ip < 0x80) return CS_FULL;
        }
        int len;
        int32_t cp = next_bmp(s, &len);
        if (cp == U_MORE) return CS_INCOMPLETE;
        uint32_t v = NONE;
        if (cp >= 0) {
            const u8* row = from_row(t, cp);
            if (row) v = rd16(row + 2 * (cp & 0xFF));
        }
        u8 out[2] = {(u8)(v >> 8), (u8)v};
        bool ok = v == NONE   ? put(s, QMARK, 1, len)
                  : v < 0x100 ? put(s, out + 1, 1, len)
                              : put(s, out, 2, len);
        if (!ok) return CS_FULL;
    }
    return CS_OK;
}

int multi_from(cs_converter& c, span& s)
{
    const cs_table* t = c.tab;
    while (s.ip < s.iend) {
        if (t->ascii_same && *s.ip < 0x80) {
            copy_ascii(s);
            if (s.ip == s.iend) break;
            if (*s.ip < 0x80) return CS_FULL;
        }
        int len;
        int32_t cp = next_bmp(s, &len);
        if (cp == U_MORE) return CS_INCOMPLETE;
        const u8* row = cp >= 0 ? from_row(t, cp) : nullptr;
        uint32_t prefix = row ? rd16(row + 4 * (cp & 0xFF)) : NONE;
        uint32_t v = row ? rd16(row + 4 * (cp & 0xFF) + 2) : NONE;
        const u8* rec = nullptr; // the prefix record of a value of two bytes
        size_t l = 0;
        if (row && v >= 0x100 && prefix != NONE) {
            size_t at = PREFIX_RECORD * prefix;
            const u8* recs = t->prefix; // those read at open
            size_t size = t->prefix_size;
            if (at + PREFIX_RECORD > size) {
                cs_need_all(t);
                recs = t->area;
                size = t->area_size;
            }
            if (at + PREFIX_RECORD <= size) {
                l = rd16(recs + at + PREFIX_MAX);
                if (l <= PREFIX_MAX) rec = recs + at;
            }
        }
        if (row && v < 0x100) {
            if (!put1(s, (u8)v, len)) return CS_FULL;
        } else if (rec) { // written in place: the prefix is short, mostly none or one byte
            if (s.room() < l + 2) return CS_FULL;
            for (size_t i = 0; i < l; ++i) s.op[i] = rec[i];
            s.op[l] = (u8)(v >> 8);
            s.op[l + 1] = (u8)v;
            s.op += l + 2;
            s.ip += len;
        } else if (!put1(s, '?', len)) {
            return CS_FULL;
        }
    }
    return CS_OK;
}

int ebcdic_mixed_from(cs_converter& c, span& s)
{
    const cs_table* t = c.tab;
    while (s.ip < s.iend) {
        // Single-byte mode and a run of ASCII: eight at a time.
        if (!c.shift_out && t->mixed_lo_single && s.left() >= 8 && s.room() >= 8) {
            uint64_t w;
            std::memcpy(&w, s.ip, 8);
            if (!(w & HIGH_BITS)) {
                for (int k = 0; k < 8; ++k) s.op[k] = (u8)t->mixed_lo[s.ip[k]];
                s.ip += 8;
                s.op += 8;
                continue;
            }
        }
        int len;
        int32_t cp = next_bmp(s, &len);
        if (cp == U_MORE) return CS_INCOMPLETE;
        uint32_t v = 0x6F;
        if (cp == SO || cp == SI) {
            // U+000E and U+000F would be read back as shifts: they cannot be mapped.
        } else if (cp >= 0 && cp < 0x80 && ucs_invariant[cp]) {
            v = ucs_to_ebcdic[cp];
        } else if (cp >= 0) {
            const u8* row = from_row(t, cp);
            uint32_t w = row ? rd16(row + 2 * (cp & 0xFF)) : NONE;
            if (w != NONE) v = w;
        }
        u8 out[4];
        int n = 0;
        bool dbcs = v >= 0x100;
        if (dbcs != (c.shift_out != 0)) out[n++] = dbcs ? SO : SI;
        if (dbcs) out[n++] = (u8)(v >> 8);
        out[n++] = (u8)v;
        // While double-byte, one byte stays free for the 0x0F that ends the run.
        if (s.room() < (size_t)n + (dbcs ? 1 : 0)) return CS_FULL;
        put(s, out, n, len);
        c.shift_out = dbcs;
    }
    return CS_OK;
}

int gb18030_from(cs_converter& c, span& s)
{
    const cs_table* t = c.tab;
    while (s.ip < s.iend) {
        if (*s.ip < 0x80) {
            copy_ascii(s);
            if (s.ip == s.iend) break;
            if (*s.ip < 0x80) return CS_FULL;
        }
        int len;
        int32_t cp = next_bmp(s, &len);
        if (cp == U_MORE) return CS_INCOMPLETE;
        uint32_t index = NONE;
        if (cp >= 0) {
            const u8* row = from_row(t, cp);
            if (row) index = rd16(row + 2 * (cp & 0xFF));
        }
        if (index >= GB_TWO_FIRST && index <= GB_TWO_LAST && s.room() >= 2) {
            // The common two-byte case, written in place.
            uint32_t x = index + 24702 - 0x40;
            uint32_t b1 = x / 191, b2 = x - b1 * 191 + 0x40;
            if (b2 != 0x7F) {
                s.op[0] = (u8)b1;
                s.op[1] = (u8)b2;
                s.op += 2;
                s.ip += len;
                continue;
            }
        }
        u8 out[4];
        int n = index != NONE ? gb_bytes((int)index, out) : 0;
        bool ok = n == 4   ? put(s, out, 4, len)
                  : n == 2 ? put(s, out, 2, len)
                           : put(s, QMARK, 1, len);
        if (!ok) return CS_FULL;
    }
    return CS_OK;
}

using step_fn = int (*)(cs_converter&, span&);

// Runs a kind's loop on a copy of the span that lives in this frame only, so that the compiler
// keeps its pointers in registers instead of reloading them after every byte written.
template <step_fn F>
int on_local(cs_converter& c, span& s)
{
    span l = s;
    int r = F(c, l);
    s = l;
    return r;
}

struct kind_steps {
    step_fn to, from;
};

kind_steps steps_of(const cs_converter& c)
{
    if (c.kind == CS_UTF8) return {on_local<utf8_check>, on_local<utf8_check>};
    if (!c.tab) return {pass_through, pass_through};
    switch (c.kind) {
    case CS_SINGLE:
    case CS_EBCDIC: return {on_local<single_to>, on_local<single_from>};
    case CS_DOUBLE: return {on_local<double_to>, on_local<double_from>};
    case CS_MULTI: return {on_local<multi_to>, on_local<multi_from>};
    case CS_EBCDIC_DBCS: return {on_local<ebcdic_mixed_to>, on_local<ebcdic_mixed_from>};
    case CS_GB18030: return {on_local<gb18030_to>, on_local<gb18030_from>};
    }
    return {pass_through, pass_through};
}

int run(cs_converter* cv, bool to, const char** in, size_t* inleft, char** out, size_t* outleft)
{
    if (!in || !*in) { // the reset call
        if (!cv) return CS_OK;
        if (to) {
            cv->shift_in = 0;
            return CS_OK;
        }
        if (cv->shift_out && cv->kind == CS_EBCDIC_DBCS && out && *out && outleft) {
            if (*outleft == 0) return CS_FULL;
            *(*out)++ = (char)SI;
            --*outleft;
        }
        cv->shift_out = 0;
        return CS_OK;
    }
    if (!cv) cv = cs_default();
    if (cv->tab) cs_need_side(cv->tab, to ? CS_SIDE_TO : CS_SIDE_FROM);
    span s{(const u8*)*in, (const u8*)*in + *inleft, (u8*)*out, (u8*)*out + *outleft};
    kind_steps k = steps_of(*cv);
    int r = (to ? k.to : k.from)(*cv, s);
    *inleft -= (size_t)(s.ip - (const u8*)*in);
    *outleft -= (size_t)((char*)s.op - *out);
    *in = (const char*)s.ip;
    *out = (char*)s.op;
    return r;
}

int convert_string(bool to, const cs_converter* cv, const char* src, int srclen, char* dst,
                   int dstsize)
{
    if (dstsize <= 0 || !dst) return 0;
    cs_converter c = *(cv ? cv : cs_default()); // private: shift state never leaks
    c.shift_in = c.shift_out = 0;
    bool terminated = srclen < 0;
    const char* in = src ? src : "";
    size_t inleft = terminated ? std::strlen(in) : src ? (size_t)srclen : 0;
    size_t outleft = (size_t)dstsize - (terminated ? 1 : 0);
    char* out = dst;
    int r = run(&c, to, &in, &inleft, &out, &outleft);
    if (r == CS_INCOMPLETE) { // a string that ends inside a character: one substitution
        const char* q = "?";
        size_t qleft = 1;
        if (to) {
            if (outleft) *out++ = '?', --outleft;
        } else {
            run(&c, false, &q, &qleft, &out, &outleft);
        }
    }
    if (!to) run(&c, false, nullptr, nullptr, &out, &outleft);
    int n = (int)(out - dst);
    if (terminated) dst[n++] = '\0';
    return n;
}

} // namespace

int cs_to_utf8(cs_converter* cv, const char** in, size_t* inleft, char** out, size_t* outleft)
{
    return run(cv, true, in, inleft, out, outleft);
}

int cs_from_utf8(cs_converter* cv, const char** in, size_t* inleft, char** out, size_t* outleft)
{
    return run(cv, false, in, inleft, out, outleft);
}

int cs_str_to_utf8(const cs_converter* cv, const char* src, int srclen, char* dst, int dstsize)
{
    return convert_string(true, cv, src, srclen, dst, dstsize);
}

int cs_str_from_utf8(const cs_converter* cv, const char* src, int srclen, char* dst, int dstsize)
{
    return convert_string(false, cv, src, srclen, dst, dstsize);
}
