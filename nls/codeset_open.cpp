// Opening a converter: finding the table file, following links and reading it whole.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codeset.h"
#include "codeset_paths.h"
#include "codeset_table.h"
#include "oslayer.h"
#include "ucv_format.h"

namespace {

constexpr size_t PATH_LIMIT = 255;       // longer paths are not tried
constexpr size_t FILE_LIMIT = 16u << 20; // no table is this large
constexpr int MAX_LINKS = 4;

char install_dir_nlx[PATH_LIMIT + 1]; // the NLX directory when no variable names one

bool is_sep(char c) { return c == '/' || c == os_path_separator(); }

// The file name a link holds: its contents without control characters and blanks. False when
// that is no plain name in the same directory.
bool link_target(const uint8_t* data, size_t size, char* out, size_t outsize)
{
    size_t n = 0;
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = data[i];
        if (c <= 0x20 || c == 0x7F) continue;
        if (is_sep((char)c) || n + 1 >= outsize) return false;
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
    cv->param56 = ucv::rd16(t->data + ucv::OFF_PARAM56);
    cv->param62 = ucv::rd16(t->data + ucv::OFF_PARAM62);
    for (int i = 0; i < 4; ++i) cv->params64[i] = ucv::rd32(t->data + ucv::OFF_PARAMS64 + 4 * i);
    return cv;
}

// Opens a table file, following at most four links. nullptr when the file does not exist
// (*found false) or is no usable table (*found true). A large table is read in parts.
cs_converter* open_file(const char* path, bool* found)
{
    char cur[PATH_LIMIT + 1];
    copy_text(cur, sizeof cur, path);
    *found = false;
    for (int links = 0;; ++links) {
        uint64_t size = 0;
        os_file_t f = os_file_open(cur, &size);
        if (f == OS_NO_FILE) return nullptr;
        *found = true;
        if (size > FILE_LIMIT) {
            os_file_close(f);
            return nullptr;
        }
        if (size >= CS_PARTS_FROM) { // too large for a link
            cs_table* t = cs_table_open_parts(f, size, cur);
            os_file_close(f);
            return converter_of(t);
        }
        uint8_t* data = (uint8_t*)std::malloc(size ? (size_t)size : 1);
        bool read = data && os_file_read_at(f, 0, data, (size_t)size) == 0;
        os_file_close(f);
        if (!read) {
            std::free(data);
            return nullptr;
        }
        if (cs_is_table(data, (size_t)size))
            return converter_of(cs_table_build(data, (size_t)size));
        char name[PATH_LIMIT + 1], dir[PATH_LIMIT + 1];
        bool ok = links < MAX_LINKS && link_target(data, (size_t)size, name, sizeof name);
        std::free(data);
        cs_dir_of(cur, dir, sizeof dir);
        if (!ok) return nullptr;
        if (dir[0]) {
            if (!cs_join(cur, sizeof cur, dir, nullptr, name)) return nullptr;
        } else {
            copy_text(cur, sizeof cur, name);
        }
    }
}

// The parent of the directory named by BINDIR.
bool bindir_parent(char* out, size_t size)
{
    const char* b = std::getenv("BINDIR");
    if (!b || !*b) return false;
    char dir[PATH_LIMIT + 1];
    copy_text(dir, sizeof dir, b);
    size_t n = std::strlen(dir);
    while (n > 1 && is_sep(dir[n - 1])) dir[--n] = '\0';
    cs_dir_of(dir, out, size);
    if (!out[0]) std::snprintf(out, size, ".");
    return true;
}

} // namespace

void cs_set_install_dir(const char* dir)
{
    install_dir_nlx[0] = '\0';
    if (dir && std::strlen(dir) < PATH_LIMIT)
        copy_text(install_dir_nlx, sizeof install_dir_nlx, dir);
}

bool cs_nlx_dir(char* out, size_t size)
{
    const char* v = std::getenv("KVX_NLXDIR");
    if (!v || !*v) v = std::getenv("NLXDIR");
    if (!v || !*v) v = install_dir_nlx;
    if (!*v) return false;
    if (std::strlen(v) >= size) return false;
    copy_text(out, size, v);
    return true;
}

bool cs_join(char* out, size_t size, const char* dir, const char* sub, const char* name)
{
    if (!dir || !*dir) return false;
    char sep[2] = {os_path_separator(), '\0'};
    const char* parts[] = {dir, is_sep(dir[std::strlen(dir) - 1]) ? "" : sep, sub ? sub : "",
                           sub ? sep : "", name};
    size_t n = 0;
    for (const char* p : parts) {
        size_t l = std::strlen(p);
        if (n + l >= size || n + l >= PATH_LIMIT) return false;
        std::memcpy(out + n, p, l);
        n += l;
    }
    out[n] = '\0';
    return n > 0;
}

void cs_dir_of(const char* path, char* out, size_t size)
{
    size_t n = std::strlen(path);
    while (n > 0 && !is_sep(path[n - 1])) --n;
    if (n > 1) --n; // keep "/" for a file in the root
    if (n >= size) n = 0;
    std::memcpy(out, path, n);
    out[n] = '\0';
}

void cs_close(cs_converter* cv)
{
    if (!cv) return;
    cs_table_free(const_cast<cs_table*>(cv->tab));
    delete cv;
}

int cs_table_places(char places[CS_PLACES][CS_PLACE_SIZE])
{
    char nlx[PATH_LIMIT + 1], parent[PATH_LIMIT + 1];
    bool have_nlx = cs_nlx_dir(nlx, sizeof nlx);
    bool have_bin = bindir_parent(parent, sizeof parent);
    char generic[16];
    std::snprintf(generic, sizeof generic, "generic%ccodeset", os_path_separator());
    int n = 0;
    if (have_nlx && cs_join(places[n], CS_PLACE_SIZE, nlx, nullptr, "codeset")) ++n;
    if (have_nlx) copy_text(places[n++], CS_PLACE_SIZE, nlx);
    if (have_bin && cs_join(places[n], CS_PLACE_SIZE, parent, nullptr, generic)) ++n;
    return n;
}

cs_converter* cs_open_normalized(const char* name)
{
    if (!name || !*name) return nullptr;
    if (std::strcmp(name, "UTF8") == 0) {
        cs_converter* cv = new cs_converter;
        cv->kind = CS_UTF8;
        return cv;
    }
    char places[CS_PLACES][CS_PLACE_SIZE], path[PATH_LIMIT + 1];
    int count = cs_table_places(places);
    bool found = false;
    for (int i = 0; i < count; ++i) {
        if (!cs_join(path, sizeof path, places[i], nullptr, name)) continue;
        cs_converter* cv = open_file(path, &found);
        if (cv || found) return cv;
    }
    if (std::strlen(name) >= PATH_LIMIT) return nullptr;
    return open_file(name, &found);
}

cs_converter* cs_open(const char* name)
{
    if (!name) return nullptr;
    if (std::strchr(name, '/') || std::strchr(name, '\\')) {
        bool found;
        return std::strlen(name) < PATH_LIMIT ? open_file(name, &found) : nullptr;
    }
    char norm[PATH_LIMIT + 1];
    cs_normalize_name(name, norm, sizeof norm);
    return cs_open_normalized(norm);
}
