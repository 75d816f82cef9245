// Checking and preparing a table file: every row the header names is checked against the file
// here once, so that the converters never read outside it. A row outside the file makes its
// characters unmappable; a code area outside the file refuses the table.
#include "codeset_table.h"
#include "codeset_paths.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "ebcdic1047.h"
#include "oslayer.h"
#include "ucv_format.h"

using namespace ucv;

namespace {

// UTF-8 of a table code point into e[0..2], length in e[3]; '?' for none and surrogates.
void set_single(uint8_t* e, uint32_t cp)
{
    if (cp == NONE || (cp >= 0xD800 && cp <= 0xDFFF)) cp = '?';
    if (cp < 0x80) {
        e[0] = (uint8_t)cp;
        e[3] = 1;
    } else if (cp < 0x800) {
        e[0] = (uint8_t)(0xC0 | cp >> 6);
        e[1] = (uint8_t)(0x80 | (cp & 0x3F));
        e[3] = 2;
    } else {
        e[0] = (uint8_t)(0xE0 | cp >> 12);
        e[1] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
        e[2] = (uint8_t)(0x80 | (cp & 0x3F));
        e[3] = 3;
    }
}

// A row of `bytes` bytes starting at byte `start` of the area, or nullptr when it leaves it.
const uint8_t* checked_row(const cs_table* t, size_t start, size_t bytes)
{
    if (start > t->area_size || t->area_size - start < bytes) return nullptr;
    return t->area + start;
}

// The length of a from-UTF-8 row of a kind.
size_t from_len(int kind)
{
    return kind == CS_MULTI                                                    ? 1024
           : kind == CS_DOUBLE || kind == CS_EBCDIC_DBCS || kind == CS_GB18030 ? 512
                                                                               : 256;
}

// Points the rows [first, end) into the area, checked against it.
void prepare_rows(cs_table* t, int first, int end)
{
    const uint8_t* h = t->data;
    bool two = t->kind == CS_DOUBLE || t->kind == CS_EBCDIC_DBCS;
    for (int i = first; i < end; ++i) {
        t->from_row[i] =
            checked_row(t, 4 * (size_t)rd16(h + OFF_FROM_ROWS + 2 * i), from_len(t->kind));
        if (two) t->to_row[i] = checked_row(t, 4 * (size_t)rd16(h + OFF_BYTE_MAP + 2 * i), 512);
    }
}

uint32_t map736(const cs_table* t, int b) { return rd16(t->data + OFF_BYTE_MAP + 2 * b); }
uint8_t byte_class(const cs_table* t, int b) { return t->data[OFF_CLASS + b]; }

void prepare_singles(cs_table* t)
{
    for (int b = 0; b < 256; ++b) {
        uint8_t* e = t->single[b];
        const uint8_t* row0 = t->to_row ? t->to_row[0] : nullptr;
        switch (t->kind) {
        case CS_SINGLE: set_single(e, b < 0x80 ? (uint32_t)b : map736(t, b)); break;
        case CS_EBCDIC: set_single(e, ebcdic_invariant[b] ? ebcdic_to_ucs[b] : map736(t, b)); break;
        case CS_DOUBLE:
            if (byte_class(t, b) == 1) set_single(e, row0 ? rd16(row0 + 2 * b) : NONE);
            break;
        case CS_MULTI:
            if (byte_class(t, b) == 1) set_single(e, map736(t, b));
            break;
        case CS_EBCDIC_DBCS:
            if (b == SO || b == SI) break;
            set_single(e, ebcdic_invariant[b] ? ebcdic_to_ucs[b]
                          : row0              ? rd16(row0 + 2 * b)
                                              : NONE);
            break;
        case CS_GB18030:
            if (b < 0x80 || b == 0x80 || b == 0xFF) set_single(e, b < 0x80 ? (uint32_t)b : NONE);
            break;
        }
    }
}

// Does writing U+0000 to U+007F give the same bytes? Then runs of ASCII can be copied.
void prepare_ascii(cs_table* t)
{
    t->ascii_same = 0;
    for (uint32_t cp = 0; cp < 0x80; ++cp) {
        const uint8_t* row = t->from_row[0];
        if (!row) return;
        uint32_t v;
        switch (t->kind) {
        case CS_SINGLE: v = t->lo_out[cp]; break;
        case CS_DOUBLE: v = rd16(row + 2 * cp); break;
        case CS_MULTI: v = rd16(row + 4 * cp + 2); break;
        case CS_GB18030: v = cp; break;
        default: return;
        }
        if (v != cp) return;
    }
    t->ascii_same = 1;
}

// The first node of each two-byte lead byte (kind 3), cut to the entries inside the area.
void prepare_lead2(cs_table* t)
{
    t->lead2 = std::make_unique<cs_table::node2[]>(256);
    for (int b = 0; b < 256; ++b) {
        if (byte_class(t, b) != 2) continue;
        size_t at = 4 * (size_t)map736(t, b);
        if (at + 4 > t->area_size) continue;
        cs_table::node2& n = t->lead2[b];
        size_t fit = (t->area_size - at - 4) / 2;
        n.base = rd16(t->area + at + 2);
        n.count = rd16(t->area + at);
        if (n.count > fit) n.count = (uint32_t)fit;
        n.units = t->area + at + 4;
    }
}

// Kind 4: what U+0000 to U+007F are written as (0x6F when they cannot be mapped).
void prepare_mixed_lo(cs_table* t)
{
    t->mixed_lo_single = 1;
    for (uint32_t cp = 0; cp < 0x80; ++cp) {
        uint32_t v = 0x6F;
        if (cp == SO || cp == SI) {
            // read back as shifts: they cannot be mapped
        } else if (ucs_invariant[cp]) {
            v = ucs_to_ebcdic[cp];
        } else if (const uint8_t* row = t->from_row[0]) {
            uint32_t w = rd16(row + 2 * cp);
            if (w != NONE) v = w;
        }
        t->mixed_lo[cp] = (uint16_t)v;
        if (v >= 0x100) t->mixed_lo_single = 0;
    }
}

} // namespace

bool cs_is_table(const uint8_t* data, size_t size)
{
    return size >= HEADER_SIZE && std::memcmp(data + OFF_MAGIC, "ucv", 3) == 0;
}

uint8_t cs_single_byte_of(const cs_table* t, uint32_t cp)
{
    bool ebcdic = t->kind == CS_EBCDIC;
    uint8_t sub = ebcdic ? 0x6F : '?';
    if (ebcdic && cp < 0x100 && ucs_invariant[cp]) return ucs_to_ebcdic[cp];
    if (cp > 0xFFFF) return sub;
    const uint8_t* row = t->from_row[cp >> 8];
    if (!row) return sub;
    uint8_t b = row[cp & 0xFF];
    if (b == t->subst_byte && cp != t->subst_cp) return sub;
    return b;
}

namespace {

// The header's fields; the area's offset in *area_off. False when the code area lies outside
// the first `held` bytes of the file (its size, unless it is read in parts).
bool start(cs_table* t, size_t held, size_t* area_off)
{
    const uint8_t* data = t->data;
    t->kind = rd16(data + OFF_KIND);
    if (rd16(data + OFF_EBCDIC) == EBCDIC_MARK) t->kind = CS_EBCDIC;
    size_t area = rd32(data + OFF_AREA);
    bool needs_area = t->kind == CS_SINGLE || t->kind == CS_EBCDIC || t->kind == CS_DOUBLE ||
                      t->kind == CS_MULTI || t->kind == CS_EBCDIC_DBCS || t->kind == CS_GB18030;
    if (needs_area && (area < HEADER_SIZE || area > held)) return false;
    if (area > held) area = held; // the other kinds read no area
    *area_off = area;
    t->area_size = held - area;
    t->subst_cp = rd16(data + OFF_SUBST_CP);
    t->subst_byte = data[OFF_SUBST_BYTE];
    if (t->kind == CS_GB18030) {
        size_t n = rd32(data + OFF_PARAMS64);
        t->gb_count = n < t->area_size / 2 ? n : t->area_size / 2;
    }
    if (t->kind == CS_DOUBLE || t->kind == CS_EBCDIC_DBCS)
        t->to_row = std::make_unique<const uint8_t*[]>(256);
    return true;
}

// What is derived for converting to UTF-8, from the header and the to-UTF-8 row 0.
void prepare_to(cs_table* t)
{
    prepare_singles(t);
    for (int b = 0; b < 256; ++b) t->one[b] = t->single[b][3] == 1 ? t->single[b][0] : 0xFF;
    t->ascii_read = 1;
    for (int b = 0; b < 0x80; ++b)
        if (t->single[b][3] != 1 || t->single[b][0] != b) t->ascii_read = 0;
}

// What is derived for converting from UTF-8, from the header and the from-UTF-8 row 0.
void prepare_from(cs_table* t)
{
    if (t->kind == CS_SINGLE || t->kind == CS_EBCDIC)
        for (uint32_t cp = 0; cp < 256; ++cp) t->lo_out[cp] = cs_single_byte_of(t, cp);
    if (t->kind == CS_EBCDIC_DBCS) prepare_mixed_lo(t);
    prepare_ascii(t);
}

// A part of the file at off (relative to the area at area_off) of len bytes, copied to *at
// of the compact buffer: its place there, or nullptr when it lies outside the file or cannot
// be read.
const uint8_t* read_part(os_file_t f, const cs_table* t, size_t area_off, size_t off, size_t len,
                         uint8_t** at)
{
    if (off > t->area_size || t->area_size - off < len) return nullptr;
    uint8_t* p = *at;
    if (os_file_read_at(f, area_off + off, p, len) != 0) return nullptr;
    *at += len;
    return p;
}

} // namespace

cs_table* cs_table_build(const uint8_t* data, size_t size)
{
    if (!cs_is_table(data, size)) {
        std::free((void*)data);
        return nullptr;
    }
    cs_table* t = new cs_table;
    t->data = data;
    t->size = size;
    size_t area = 0;
    if (!start(t, size, &area)) {
        std::free((void*)data);
        delete t;
        return nullptr;
    }
    t->area = data + area;
    t->prefix = t->area;
    t->prefix_size = t->area_size;
    prepare_rows(t, 0, 256);
    if (t->kind == CS_MULTI) prepare_lead2(t);
    return t;
}

namespace {

// Whether a table of this header is read in parts: the kinds with large tables.
bool in_parts(const uint8_t* head)
{
    int kind = rd16(head + OFF_KIND);
    return rd16(head + OFF_EBCDIC) != EBCDIC_MARK &&
           (kind == CS_DOUBLE || kind == CS_MULTI || kind == CS_EBCDIC_DBCS || kind == CS_GB18030);
}

// A table to be read in parts, over data that holds the header (freed with the table).
cs_table* parts_table(uint8_t* data, size_t size, const char* path)
{
    cs_table* t = new cs_table;
    t->data = data;
    t->size = size;
    t->complete.store(false, std::memory_order_relaxed);
    size_t n = std::strlen(path) + 1;
    t->path = std::make_unique_for_overwrite<char[]>(n);
    std::memcpy(t->path.get(), path, n);
    return t;
}

} // namespace

cs_table* cs_table_open_first(uint8_t* first, const char* path)
{
    if (!cs_is_table(first, CS_FIRST_READ) || !in_parts(first)) return nullptr;
    cs_table* t = parts_table(first, 0, path);
    t->held = CS_FIRST_READ;
    size_t area = 0;
    bool ok = start(t, CS_FIRST_READ, &area);
    if (ok) {
        t->area = first + area;
        t->prefix = t->area;
        t->prefix_size = t->area_size;
        prepare_rows(t, 0, 1);
        bool two = t->kind == CS_DOUBLE || t->kind == CS_EBCDIC_DBCS;
        ok = t->from_row[0] && (!two || t->to_row[0]);
    }
    if (!ok) { // not all in the first read: the caller reads the table otherwise
        t->data = nullptr;
        cs_table_free(t);
        return nullptr;
    }
    t->area = nullptr; // the rest only once complete
    t->area_size = 0;
    t->gb_count = 0;
    return t;
}

cs_table* cs_table_open_parts(os_file_t f, uint64_t size, const char* path)
{
    uint8_t head[HEADER_SIZE];
    size_t n = (size_t)size;
    if (n != size || n < HEADER_SIZE || os_file_read_at(f, 0, head, HEADER_SIZE) != 0 ||
        !cs_is_table(head, n))
        return nullptr;
    if (!in_parts(head)) { // the whole file now: its converter reads any of it
        uint8_t* data = (uint8_t*)std::malloc(n);
        if (!data || os_file_read_at(f, 0, data, n) != 0) {
            std::free(data);
            return nullptr;
        }
        return cs_table_build(data, n);
    }
    // The compact copy: the header, then row 0 of each direction and the first prefix records.
    uint8_t* data = (uint8_t*)std::malloc(HEADER_SIZE + 1024 + 512 + CS_PREFIX_PART);
    if (!data) return nullptr;
    std::memcpy(data, head, HEADER_SIZE);
    cs_table* t = parts_table(data, n, path);
    t->held = HEADER_SIZE;
    size_t area = 0;
    if (!start(t, n, &area)) {
        cs_table_free(t);
        return nullptr;
    }
    int kind = t->kind;
    uint8_t* at = data + HEADER_SIZE;
    t->from_row[0] =
        read_part(f, t, area, 4 * (size_t)rd16(head + OFF_FROM_ROWS), from_len(kind), &at);
    if (kind == CS_DOUBLE || kind == CS_EBCDIC_DBCS)
        t->to_row[0] = read_part(f, t, area, 4 * (size_t)rd16(head + OFF_BYTE_MAP), 512, &at);
    if (kind == CS_MULTI) {
        t->prefix_size = t->area_size < CS_PREFIX_PART ? t->area_size : CS_PREFIX_PART;
        t->prefix = read_part(f, t, area, 0, t->prefix_size, &at);
        if (!t->prefix) t->prefix_size = 0;
    }
    return t;
}

void cs_table_complete(const cs_table* ct)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    if (ct->complete.load(std::memory_order_acquire)) return;
    cs_table* t = const_cast<cs_table*>(ct); // rows other than row 0 are read by nobody yet
    // The file again, whole; it must still be the one opened: its size (when known) and the
    // bytes read at open. Otherwise nothing beyond what the open read can be mapped.
    uint64_t size = 0;
    os_file_t f = OS_NO_FILE;
    cs_open_path(t->path.get(), t->named, &f, &size);
    uint8_t* whole = nullptr;
    bool same = f != OS_NO_FILE && size <= CS_FILE_LIMIT && size >= t->held &&
                (t->size == 0 || size == t->size);
    if (same) whole = (uint8_t*)std::malloc((size_t)size);
    same = same && whole && os_file_read_at(f, 0, whole, (size_t)size) == 0 &&
           std::memcmp(whole, t->data, t->held) == 0;
    if (f != OS_NO_FILE) os_file_close(f);
    size_t area = rd32(t->data + OFF_AREA); // checked at open
    if (same) {
        t->size = (size_t)size;
        t->whole = whole;
        t->area = whole + area;
        t->area_size = t->size - area;
    } else { // the rows stay outside, as for a file cut short
        std::free(whole);
        t->area_size = 0;
    }
    if (t->kind == CS_GB18030) {
        size_t gb = rd32(t->data + OFF_PARAMS64);
        t->gb_count = gb < t->area_size / 2 ? gb : t->area_size / 2;
    }
    prepare_rows(t, 1, 256); // the header is the one checked at open; row 0 stays as read then
    if (t->kind == CS_MULTI) prepare_lead2(t);
    t->complete.store(true, std::memory_order_release);
}

void cs_table_prepare(const cs_table* ct, uint8_t side)
{
    // A lock of its own, without a call into the C library: this runs in every first
    // conversion, and another thread waits at most for one side's derivation.
    static std::atomic_flag busy = ATOMIC_FLAG_INIT;
    while (busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    if (!(ct->ready.load(std::memory_order_relaxed) & side)) {
        cs_table* t = const_cast<cs_table*>(ct); // this side's fields are read by nobody yet
        if (side == CS_SIDE_TO)
            prepare_to(t);
        else
            prepare_from(t);
        t->ready.fetch_or(side, std::memory_order_release);
    }
    busy.clear(std::memory_order_release);
}

void cs_table_free(cs_table* t)
{
    if (!t) return;
    std::free((void*)t->whole); // read in parts: the rest
    std::free((void*)t->data);
    delete t;
}

cs_table* cs_table_ascii()
{
    // As the generator writes it: the row of the unused high bytes, all substitution byte,
    // then row 0.
    constexpr size_t AREA = 512;
    constexpr uint8_t SUB = 0x1A;
    uint8_t* d = (uint8_t*)std::calloc(1, HEADER_SIZE + AREA);
    if (!d) return nullptr;
    wr32(d + OFF_AREA, (uint32_t)HEADER_SIZE);
    std::memcpy(d + OFF_MAGIC, "ucv", 3);
    wr16(d + OFF_KIND, CS_SINGLE);
    wr16(d + OFF_SUBST_CP, SUB);
    d[OFF_SUBST_BYTE] = SUB;
    wr16(d + OFF_FROM_ROWS, 256 / 4);
    uint8_t* area = d + HEADER_SIZE;
    std::memset(area, SUB, AREA);
    for (int b = 0; b < 256; ++b) {
        wr16(d + OFF_BYTE_MAP + 2 * b, b < 0x80 ? (uint16_t)b : NONE);
        if (b < 0x80) area[256 + b] = (uint8_t)b;
    }
    return cs_table_build(d, HEADER_SIZE + AREA);
}
