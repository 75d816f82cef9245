// mkucv: writes the code-set table files we ship, and their aliases file, from the build
// host's iconv. Layout: nls/ucv_format.h.
//
//   mkucv OUTDIR              tables and OUTDIR/aliases
//   mkucv --cases OUTDIR      test cases (iconv's conversions) for hosts without iconv
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ebcdic1047.h"
#include "ucv_format.h"
#include "ucv_oracle.h"

using namespace ucv;

namespace {

// The names systems and people use, normalized, and the table each stands for.
const char* const aliases[][2] = {
    {"ANSIX341968", "ASCII"},
    {"USASCII", "ASCII"},
    {"646", "ASCII"},
    {"20127", "ASCII"},
    {"CP1250", "1250"},
    {"WINDOWS1250", "1250"},
    {"CP1251", "1251"},
    {"WINDOWS1251", "1251"},
    {"CP1252", "1252"},
    {"WINDOWS1252", "1252"},
    {"CP437", "437"},
    {"IBM437", "437"},
    {"CP850", "850"},
    {"IBM850", "850"},
    {"LATIN1", "ISO88591"},
    {"L1", "ISO88591"},
    {"ISO885911987", "ISO88591"},
    {"CP819", "ISO88591"},
    {"IBM819", "ISO88591"},
    {"28591", "ISO88591"},
    {"LATIN9", "ISO885915"},
    {"LATIN0", "ISO885915"},
    {"28605", "ISO885915"},
    {"CP037", "037"},
    {"IBM037", "037"},
    {"EBCDICCPUS", "037"},
    {"CP273", "273"},
    {"IBM273", "273"},
    {"CP500", "500"},
    {"IBM500", "500"},
    {"CP1047", "1047"},
    {"IBM1047", "1047"},
    {"CP1140", "1140"},
    {"IBM1140", "1140"},
    {"CP1141", "1141"},
    {"IBM1141", "1141"},
    {"SJIS", "932"},
    {"SHIFTJIS", "932"},
    {"WINDOWS31J", "932"},
    {"CP932", "932"},
    {"MSKANJI", "932"},
    {"GBK", "936"},
    {"CP936", "936"},
    {"UHC", "949"},
    {"CP949", "949"},
    {"BIG5", "950"},
    {"CP950", "950"},
    {"UJIS", "EUCJP"},
    {"51932", "EUCJP"},
    {"51949", "EUCKR"},
    {"CP939", "939"},
    {"IBM939", "939"},
    {"CP1399", "1399"},
    {"IBM1399", "1399"},
    {"CP933", "933"},
    {"IBM933", "933"},
    {"CP935", "935"},
    {"IBM935", "935"},
    {"CP937", "937"},
    {"IBM937", "937"},
    {"54936", "GB18030"},
    {"CP54936", "GB18030"},
    {"65001", "UTF8"},
    {"CP65001", "UTF8"},
};

// A table file in two parts: a fixed header of HEADER_SIZE bytes, written first, then the area.
// Rows and nodes in the area are numbered in 4-byte pairs, and those numbers are stored in 16-bit
// fields.
struct table {
    std::vector<uint8_t> head = std::vector<uint8_t>(HEADER_SIZE, 0);
    std::vector<uint8_t> area;

    void set16(size_t off, uint16_t v) { wr16(head.data() + off, v); }
    // Appends n zero-filled pairs (4 bytes each); returns the first one's number.
    size_t add_pairs(size_t n)
    {
        size_t first = area.size() / 4;
        area.resize(area.size() + 4 * n, 0);
        return first;
    }
    // Unit i sits 2 bytes wide at byte 4*pair+2*i, so a row of 256 units spans 128 pairs. The area
    // must already hold those bytes.
    void unit(size_t pair, size_t i, uint16_t v) { wr16(area.data() + 4 * pair + 2 * i, v); }
};

// Row, node and index numbers go into 16-bit fields, so any value above 0xFFFF is reported and
// refused.
bool fits16(size_t v, const char* what, const char* set)
{
    if (v <= 0xFFFF) return true;
    std::fprintf(stderr, "mkucv: %s: %s number %zu does not fit\n", set, what, v);
    return false;
}

// A row of 256 units filled with 0xFFFF.
size_t unit_row(table& t)
{
    // 128 pairs make 256 two-byte units. Each starts as NONE, so every entry left unfilled reads
    // as unmapped.
    size_t r = t.add_pairs(128);
    for (int i = 0; i < 256; ++i) t.unit(r, i, NONE);
    return r;
}

// Kinds 1 and 8: from-UTF-8 rows of 256 bytes, the byte map and the substitution.
bool build_single(const ucv_set& s, const ucv_map& m, table& t)
{
    // Each byte-map entry starts as NONE and then gets the code point of its one-byte input. One
    // shared row of substitution bytes serves every high byte without one-byte outputs, and a high
    // byte gets its own row only when one of its code points maps to a single byte. The output for
    // code point hi<<8|lo sits at row + lo, and longer outputs are skipped.
    bool ebcdic = s.kind == CS_EBCDIC;
    uint8_t sub_byte = ebcdic ? 0x3F : 0x1A;
    uint16_t sub_cp = 0x1A;
    // The host's conversion must already send the substitution code point to the substitution
    // byte, or no table is written.
    if (m.from[sub_cp] != std::string(1, (char)sub_byte)) {
        std::fprintf(stderr, "mkucv: %s: U+001A is not byte 0x%02X\n", s.file, sub_byte);
        return false;
    }
    for (int b = 0; b < 256; ++b) t.set16(OFF_BYTE_MAP + 2 * b, NONE);
    for (const auto& [in, cp] : m.to) t.set16(OFF_BYTE_MAP + 2 * (uint8_t)in[0], cp);
    size_t empty = t.area.size();
    t.area.resize(empty + 256, sub_byte);
    // Row numbers here are byte offsets divided by 4. Rows of 256 bytes in an area that starts
    // empty keep every offset a multiple of 4.
    for (int hi = 0; hi < 256; ++hi) t.set16(OFF_FROM_ROWS + 2 * hi, (uint16_t)(empty / 4));
    for (int hi = 0; hi < 256; ++hi) {
        size_t row = 0;
        for (int lo = 0; lo < 256; ++lo) {
            const std::string& b = m.from[hi << 8 | lo];
            if (b.size() != 1) continue;
            if (!row) {
                row = t.area.size();
                t.area.resize(row + 256, sub_byte);
                t.set16(OFF_FROM_ROWS + 2 * hi, (uint16_t)(row / 4));
            }
            t.area[row + lo] = (uint8_t)b[0];
            // Another code point that lands on the substitution byte is reported but still
            // written.
            if ((uint8_t)b[0] == sub_byte && (hi << 8 | lo) != sub_cp)
                std::fprintf(stderr, "mkucv: %s: U+%04X shares the substitution byte\n", s.file,
                             hi << 8 | lo);
        }
    }
    t.head[OFF_SUBST_BYTE] = sub_byte;
    t.set16(OFF_SUBST_CP, sub_cp);
    if (ebcdic) t.set16(OFF_EBCDIC, EBCDIC_MARK);
    return true;
}

// Tells build_unit_rows that no row for U+0000 to U+00FF has been placed yet.
constexpr size_t NO_ROW = (size_t)-1;

// From-UTF-8 rows of 256 units (kinds 2, 4, 10); value(bytes) gives the unit for a mapping.
// row0: the row already placed for U+0000 to U+00FF, if any.
template <class F>
bool build_unit_rows(const ucv_set& s, const ucv_map& m, table& t, F value, size_t row0 = NO_ROW)
{
    // One shared all-NONE row serves every high byte without mappings, and the first kept mapping
    // in a high byte gives it a row of its own. A negative value from value leaves that code point
    // out. For high byte 0, the row0 placed earlier is filled instead.
    size_t empty = unit_row(t);
    for (int hi = 0; hi < 256; ++hi) {
        size_t row = hi == 0 && row0 != NO_ROW ? row0 : empty;
        for (int lo = 0; lo < 256; ++lo) {
            const std::string& b = m.from[hi << 8 | lo];
            if (b.empty()) continue;
            int v = value(b);
            if (v < 0) continue;
            if (row == empty) row = unit_row(t);
            t.unit(row, lo, (uint16_t)v);
        }
        // The check is made per high byte, and a row number past 0xFFFF stops the build with
        // false.
        if (!fits16(row, "row", s.file)) return false;
        t.set16(OFF_FROM_ROWS + 2 * hi, (uint16_t)row);
    }
    return true;
}

// Kinds 2 and 4: to-UTF-8 rows per lead byte (lead 0: one-byte characters). Row 0 of each
// direction comes first in the area, where a reader finds it in the file's first 4 KiB.
bool build_double(const ucv_set& s, const ucv_map& m, table& t)
{
    // rows maps each lead byte to its to-UTF-8 row, and key -1 holds the shared empty row. The
    // empty row, lead 0's row and the from-UTF-8 row for U+0000 to U+00FF are created in that
    // order, so they open the area.
    bool mixed = s.kind == CS_EBCDIC_DBCS;
    std::map<int, size_t> rows;
    auto row_of = [&](int lead) {
        auto it = rows.find(lead);
        if (it != rows.end()) return it->second;
        return rows[lead] = unit_row(t);
    };
    size_t empty = row_of(-1);
    row_of(0);
    size_t from0 = unit_row(t);
    for (const auto& [in, cp] : m.to) {
        const uint8_t* b = (const uint8_t*)in.data();
        // A mixed set's double-byte input is four bytes long, and bytes 1 and 2 pick the row and
        // the unit. Otherwise the lead byte picks the row and the second byte the unit, so input
        // 0x81 0x40 fills unit 0x40 of lead 0x81's row.
        if (in.size() == 1)
            t.unit(rows[0], b[0], cp);
        else if (mixed)
            t.unit(row_of(b[1]), b[2], cp);
        else
            t.unit(row_of(b[0]), b[1], cp);
    }
    for (int b = 0; b < 256; ++b) {
        size_t r = rows.count(b) ? rows[b] : empty;
        if (!fits16(r, "row", s.file)) return false;
        t.set16(OFF_BYTE_MAP + 2 * b, (uint16_t)r);
        // A mixed set marks every byte as class 1; other sets copy each byte's class from the
        // host's map.
        t.head[OFF_CLASS + b] = mixed ? 1 : m.byte_class[b];
    }
    return build_unit_rows(
        s, m, t,
        [&](const std::string& b) {
            // A mixed four-byte output keeps its middle two bytes, a one-byte output its byte, and
            // a non-mixed two-byte output both bytes, so 0x82 0xA0 gives unit 0x82A0. Anything
            // else returns -1 and is left out.
            if (mixed && b.size() == 4 && b[0] == 0x0E && b[3] == 0x0F)
                return (int)((uint8_t)b[1] << 8 | (uint8_t)b[2]);
            if (b.size() == 1) return (int)(uint8_t)b[0];
            if (!mixed && b.size() == 2) return (int)((uint8_t)b[0] << 8 | (uint8_t)b[1]);
            return -1;
        },
        from0);
}

// Kind 3: prefix records, the trees of nodes, and from-UTF-8 rows of pairs.
struct tree_node {
    // Children are keyed by their next input byte. cp holds a code point where the bytes so far
    // form a whole character, and stays NONE otherwise.
    std::map<uint8_t, tree_node> next;
    uint16_t cp = NONE;
};

// Writes a node as count, base, and then count units covering base to last, with NONE where a byte
// has no child. For example, children at 0x40 and 0x42 give base 0x40, count 3 and five units in
// (2+3+1)/2 = 3 pairs. A child with children of its own is written after its parent, and its unit
// holds that node's pair number. A leaf's unit holds its code point. n.next must not be empty.
size_t write_node(table& t, const tree_node& n, bool& ok, const char* set)
{
    int base = n.next.begin()->first, last = n.next.rbegin()->first;
    int count = last - base + 1;
    size_t pair = t.add_pairs((2 + count + 1) / 2);
    t.unit(pair, 0, (uint16_t)count);
    t.unit(pair, 1, (uint16_t)base);
    for (int i = 0; i < count; ++i) t.unit(pair, 2 + i, NONE);
    for (const auto& [byte, child] : n.next) {
        uint16_t v = child.cp;
        if (!child.next.empty()) {
            size_t c = write_node(t, child, ok, set);
            ok = ok && fits16(c, "node", set);
            v = (uint16_t)c;
        }
        t.unit(pair, 2 + (byte - base), v);
    }
    return pair;
}

// The prefix records, then the from-UTF-8 row of U+0000 to U+00FF (in the file's first 4 KiB,
// where a reader finds it), the nodes and the other rows.
bool build_multi(const ucv_set& s, const ucv_map& m, table& t)
{
    // Prefix records: every leading part of an output longer than two bytes.
    std::map<std::string, size_t> prefixes{{"", 0}};
    // A prefix is an output minus its last two bytes, for outputs of three or more bytes. The
    // empty prefix covers one- and two-byte outputs and takes number 0, because numbers follow the
    // map's sorted order.
    for (const std::string& b : m.from)
        if (b.size() > 2) prefixes.emplace(b.substr(0, b.size() - 2), 0);
    size_t p = 0;
    for (auto& [bytes, num] : prefixes) {
        num = p++;
        // Each record is PREFIX_RECORD bytes long: the prefix bytes, zero-padded, with the prefix
        // length stored at offset PREFIX_MAX.
        if (bytes.size() > PREFIX_MAX) return false;
        size_t at = t.area.size();
        t.area.resize(at + PREFIX_RECORD, 0);
        std::memcpy(t.area.data() + at, bytes.data(), bytes.size());
        wr16(t.area.data() + at + PREFIX_MAX, (uint16_t)bytes.size());
    }
    auto pair_row = [&] {
        size_t r = t.add_pairs(256);
        for (int i = 0; i < 512; ++i) wr16(t.area.data() + 4 * r + 2 * i, NONE);
        return r;
    };
    // Placed right after the prefix records and before every node.
    size_t row0 = pair_row();
    tree_node roots[256];
    for (int b = 0; b < 256; ++b) t.set16(OFF_BYTE_MAP + 2 * b, NONE);
    // One-byte inputs go straight into the byte map. Longer ones are threaded into a tree under
    // their first byte, and that lead byte's byte-map entry then receives the root node's pair
    // number.
    for (const auto& [in, cp] : m.to) {
        const uint8_t* b = (const uint8_t*)in.data();
        if (in.size() == 1) {
            t.set16(OFF_BYTE_MAP + 2 * b[0], cp);
            continue;
        }
        tree_node* n = &roots[b[0]];
        for (size_t i = 1; i < in.size(); ++i) n = &n->next[b[i]];
        n->cp = cp;
    }
    bool ok = true;
    for (int b = 0; b < 256; ++b) {
        t.head[OFF_CLASS + b] = m.byte_class[b];
        if (roots[b].next.empty()) continue;
        size_t node = write_node(t, roots[b], ok, s.file);
        ok = ok && fits16(node, "node", s.file);
        t.set16(OFF_BYTE_MAP + 2 * b, (uint16_t)node);
    }
    size_t empty = pair_row();
    for (int hi = 0; hi < 256 && ok; ++hi) {
        size_t row = hi == 0 ? row0 : empty;
        for (int lo = 0; lo < 256; ++lo) {
            const std::string& b = m.from[hi << 8 | lo];
            if (b.empty()) continue;
            if (row == empty) row = pair_row();
            // Each from-UTF-8 entry is one pair: a prefix number, then the last two output bytes
            // as one 16-bit value. A two-byte output 0xA4 0xA2 gives prefix 0 and 0xA4A2, and a
            // one-byte output gives prefix 0 and the byte alone.
            uint8_t* e = t.area.data() + 4 * (row + lo);
            if (b.size() == 1) {
                wr16(e, 0);
                wr16(e + 2, (uint8_t)b[0]);
                continue;
            }
            size_t n = b.size();
            wr16(e, (uint16_t)prefixes[b.substr(0, n - 2)]);
            wr16(e + 2, (uint16_t)((uint8_t)b[n - 2] << 8 | (uint8_t)b[n - 1]));
        }
        ok = fits16(row, "row", s.file);
        t.set16(OFF_FROM_ROWS + 2 * hi, (uint16_t)row);
    }
    return ok;
}

// Kind 10: the index-to-code-point array, then from-UTF-8 rows of indexes.
bool build_gb18030(const ucv_set& s, const ucv_map& m, table& t)
{
    // cps maps each index to a code point. Slot 0 stays NONE because non-positive indexes are
    // skipped. The array grows to the largest index plus one, is copied into the area as units,
    // and its length goes into the header at OFF_PARAMS64.
    std::vector<uint16_t> cps(1, NONE);
    auto index_of = [](const std::string& in) {
        const uint8_t* b = (const uint8_t*)in.data();
        if (in.size() == 2) return gb_two_index(b[0], b[1]);
        if (in.size() == 4) return gb_four_index(b[0], b[1], b[2], b[3]);
        return -1;
    };
    for (const auto& [in, cp] : m.to) {
        int i = index_of(in);
        if (i <= 0) continue;
        if ((size_t)i >= cps.size()) cps.resize((size_t)i + 1, NONE);
        cps[(size_t)i] = cp;
    }
    if (!fits16(cps.size(), "index", s.file)) return false;
    size_t pairs = t.add_pairs((cps.size() + 1) / 2);
    for (size_t i = 0; i < cps.size(); ++i) wr16(t.area.data() + 4 * pairs + 2 * i, cps[i]);
    wr32(t.head.data() + OFF_PARAMS64, (uint32_t)cps.size());
    return build_unit_rows(s, m, t, [&](const std::string& b) {
        int i = index_of(b);
        // Indexes must stay below 0xFFFF so that none can be mistaken for NONE.
        if (i > 0 && i < 0xFFFF) return i;
        if (b.size() > 1)
            std::fprintf(stderr, "mkucv: %s: a mapping outside the table is left out\n", s.file);
        return -1;
    });
}

// Kind 4 reads and writes the invariant set through the built-in table; say so if a set
// disagrees with it.
void check_invariants(const ucv_set& s, const ucv_map& m)
{
    // Only one-byte mappings of bytes flagged in ebcdic_invariant are compared, and byte 0x15 is
    // exempt. A difference is reported, and the table is still written.
    for (const auto& [in, cp] : m.to) {
        uint8_t b = (uint8_t)in[0];
        if (in.size() == 1 && ebcdic_invariant[b] && b != 0x15 && ebcdic_to_ucs[b] != cp)
            std::fprintf(stderr, "mkucv: %s: byte 0x%02X is U+%04X, not as in 1047\n", s.file, b,
                         cp);
    }
}

// Writes the header and then the area as one file, replacing any file already there. It returns -1
// when the file cannot be opened or its close fails.
int write_file(const std::string& path, const std::vector<uint8_t>& a,
               const std::vector<uint8_t>& b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return -1;
    }
    if (!a.empty()) std::fwrite(a.data(), 1, a.size(), f);
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    return std::fclose(f) == 0 ? 0 : -1;
}

int write_table(const ucv_set& s, const ucv_map& m, const std::string& dir)
{
    table t;
    // The magic and the kind go into the header first, and the builder chosen by the kind fills in
    // the rest.
    std::memcpy(t.head.data() + OFF_MAGIC, "ucv", 3);
    t.set16(OFF_KIND, (uint16_t)s.kind);
    bool ok = false;
    switch (s.kind) {
    case CS_SINGLE:
    case CS_EBCDIC: ok = build_single(s, m, t); break;
    case CS_DOUBLE:
    case CS_EBCDIC_DBCS: ok = build_double(s, m, t); break;
    case CS_MULTI: ok = build_multi(s, m, t); break;
    case CS_GB18030: ok = build_gb18030(s, m, t); break;
    case CS_UTF8:
    case CS_PASSTHROUGH: break; // built in: no table
    }
    // The invariant check runs whatever the outcome of the build.
    if (s.kind == CS_EBCDIC_DBCS || s.kind == CS_EBCDIC) check_invariants(s, m);
    if (!ok) {
        std::fprintf(stderr, "mkucv: %s: no table written\n", s.file);
        return -1;
    }
    // The area begins right after the header, so its offset is always HEADER_SIZE.
    wr32(t.head.data() + OFF_AREA, (uint32_t)HEADER_SIZE);
    return write_file(dir + "/" + s.file, t.head, t.area);
}

// Each alias becomes one line, the normalized name and the table name separated by a space, after
// a '#' header line.
int write_aliases(const std::string& dir)
{
    std::string text = "# Code-set aliases: a normalized name, then the table it stands for.\n";
    for (const auto& a : aliases) text += std::string(a[0]) + " " + a[1] + "\n";
    return write_file(dir + "/aliases", std::vector<uint8_t>(text.begin(), text.end()), {});
}

} // namespace

// Without --cases, every set's table is written and then the aliases. With --cases, the host's
// conversions are written per set as .to and .from case files, and no tables are written. A
// failing set is counted and the remaining sets are still tried, and any failure gives exit 1.
int main(int argc, char** argv)
{
    bool cases = argc == 3 && std::strcmp(argv[1], "--cases") == 0;
    if (argc != 2 && !cases) {
        std::fprintf(stderr, "usage: mkucv [--cases] OUTDIR\n");
        return 2;
    }
    // The output directory is always the last argument.
    std::string dir = argv[argc - 1];
    int failed = 0;
    for (int i = 0; i < ucv_set_count; ++i) {
        const ucv_set& s = ucv_sets[i];
        ucv_map m;
        if (ucv_read_map(s, m) != 0) {
            ++failed;
            continue;
        }
        if (!cases) {
            failed += write_table(s, m, dir) != 0;
            continue;
        }
        std::vector<ucv_case> to, from;
        ucv_cases(s, m, to, from);
        failed += ucv_write_cases(dir + "/" + s.file + ".to", to) != 0;
        failed += ucv_write_cases(dir + "/" + s.file + ".from", from) != 0;
    }
    if (!cases) failed += write_aliases(dir) != 0;
    return failed ? 1 : 0;
}
