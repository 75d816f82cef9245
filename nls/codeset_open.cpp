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

// Reads an open file (closed here): its table into *t, or else its contents into *data and
// *size (malloc), to be taken as a link. -1 when there is none. A table read in parts keeps its
// path, and named (it was judged), for the rest.
int read_file(cs_opened f, const char* path, bool named, cs_table** t, uint8_t** data, size_t* size)
{
    *t = nullptr;
    *data = nullptr;
    if (f.file == OS_NO_FILE) return -1;
    if (f.size >= CS_PARTS_FROM) { // too large for a link
        // The start alone, when it holds all that the first conversion needs.
        uint8_t* first = f.size <= CS_FILE_LIMIT ? (uint8_t*)std::malloc(CS_FIRST_READ) : nullptr;
        if (first && os_file_read_at(f.file, 0, first, CS_FIRST_READ) == 0)
            *t = cs_table_open_first(first, path);
        if (!*t) std::free(first);
        if (!*t && f.size <= CS_FILE_LIMIT) *t = cs_table_open_parts(f.file, f.size, path);
        os_file_close(f.file);
        if (*t) (*t)->named = named;
        return 0;
    }
    size_t n = (size_t)f.size;
    *data = (uint8_t*)std::malloc(n ? n : 1);
    bool read = *data && os_file_read_at(f.file, 0, *data, n) == 0;
    os_file_close(f.file);
    *size = n;
    if (read && cs_is_table(*data, n)) {
        *t = cs_table_build(*data, n);
        *data = nullptr;
    } else if (!read) {
        std::free(*data);
        *data = nullptr;
    }
    return 0;
}

// Opens a table file (f, opened at path), following at most four links. nullptr when the file
// does not exist (*found false) or is no usable table (*found true). With refused given, the
// file a link names is taken as the environment's files are (os_open_trusted): one that may not
// be trusted is as absent, and sets *refused.
cs_converter* open_file(const char* path, cs_opened f, bool* found, bool* refused = nullptr)
{
    char cur[CS_PATH_LIMIT + 1];
    copy_text(cur, sizeof cur, path);
    *found = false;
    for (int links = 0;; ++links) {
        cs_table* t;
        uint8_t* data;
        size_t size = 0;
        if (read_file(f, cur, refused != nullptr, &t, &data, &size) != 0) return nullptr;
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
        if (cs_open_path(cur, refused != nullptr, &f.file, &f.size) == OS_REFUSED) {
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
        cs_opened f;
        if (!cs_table_candidate(i, name, path, &named, &f)) continue;
        cs_converter* cv = open_file(path, f, found, named ? &refused : nullptr);
        if (refused && cs_install_candidate(i, name, path)) {
            cs_open_path(path, false, &f.file, &f.size);
            cv = open_file(path, f, found);
        }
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
        if (std::strlen(name) >= CS_PATH_LIMIT) return nullptr;
        cs_opened f;
        cs_open_path(name, false, &f.file, &f.size);
        return open_file(name, f, &found);
    }
    return cs_open_name(name);
}
