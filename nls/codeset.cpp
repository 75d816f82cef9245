// Code-set conversion: the converter kinds, the stream forms and the string forms.
// Each kind has one loop per direction over [ip, iend) into [op, oend). A loop stops before a
// character whose bytes do not fit (CS_FULL) or that the input cuts off (CS_INCOMPLETE).
// Characters that cannot be converted become one '?' (0x6F on the EBCDIC side).
#include "codeset.h"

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

// UTF-8 of a 16-bit table code point; '?' for 0xFFFF and surrogates.
inline int utf8_put16(uint32_t cp, u8* o)
{
    if (cp < 0x80) {
        o[0] = (u8)cp;
        return 1;
    }
    if (cp < 0x800) {
        o[0] = (u8)(0xC0 | cp >> 6);
        o[1] = (u8)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp == NONE || (cp >= 0xD800 && cp <= 0xDFFF)) {
        o[0] = '?';
        return 1;
    }
    o[0] = (u8)(0xE0 | cp >> 12);
    o[1] = (u8)(0x80 | ((cp >> 6) & 0x3F));
    o[2] = (u8)(0x80 | (cp & 0x3F));
    return 3;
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

inline bool put_cp(span& s, uint32_t cp, int used)
{
    u8 b[4];
    return put(s, b, utf8_put16(cp, b), used);
}

inline bool put_single(span& s, const u8* e)
{
    u8 n = e[3];
    if (s.room() < n) return false;
    s.op[0] = e[0];
    if (n > 1) {
        s.op[1] = e[1];
        if (n > 2) s.op[2] = e[2];
    }
    s.op += n;
    s.ip++;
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

// ---- to UTF-8 ----

int pass_through(cs_converter&, span& s)
{
    size_t n = s.left() < s.room() ? s.left() : s.room();
    std::memcpy(s.op, s.ip, n);
    s.ip += n;
    s.op += n;
    return s.ip < s.iend ? CS_FULL : CS_OK;
}

int single_to(cs_converter& c, span& s)
{
    const cs_table* t = c.tab;
    bool ascii = t->ascii_read;
    while (s.ip < s.iend) {
        if (ascii && *s.ip < 0x80) {
            copy_ascii(s);
            if (s.ip == s.iend) break;
            if (*s.ip < 0x80) return CS_FULL;
        }
        if (!put_single(s, t->single[*s.ip])) return CS_FULL;
    }
    return CS_OK;
}

int double_to(cs_converter& c, span& s)
{
    const cs_table* t = c.tab;
    while (s.ip < s.iend) {
        if (t->ascii_read && *s.ip < 0x80) {
            copy_ascii(s);
            if (s.ip == s.iend) break;
            if (*s.ip < 0x80) return CS_FULL;
        }
        u8 b = *s.ip;
        const u8* e = t->single[b];
        if (e[3]) {
            if (!put_single(s, e)) return CS_FULL;
            continue;
        }
        if (t->data[OFF_CLASS + b] != 2) {
            if (!put(s, QMARK, 1, 1)) return CS_FULL;
            continue;
        }
        if (s.left() < 2) return CS_INCOMPLETE;
        u8 trail = s.ip[1];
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
        if (t->ascii_read && *s.ip < 0x80) {
            copy_ascii(s);
            if (s.ip == s.iend) break;
            if (*s.ip < 0x80) return CS_FULL;
        }
        u8 b = *s.ip;
        const u8* e = t->single[b];
        if (e[3]) {
            if (!put_single(s, e)) return CS_FULL;
            continue;
        }
        int n = t->data[OFF_CLASS + b];
        if (n < 2 || n == CLASS_INVALID) {
            if (!put(s, QMARK, 1, 1)) return CS_FULL;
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
        if (!c.shift_in) {
            if (!put_single(s, t->single[b])) return CS_FULL;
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
        uint32_t cp = index > 0 && (size_t)index < t->gb_count ? rd16(t->area + 2 * index) : NONE;
        if (!put_cp(s, cp, used)) return CS_FULL;
    }
    return CS_OK;
}

// ---- from UTF-8 ----

// Decodes the next character for a 16-bit table: the code point, or U_BAD for anything that
// must become one substitution (invalid sequences, characters above U+FFFF).
inline int32_t next_bmp(span& s, int* len)
{
    int32_t cp = utf8_get(s.ip, s.left(), len);
    return cp > 0xFFFF ? U_BAD : cp;
}

int single_from(cs_converter& c, span& s)
{
    const cs_table* t = c.tab;
    u8 sub = c.kind == CS_EBCDIC ? 0x6F : '?';
    while (s.ip < s.iend) {
        if (t->ascii_same && *s.ip < 0x80) {
            copy_ascii(s);
            if (s.ip == s.iend) break;
            if (*s.ip < 0x80) return CS_FULL;
        }
        if (s.op == s.oend) return CS_FULL;
        int len;
        int32_t cp = *s.ip < 0x80 ? (len = 1, *s.ip) : next_bmp(s, &len);
        if (cp == U_MORE) return CS_INCOMPLETE;
        *s.op++ = cp == U_BAD  ? sub
                  : cp < 0x100 ? t->lo_out[cp]
                               : cs_single_byte_of(t, (uint32_t)cp);
        s.ip += len;
    }
    return CS_OK;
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
            const u8* row = t->from_row[cp >> 8];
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
        const u8* row = cp >= 0 ? t->from_row[cp >> 8] : nullptr;
        uint32_t prefix = row ? rd16(row + 4 * (cp & 0xFF)) : NONE;
        uint32_t v = row ? rd16(row + 4 * (cp & 0xFF) + 2) : NONE;
        u8 out[PREFIX_MAX + 2];
        int n = 0;
        if (row && v < 0x100) {
            out[n++] = (u8)v;
        } else if (prefix != NONE) {
            size_t at = PREFIX_RECORD * prefix;
            if (at + PREFIX_RECORD <= t->area_size) {
                size_t l = rd16(t->area + at + PREFIX_MAX);
                if (l <= PREFIX_MAX) {
                    std::memcpy(out, t->area + at, l);
                    n = (int)l;
                    out[n++] = (u8)(v >> 8);
                    out[n++] = (u8)v;
                }
            }
        }
        bool ok = n ? put(s, out, n, len) : put(s, QMARK, 1, len);
        if (!ok) return CS_FULL;
    }
    return CS_OK;
}

int ebcdic_mixed_from(cs_converter& c, span& s)
{
    const cs_table* t = c.tab;
    while (s.ip < s.iend) {
        int len;
        int32_t cp = next_bmp(s, &len);
        if (cp == U_MORE) return CS_INCOMPLETE;
        uint32_t v = 0x6F;
        if (cp == SO || cp == SI) {
            // U+000E and U+000F would be read back as shifts: they cannot be mapped.
        } else if (cp >= 0 && cp < 0x80 && ucs_invariant[cp]) {
            v = ucs_to_ebcdic[cp];
        } else if (cp >= 0) {
            const u8* row = t->from_row[cp >> 8];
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
        u8 out[4];
        int n = 0;
        if (cp >= 0) {
            const u8* row = t->from_row[cp >> 8];
            uint32_t index = row ? rd16(row + 2 * (cp & 0xFF)) : NONE;
            if (index != NONE) n = gb_bytes((int)index, out);
        }
        bool ok = n ? put(s, out, n, len) : put(s, QMARK, 1, len);
        if (!ok) return CS_FULL;
    }
    return CS_OK;
}

using step_fn = int (*)(cs_converter&, span&);

struct kind_steps {
    step_fn to, from;
};

kind_steps steps_of(const cs_converter& c)
{
    if (c.kind == CS_UTF8) return {utf8_check, utf8_check};
    if (!c.tab) return {pass_through, pass_through};
    switch (c.kind) {
    case CS_SINGLE:
    case CS_EBCDIC: return {single_to, single_from};
    case CS_DOUBLE: return {double_to, double_from};
    case CS_MULTI: return {multi_to, multi_from};
    case CS_EBCDIC_DBCS: return {ebcdic_mixed_to, ebcdic_mixed_from};
    case CS_GB18030: return {gb18030_to, gb18030_from};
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
