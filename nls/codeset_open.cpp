// Opening a converter: finding the table file, following links and reading it whole.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codeset.h"
#include "codeset_name.h"
#include "codeset_open.h"
#include "codeset_paths.h"
#include "codeset_table.h"
#include "oslayer.h"

namespace {

constexpr int MAX_LINKS = 4;

// The file name a link holds: its contents without control characters and blanks. False when
// that is no plain name in the same directory.
bool link_target(const uint8_t* data, size_t size, char* out, size_t outsize)
{
    size_t n = 0;
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = data[i];
        if (c <= 0x20 || c == 0x7F) continue;
        if (cs_is_sep((char)c) || n + 1 >= outsize) return false;
        out[n++] = (char)c;
    }
    out[n] = '\0';
    return n > 0 && std::strcmp(out, ".") != 0 && std::strcmp(out, "..") != 0;
}

cs_converter* converter_of(cs_table* t)
{
    if (!t) return nullptr;
    cs_converter* cv = new cs_converter;
    cv->kind = t->kind;
    cv->tab = t;
    return cv;
}

// Reads a file: its table into *t, or else its contents into *data and *size (malloc), to be
// taken as a link. -1 when it does not exist or is no regular file. One read tells the size of
// a small file; a larger one is looked at first (fstat), unless the start of a table read in
// parts holds all that its first conversion needs.
int read_file(const char* path, cs_table** t, uint8_t** data, size_t* size)
{
    *t = nullptr;
    *data = nullptr;
    uint8_t* first = (uint8_t*)std::malloc(CS_FIRST_READ);
    int n = first ? os_read_file_start(path, (char*)first, CS_FIRST_READ) : -1;
    if (n < 0) {
        std::free(first);
        return first ? -1 : 0;
    }
    if (n > 0 && (size_t)n < CS_FIRST_READ) {
        if (cs_is_table(first, (size_t)n)) {
            *t = cs_table_build(first, (size_t)n);
        } else {
            *data = first;
            *size = (size_t)n;
        }
        return 0;
    }
    if (n > 0 && (*t = cs_table_open_first(first, path))) return 0;
    std::free(first); // empty (or unreadable), or large
    uint64_t fsize = 0;
    os_file_t f = os_file_open(path, &fsize);
    if (f == OS_NO_FILE) return -1;
    if (fsize >= CS_PARTS_FROM) { // too large for a link
        if (fsize <= CS_FILE_LIMIT) *t = cs_table_open_parts(f, fsize, path);
        os_file_close(f);
        return 0;
    }
    *data = (uint8_t*)std::malloc(fsize ? (size_t)fsize : 1);
    bool read = *data && os_file_read_at(f, 0, *data, (size_t)fsize) == 0;
    os_file_close(f);
    *size = (size_t)fsize;
    if (read && cs_is_table(*data, *size)) {
        *t = cs_table_build(*data, *size);
        *data = nullptr;
    } else if (!read) {
        std::free(*data);
        *data = nullptr;
    }
    return 0;
}

// Opens a table file, following at most four links. nullptr when the file does not exist
// (*found false) or is no usable table (*found true). With refused given, the file a link names
// is taken as the environment's files are (os_trusted_file): one that may not be trusted is
// as absent, and sets *refused.
cs_converter* open_file(const char* path, bool* found, bool* refused = nullptr)
{
    char cur[CS_PATH_LIMIT + 1];
    copy_text(cur, sizeof cur, path);
    *found = false;
    for (int links = 0;; ++links) {
        cs_table* t;
        uint8_t* data;
        size_t size = 0;
        if (read_file(cur, &t, &data, &size) != 0) return nullptr;
        *found = true;
        if (!data) return converter_of(t);
        char name[CS_PATH_LIMIT + 1], dir[CS_PATH_LIMIT + 1];
        bool ok = links < MAX_LINKS && link_target(data, size, name, sizeof name);
        std::free(data);
        cs_dir_of(cur, dir, sizeof dir);
        if (!ok) return nullptr;
        if (dir[0]) {
            if (!cs_join(cur, sizeof cur, dir, nullptr, name)) return nullptr;
        } else {
            copy_text(cur, sizeof cur, name);
        }
        char why[256];
        if (refused && !os_trusted_file(cur, why, sizeof why) && why[0]) {
            *found = false;
            *refused = true;
            return nullptr;
        }
    }
}

// The converter of a name normalized without its alias: built in, or the table at the first of
// its paths that holds a file (*found).
cs_converter* open_table(const char* name, bool* found)
{
    *found = true;
    if (std::strcmp(name, "UTF8") == 0) {
        cs_converter* cv = new cs_converter;
        cv->kind = CS_UTF8;
        return cv;
    }
    if (std::strcmp(name, "ASCII") == 0) return converter_of(cs_table_ascii());
    *found = false;
    char path[CS_PATH_LIMIT + 1];
    for (int i = 0; *name && i <= CS_PLACES; ++i) {
        bool named = false, refused = false;
        if (!cs_table_candidate(i, name, path, &named)) continue;
        cs_converter* cv = open_file(path, found, named ? &refused : nullptr);
        if (refused && cs_install_candidate(i, name, path)) cv = open_file(path, found);
        if (cv || *found) return cv;
    }
    return nullptr;
}

} // namespace

void cs_close(cs_converter* cv)
{
    if (!cv) return;
    cs_table_free(const_cast<cs_table*>(cv->tab));
    delete cv;
}

cs_converter* cs_open_name(const char* name)
{
    char norm[CS_PATH_LIMIT + 1];
    bool builtin = cs_plain_name(name, norm, sizeof norm);
    bool found = false;
    cs_converter* cv = open_table(norm, &found);
    if (cv || found || builtin) return cv;
    char alias[CS_PATH_LIMIT + 1];
    copy_text(alias, sizeof alias, norm);
    cs_apply_alias(alias, sizeof alias);
    return std::strcmp(alias, norm) != 0 ? open_table(alias, &found) : nullptr;
}

cs_converter* cs_open(const char* name)
{
    if (!name) return nullptr;
    if (std::strchr(name, '/') || std::strchr(name, '\\')) {
        bool found;
        return std::strlen(name) < CS_PATH_LIMIT ? open_file(name, &found) : nullptr;
    }
    return cs_open_name(name);
}
