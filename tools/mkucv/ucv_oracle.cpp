// Reading the shipped code sets from the build host's iconv.
#include "ucv_oracle.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>

namespace {

// One iconv descriptor, reset before every conversion.
struct converter {
    // (iconv_t)-1 is iconv_open's failure value; ok() and the destructor test for it.
    iconv_t cd = (iconv_t)-1;
    converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~converter()
    {
        if (cd != (iconv_t)-1) iconv_close(cd);
    }
    bool ok() const { return cd != (iconv_t)-1; }
    // 0, EILSEQ or EINVAL; out gets the whole output including the closing shift.
    int run(const std::string& in, std::string& out)
    {
        // Resetting the shift state first keeps one probe of a stateful set from starting in the
        // shift left by the previous one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A result over 64 bytes stops iconv with E2BIG, which is reported as EILSEQ, so the probe
        // counts as unmapped.
        char buf[64];
        char* ip = const_cast<char*>(in.data());
        size_t il = in.size();
        char* op = buf;
        size_t ol = sizeof buf;
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        if (r == (size_t)-1) return errno == E2BIG ? EILSEQ : errno;
        // The flush writes any closing shift into out; out changes only on success and otherwise
        // keeps the previous probe's text.
        if (iconv(cd, nullptr, nullptr, &op, &ol) == (size_t)-1) return EILSEQ;
        out.assign(buf, (size_t)(op - buf));
        return 0;
    }
};

// The one BMP code point of a UTF-8 text, or -1.
int32_t single_cp(const std::string& u)
{
    // Only whole one- to three-byte forms count; e.g. C3 A9 gives 0x03<<6 | 0x29 = 0xE9, while a
    // four-byte form or several characters give -1.
    const uint8_t* p = (const uint8_t*)u.data();
    if (u.size() == 1 && p[0] < 0x80) return p[0];
    if (u.size() == 2 && (p[0] & 0xE0) == 0xC0) return (p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    if (u.size() == 3 && (p[0] & 0xF0) == 0xE0)
        return (p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    return -1;
}

std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b) s += (char)c;
    return s;
}

void read_to(const ucv_set& set, converter& to, ucv_map& map)
{
    std::string out;
    // A probe that iconv accepts but whose output is not one BMP code point still returns true and
    // adds nothing.
    auto take = [&](const std::string& in) {
        if (to.run(in, out) != 0) return false;
        int32_t cp = single_cp(out);
        // A double-byte probe 0E b1 b2 0F is keyed without its trailing 0x0F.
        std::string key = set.kind == CS_EBCDIC_DBCS && in.size() == 4 ? in.substr(0, 3) : in;
        if (cp >= 0) map.to.push_back({key, (uint16_t)cp});
        return true;
    };
    for (int b = 0; b < 256; ++b) {
        if (set.kind == CS_EBCDIC_DBCS) {
            map.byte_class[b] = 1;
            // 0x0E and 0x0F open and close double-byte text, so they are not probed alone.
            if (b != 0x0E && b != 0x0F) take(bytes({b}));
            continue;
        }
        // Probed alone, success marks a single-byte character (1), EINVAL a lead byte of a longer
        // one (2), anything else an invalid byte (255).
        int r = to.run(bytes({b}), out);
        if (r == 0) {
            map.byte_class[b] = 1;
            take(bytes({b}));
        } else {
            map.byte_class[b] = r == EINVAL ? 2 : 255;
        }
    }
    if (set.kind == CS_EBCDIC_DBCS) {
        // 191 × 191 = 36481 pairs, each wrapped in the shifts so iconv reads it as one double-byte
        // character.
        for (int b1 = 0x40; b1 <= 0xFE; ++b1)
            for (int b2 = 0x40; b2 <= 0xFE; ++b2) take(bytes({0x0E, b1, b2, 0x0F}));
    } else if (set.kind == CS_GB18030) {
        // 126 lead × 190 trail bytes (0x7F excluded) = 23940 two-byte probes.
        for (int b1 = 0x81; b1 <= 0xFE; ++b1)
            for (int b2 = 0x40; b2 <= 0xFE; ++b2)
                if (b2 != 0x7F) take(bytes({b1, b2}));
        // 4 × 10 × 126 × 10 = 50400 four-byte probes; single_cp keeps only BMP results.
        for (int b1 = 0x81; b1 <= 0x84; ++b1)
            for (int b2 = 0x30; b2 <= 0x39; ++b2)
                for (int b3 = 0x81; b3 <= 0xFE; ++b3)
                    for (int b4 = 0x30; b4 <= 0x39; ++b4) take(bytes({b1, b2, b3, b4}));
    } else if (set.kind == CS_DOUBLE || set.kind == CS_MULTI) {
        for (int b = 0; b < 256; ++b) {
            if (map.byte_class[b] != 2) continue;
            bool longer = false;
            for (int t = 0; t < 256; ++t) {
                std::string two = bytes({b, t});
                // A pair that is still incomplete gets all 256 third bytes in CS_MULTI, making its
                // lead class 3; in CS_DOUBLE it fails in take and is dropped.
                if (to.run(two, out) == EINVAL && set.kind == CS_MULTI) {
                    longer = true;
                    for (int u = 0; u < 256; ++u) take(two + (char)u);
                } else {
                    take(two);
                }
            }
            if (longer) map.byte_class[b] = 3;
        }
    }
}

void read_from(const ucv_set& set, converter& from, ucv_map& map)
{
    // An empty entry means unmappable; surrogates and failed conversions stay empty.
    map.from.assign(0x10000, std::string());
    std::string out;
    for (uint32_t cp = 0; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (from.run(ucv_utf8(cp), out) == 0) map.from[cp] = out;
    }
}

} // namespace

// Example: U+20AC gives E2 82 AC (0xE0|2, 0x80|2, 0x80|0x2C).
std::string ucv_utf8(uint32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += (char)cp;
    } else if (cp < 0x800) {
        s += (char)(0xC0 | cp >> 6);
        s += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += (char)(0xE0 | cp >> 12);
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    } else {
        s += (char)(0xF0 | cp >> 18);
        s += (char)(0x80 | ((cp >> 12) & 0x3F));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    }
    return s;
}

int ucv_read_map(const ucv_set& set, ucv_map& map)
{
    converter to("UTF-8", set.iconv), from(set.iconv, "UTF-8");
    if (!to.ok() || !from.ok()) {
        std::fprintf(stderr, "mkucv: iconv has no %s\n", set.iconv);
        return -1;
    }
    // Cleared first because read_to appends to map.to.
    map = ucv_map();
    read_to(set, to, map);
    read_from(set, from, map);
    return 0;
}

void ucv_cases(const ucv_set& set, const ucv_map& map, std::vector<ucv_case>& to_utf8,
               std::vector<ucv_case>& from_utf8)
{
    bool ebcdic = set.kind == CS_EBCDIC_DBCS || set.kind == CS_EBCDIC;
    to_utf8.clear();
    from_utf8.clear();
    bool mapped[256] = {};
    // mapped marks single bytes recorded in map.to; a class-1 byte whose output was not one BMP
    // code point stays unmarked and so also gets '?' below.
    for (const auto& [in, cp] : map.to) {
        if (in.size() == 1) mapped[(uint8_t)in[0]] = true;
        // 0xFFFF in a table means "no mapping", so U+FFFF cannot be read from a table.
        std::string out = cp == 0xFFFF ? "?" : ucv_utf8(cp);
        if (ebcdic && in == "\x15") out = "\n";
        to_utf8.push_back({in, out});
    }
    // Single bytes iconv refuses (not the first bytes of longer characters) give '?'.
    for (int b = 0; b < 256; ++b) {
        if (mapped[b] || map.byte_class[b] == 2 || map.byte_class[b] == 3) continue;
        if (set.kind == CS_EBCDIC_DBCS && (b == 0x0E || b == 0x0F)) continue;
        to_utf8.push_back({std::string(1, (char)b), "?"});
    }
    for (uint32_t cp = 0; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        // The size check lets a map with no from table give the replacement for every code point.
        std::string out = cp < map.from.size() ? map.from[cp] : std::string();
        if (out.empty()) out = ebcdic ? "\x6F" : "?";
        // The line-feed rule overrides whatever iconv gave for U+000A.
        if (ebcdic && cp == 0x0A) out = "\x15";
        // In a stateful set U+000E and U+000F would be read back as shifts.
        if (set.kind == CS_EBCDIC_DBCS && (cp == 0x0E || cp == 0x0F)) out = "\x6F";
        from_utf8.push_back({ucv_utf8(cp), out});
    }
}

int ucv_write_cases(const std::string& path, const std::vector<ucv_case>& cases)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    for (const ucv_case& c : cases) {
        std::fputc((int)c.in.size(), f);
        std::fwrite(c.in.data(), 1, c.in.size(), f);
        std::fputc((int)c.out.size(), f);
        std::fwrite(c.out.data(), 1, c.out.size(), f);
    }
    // Returns -1 when the file cannot be opened or closed.
    return std::fclose(f) == 0 ? 0 : -1;
}

int ucv_iconv(const char* from, const char* to, const std::string& in, std::string& out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return EINVAL;
    // Four output bytes per input byte plus 16: 28 bytes for a 3-byte input.
    out.assign(in.size() * 4 + 16, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    int err = 0;
    if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1) err = errno;
    if (!err) iconv(cd, nullptr, nullptr, &op, &ol);
    // On error out keeps what was converted before it; the unused tail is cut off.
    out.resize(out.size() - ol);
    iconv_close(cd);
    return err;
}
