// Catalog files: the reader, the cache of open catalogs, and the lookup.
// Everything read from a file is checked against the file's size before use: a damaged
// catalog is refused, or its damaged set or message is not found.
#include "catalog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "catalog_format.h"
#include "codeset.h"
#include "fixed_text.h"
#include "locale_names.h"
#include "oslayer.h"

namespace nlx {
namespace {

struct cat_msg {
    uint32_t number;
    const char* text; // in the set's converted text area
};

constexpr uint64_t CAT_HEAD_READ = 4096;
constexpr uint64_t SPAN_GAP_MAX = 4096;
constexpr int SET_NOT_LOADED = -1;
constexpr int SET_LOADED = 0;

struct cat_set {
    uint32_t number, next, index_off, text_off, text_size, count;
    int state;
    std::unique_ptr<cat_msg[]> index; // live entries, once loaded
    uint32_t live;
    std::unique_ptr<char[]> text; // texts in the local code set, once loaded
};

struct cat_file {
    int flags;
    os_file_t file = OS_NO_FILE; // OS_NO_FILE once nothing more is read from the file
    uint64_t size;
    std::unique_ptr<unsigned char[]> head; // the file's first head_len bytes: while opening,
                                           // or for good when they are the whole file
    uint64_t head_len;
    uint32_t nsets;
    std::unique_ptr<cat_set[]> sets; // live sets in chain order

    ~cat_file()
    {
        if (file != OS_NO_FILE) os_file_close(file);
    }
};

struct cache_entry {
    std::unique_ptr<char[]> path;
    std::unique_ptr<cat_file> cat;
    unsigned stamp;
    bool in_use;
    nl_catd handle;
};

// The open-catalog cache. A handle is the entry number plus 16 times a generation that
// changes whenever an entry is filled, so a handle of an evicted catalog finds nothing.
constexpr int CACHE_ENTRIES = 10;
cache_entry cache[CACHE_ENTRIES];
unsigned use_counter;
unsigned generation;

bool read_at(cat_file* c, uint64_t off, void* buf, uint64_t len)
{
    if (off > c->size || len > c->size - off) return false;
    if (len == 0) return true; // nothing to copy, and no head to copy it from
    if (off + len <= c->head_len) {
        std::memcpy(buf, c->head.get() + off, (size_t)len);
        return true;
    }
    return c->file != OS_NO_FILE && os_file_read_at(c->file, off, buf, (size_t)len) == 0;
}

// Reads a set's texts and index and converts the texts to the local code set. On failure
// the set stays not loaded and every lookup in it fails.
bool load_set(cat_file* c, cat_set* s)
{
    if (s->state == SET_LOADED) return true;
    uint64_t index_len = (uint64_t)s->count * CAT_ENTRY_SIZE;
    if (s->text_off > c->size || s->text_size > c->size - s->text_off) return false;
    if (s->index_off > c->size || index_len > c->size - s->index_off) return false;
    // Texts and index in one read when little lies between them, as the compiler writes them.
    uint64_t lo = std::min<uint64_t>(s->text_off, s->index_off);
    uint64_t hi = std::max<uint64_t>(s->text_off + s->text_size, s->index_off + index_len);
    uint64_t apart = s->text_size + index_len;
    bool one = hi - lo <= apart + SPAN_GAP_MAX;
    std::unique_ptr<char[]> span(new (std::nothrow) char[(one ? hi - lo : apart) + 1]);
    uint64_t room = 2 * (uint64_t)s->text_size + 1;
    std::unique_ptr<char[]> text(new (std::nothrow) char[room]);
    std::unique_ptr<cat_msg[]> index(new (std::nothrow) cat_msg[s->count ? s->count : 1]);
    if (!span || !text || !index) return false;
    const char* raw = span.get();
    const unsigned char* idx = (const unsigned char*)span.get() + s->text_size;
    if (one) {
        if (!read_at(c, lo, span.get(), hi - lo)) return false;
        raw = span.get() + (s->text_off - lo);
        idx = (const unsigned char*)span.get() + (s->index_off - lo);
    } else if (!read_at(c, s->text_off, span.get(), s->text_size) ||
               !read_at(c, s->index_off, span.get() + s->text_size, index_len)) {
        return false;
    }
    uint64_t used = 0;
    uint32_t live = 0;
    for (uint32_t m = 0; m < s->count; ++m) {
        const unsigned char* e = idx + (size_t)m * CAT_ENTRY_SIZE;
        uint32_t off = cat_get32(e + CATM_OFFSET);
        if (cat_get32(e + CATM_DELETED) || off >= s->text_size) continue;
        const char* t = raw + off;
        if (!std::memchr(t, 0, s->text_size - off) || used >= room) continue; // not NUL-ended
        uint64_t left = room - used;
        int n = cs_str_from_utf8(nullptr, t, -1, text.get() + used,
                                 left > INT_MAX ? INT_MAX : (int)left);
        if (n <= 0) continue;
        index[live++] = {cat_get32(e + CATM_NUMBER), text.get() + used};
        used += (uint64_t)n;
    }
    s->index = std::move(index);
    s->text = std::move(text);
    s->text_size = (uint32_t)used;
    s->live = live;
    s->state = SET_LOADED;
    return true;
}

// A catalog file opened where the search found it; OS_NO_FILE when none is.
struct opened_file {
    os_file_t file = OS_NO_FILE;
    uint64_t size = 0;
};

// Reads the header and the chain of set records; with CAT_LOAD_ALL also every set. From the
// file already opened (taken over) when there is one.
std::unique_ptr<cat_file> read_catalog(const char* path, int flags, opened_file opened = {})
{
    std::unique_ptr<cat_file> c(new (std::nothrow) cat_file{});
    if (!c) {
        if (opened.file != OS_NO_FILE) os_file_close(opened.file);
        errno = ENOMEM;
        return nullptr;
    }
    c->flags = flags;
    // Past the head, each read goes to exactly the bytes asked for, at its offset, in one call:
    // the file may hold much that is never used.
    errno = 0;
    c->size = opened.size;
    c->file = opened.file != OS_NO_FILE ? opened.file : os_file_open(path, &c->size);
    if (c->file == OS_NO_FILE) {
        if (errno == 0) errno = EINVAL; // opened, but no regular file
        return nullptr;
    }
    // The header and the set records usually lie in the first few kilobytes: one read instead
    // of one for each record. Sets are still read from the file when first used.
    errno = EINVAL;
    if (c->size > CAT_FILE_MAX) return nullptr;
    uint64_t head_len = c->size < CAT_HEAD_READ ? c->size : CAT_HEAD_READ;
    c->head.reset(new (std::nothrow) unsigned char[head_len + 1]);
    if (!c->head) {
        errno = ENOMEM;
        return nullptr;
    }
    if (os_file_read_at(c->file, 0, c->head.get(), (size_t)head_len) != 0) return nullptr;
    c->head_len = head_len;
    unsigned char h[CAT_HEADER_SIZE];
    if (!read_at(c.get(), 0, h, sizeof h)) return nullptr;
    c->nsets = cat_get32(h + CATH_SETS);
    if (std::memcmp(h, CAT_MAGIC, sizeof CAT_MAGIC) != 0 ||
        cat_get32(h + CATH_FORMAT) != CAT_FORMAT || c->nsets < 1 ||
        (uint64_t)c->nsets * CAT_SET_SIZE > c->size)
        return nullptr;
    c->sets.reset(new (std::nothrow) cat_set[c->nsets]{});
    if (!c->sets) {
        errno = ENOMEM;
        return nullptr;
    }
    // More records than the file can hold means the chain loops.
    uint32_t off = cat_get32(h + CATH_FIRST_SET), kept = 0;
    for (uint64_t visited = 0; kept < c->nsets; ++visited) {
        unsigned char r[CAT_SET_SIZE];
        if (visited > c->size / CAT_SET_SIZE || off == 0 || !read_at(c.get(), off, r, sizeof r))
            return nullptr;
        off = cat_get32(r + CATS_NEXT);
        if (cat_get32(r + CATS_DELETED)) continue;
        cat_set& s = c->sets[kept++];
        s.number = cat_get32(r + CATS_NUMBER);
        s.next = off;
        s.index_off = cat_get32(r + CATS_INDEX);
        s.text_off = cat_get32(r + CATS_TEXT);
        s.text_size = cat_get32(r + CATS_TEXT_SIZE);
        s.count = cat_get32(r + CATS_COUNT);
        s.state = SET_NOT_LOADED;
    }
    // A catalog that the head holds whole is read from memory from now on.
    bool whole = c->head_len == c->size;
    if (whole || (flags & CAT_LOAD_ALL)) {
        if (flags & CAT_LOAD_ALL)
            for (uint32_t i = 0; i < c->nsets; ++i) load_set(c.get(), &c->sets[i]);
        os_file_close(c->file);
        c->file = OS_NO_FILE;
    }
    if (!whole || (flags & CAT_LOAD_ALL)) {
        c->head.reset();
        c->head_len = 0;
    }
    return c;
}

int cache_find(const char* path)
{
    for (int i = 0; i < CACHE_ENTRIES; ++i)
        if (cache[i].cat && std::strcmp(cache[i].path.get(), path) == 0) return i;
    return -1;
}

cache_entry* cache_entry_for(nl_catd catd)
{
    if (catd < 0 || (catd & 15) >= CACHE_ENTRIES) return nullptr;
    cache_entry& e = cache[catd & 15];
    return e.cat && e.handle == catd ? &e : nullptr;
}

// A free entry, else the entry not in use with the smallest stamp, emptied; -1 when every
// entry is in use.
int cache_free_entry()
{
    int victim = -1;
    for (int i = 0; i < CACHE_ENTRIES; ++i) {
        if (!cache[i].cat) return i;
        if (!cache[i].in_use && (victim < 0 || cache[i].stamp < cache[victim].stamp)) victim = i;
    }
    if (victim >= 0) {
        cache[victim].cat.reset();
        cache[victim].path.reset();
    }
    return victim;
}

nl_catd open_path(const char* path, int flags, opened_file opened = {})
{
    int i = cache_find(path);
    if (i >= 0 && opened.file != OS_NO_FILE) os_file_close(opened.file);
    if (i >= 0) {
        cache[i].stamp = use_counter++;
        cache[i].in_use = true;
        return cache[i].handle;
    }
    std::unique_ptr<cat_file> c = read_catalog(path, flags, opened);
    if (!c) return CATD_FAILED;
    i = cache_free_entry();
    if (i < 0) {
        errno = EMFILE;
        return CATD_FAILED;
    }
    size_t len = std::strlen(path) + 1;
    std::unique_ptr<char[]> copy(new (std::nothrow) char[len]);
    if (!copy) {
        errno = ENOMEM;
        return CATD_FAILED;
    }
    std::memcpy(copy.get(), path, len);
    generation = (generation + 1) & 0x3FFFFFF;
    if (generation == 0) generation = 1; // 0 is never a handle
    cache_entry& e = cache[i];
    e.path = std::move(copy);
    e.cat = std::move(c);
    e.stamp = use_counter++;
    e.in_use = true;
    e.handle = (nl_catd)(generation * 16 + (unsigned)i);
    return e.handle;
}

// A catalog found by name comes from NLSPATH or (unprivileged) the working directory: a
// privileged process takes it only when it may trust it, and reads the file it judged (kept in
// *found).
bool cached_or_exists(const char* path, void* found)
{
    if (cache_find(path) >= 0) return true;
    opened_file f;
    char why[256];
    if (os_open_trusted(path, &f.file, &f.size, why, sizeof why) != OS_TRUSTED) return false;
    if (f.size > CAT_FILE_MAX) {
        os_file_close(f.file);
        return false;
    }
    *(opened_file*)found = f;
    return true;
}

const char* env(const char* name)
{
    const char* v = os_getenv(name);
    return v && *v ? v : nullptr;
}

// Binary search over numbers in ascending order, first probing at `start`.
template <class T>
T* search(T* a, uint32_t n, uint32_t key, uint32_t start)
{
    if (n == 0) return nullptr;
    int64_t lo = 0, hi = (int64_t)n - 1, mid = start < n ? start : n / 2;
    while (lo <= hi) {
        uint32_t v = a[mid].number;
        if (v == key) return &a[mid];
        if (v < key)
            lo = mid + 1;
        else
            hi = mid - 1;
        mid = lo + (hi - lo) / 2;
    }
    return nullptr;
}

} // namespace

nl_catd catopen(const char* name, int flags)
{
    if (!name || !*name) {
        errno = ENOENT;
        return CATD_FAILED;
    }
    if (std::strpbrk(name, "/\\")) return open_path(name, flags);
    char locale[256];
    const char* chosen = flags ? env("LC_ALL") : nullptr;
    if (!chosen && flags) chosen = env("LC_MESSAGES");
    if (chosen)
        copy_text(locale, sizeof locale, chosen);
    else
        locale_from_lang(locale, sizeof locale);
    // Without NLSPATH the name is looked for in the working directory, never by a privileged
    // process: another account may have chosen that directory.
    const char* templates = env("NLSPATH");
    if (!templates && os_search_working_dir()) templates = "%N.cat";
    char path[CAT_PATH_SIZE];
    opened_file found;
    if (!templates ||
        cat_search(templates, name, locale, cached_or_exists, &found, path, sizeof path) < 0) {
        errno = ENOENT;
        return CATD_FAILED;
    }
    return open_path(path, flags, found);
}

const char* catgets(nl_catd catd, int set, int number, const char* def)
{
    cache_entry* e = cache_entry_for(catd);
    if (!e) {
        errno = EBADF;
        return def;
    }
    cat_file* c = e->cat.get();
    cat_set* s = set < 0 ? nullptr : search(c->sets.get(), c->nsets, (uint32_t)set, (uint32_t)set);
    const cat_msg* m = nullptr;
    if (s && number >= 1 && load_set(c, s))
        m = search(s->index.get(), s->live, (uint32_t)number, (uint32_t)number - 1);
    if (!m) {
        errno = ENOMSG;
        return def;
    }
    return m->text;
}

int catclose(nl_catd catd)
{
    cache_entry* e = cache_entry_for(catd);
    if (!e) return -1;
    e->in_use = false;
    return 0;
}

} // namespace nlx
