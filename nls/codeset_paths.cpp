// Where the code-set files are looked for: the NLX directory, the places of the tables and
// the paths made from them.
#include "codeset_paths.h"

#include <cstdio>
#include <cstring>

#include "oslayer.h"

namespace {

// The installation directory, empty when none is set; cs_set_install_dir stores only paths shorter
// than CS_PATH_LIMIT, so it never holds a truncated one.
char install_dir_nlx[CS_PATH_LIMIT + 1]; // the NLX directory when no variable names one

// The parent of the directory named by BINDIR.
bool bindir_parent(char* out, size_t size)
{
    const char* b = os_getenv("BINDIR");
    if (!b || !*b) return false;
    char dir[CS_PATH_LIMIT + 1];
    copy_text(dir, sizeof dir, b);
    // Trailing separators are stripped first, so "/opt/x/bin/" becomes "/opt/x/bin" and its parent
    // is "/opt/x"; a lone "/" is kept.
    size_t n = std::strlen(dir);
    while (n > 1 && cs_is_sep(dir[n - 1])) dir[--n] = '\0';
    cs_dir_of(dir, out, size);
    // A bare name such as "bin" has no directory part, so its parent is the current directory.
    if (!out[0]) std::snprintf(out, size, ".");
    return true;
}

// The NLX directory that the environment names, or nullptr.
const char* env_nlx_dir()
{
    // An empty KVX_NLXDIR counts as unset and falls through to NLXDIR.
    const char* v = os_getenv("KVX_NLXDIR");
    if (!v || !*v) v = os_getenv("NLXDIR");
    return v && *v ? v : nullptr;
}

// The installation's own file in its NLX directory [sub].
bool install_file(const char* sub, const char* name, char* out, size_t size)
{
    return install_dir_nlx[0] && cs_join(out, size, install_dir_nlx, sub, name);
}

// The sub-folder of the NLX directory for places 0 and 1.
const char* const NLX_SUBS[2] = {"codeset", nullptr};

} // namespace

void cs_set_install_dir(const char* dir)
{
    // Cleared first, so a null or too long dir leaves no installation directory rather than the
    // previous one.
    install_dir_nlx[0] = '\0';
    if (dir && std::strlen(dir) < CS_PATH_LIMIT)
        copy_text(install_dir_nlx, sizeof install_dir_nlx, dir);
}

bool cs_nlx_dir(char* out, size_t size)
{
    const char* v = env_nlx_dir();
    if (!v) v = install_dir_nlx;
    if (!*v) return false;
    // A directory that does not fit in out is a failure, never truncated.
    if (std::strlen(v) >= size) return false;
    copy_text(out, size, v);
    return true;
}

bool cs_join(char* out, size_t size, const char* dir, const char* sub, const char* name)
{
    if (!dir || !*dir) return false;
    char sep[2] = {os_path_separator(), '\0'};
    // A separator follows dir only when dir does not already end in one, and follows sub when sub
    // is given: "/n", "codeset", "x" gives "/n/codeset/x".
    const char* parts[] = {dir, cs_is_sep(dir[std::strlen(dir) - 1]) ? "" : sep, sub ? sub : "",
                           sub ? sep : "", name};
    size_t n = 0;
    for (const char* p : parts) {
        size_t l = std::strlen(p);
        if (n + l >= size || n + l >= CS_PATH_LIMIT) return false;
        std::memcpy(out + n, p, l);
        n += l;
    }
    out[n] = '\0';
    return n > 0;
}

void cs_dir_of(const char* path, char* out, size_t size)
{
    size_t n = std::strlen(path);
    while (n > 0 && !cs_is_sep(path[n - 1])) --n;
    // "/a/b" cuts to "/a", "/b" keeps "/", and "b" gives "".
    if (n > 1) --n; // keep "/" for a file in the root
    if (n >= size) n = 0;
    std::memcpy(out, path, n);
    out[n] = '\0';
}

bool cs_table_place(int i, char* out, size_t size)
{
    char dir[CS_PATH_LIMIT + 1];
    // Place 2 comes from BINDIR, place 0 is the codeset sub-folder of the NLX directory, and place
    // 1 is that directory itself.
    if (i == 2)
        return bindir_parent(dir, sizeof dir) && cs_join(out, size, dir, "generic", "codeset");
    if (!cs_nlx_dir(dir, sizeof dir)) return false;
    if (i == 0) return cs_join(out, size, dir, nullptr, "codeset");
    copy_text(out, size, dir);
    return true;
}

int cs_table_places(char places[CS_PLACES][CS_PLACE_SIZE])
{
    int n = 0;
    for (int i = 0; i < CS_PLACES; ++i)
        if (cs_table_place(i, places[n], CS_PLACE_SIZE)) ++n;
    return n;
}

os_trust cs_open_path(const char* path, bool named, os_file_t* file, uint64_t* size)
{
    char why[256];
    // The reason os_open_trusted reports is not passed on.
    if (named) return os_open_trusted(path, file, size, why, sizeof why);
    *file = os_file_open(path, size);
    return *file == OS_NO_FILE ? OS_ABSENT : OS_TRUSTED;
}

bool cs_nlx_file(const char* sub, const char* name, char* out, size_t size, bool* named,
                 cs_opened* opened)
{
    char dir[CS_PATH_LIMIT + 1];
    if (named) *named = false;
    if (opened) opened->file = OS_NO_FILE;
    if (!cs_nlx_dir(dir, sizeof dir) || !cs_join(out, size, dir, sub, name)) return false;
    bool env = env_nlx_dir() != nullptr;
    // Without an environment directory the path is the installation's, so there is nothing to
    // judge unless the caller wants the file open.
    if (!env && !opened) return true;
    cs_opened mine;
    cs_opened& o = opened ? *opened : mine;
    // A refused file falls back to the installation's file at the same sub and name, which is no
    // longer in a named folder; it is only opened when the caller asked for it.
    if (cs_open_path(out, env, &o.file, &o.size) == OS_REFUSED) {
        if (!install_file(sub, name, out, size)) return false;
        env = false;
        if (opened) cs_open_path(out, false, &o.file, &o.size);
    }
    if (named) *named = env;
    if (!opened && o.file != OS_NO_FILE) os_file_close(o.file);
    return true;
}

bool cs_table_candidate(int i, const char* name, char* path, bool* named, cs_opened* opened)
{
    char place[CS_PLACE_SIZE];
    if (named) *named = i == 2;
    if (opened) opened->file = OS_NO_FILE;
    if (i < 2) return cs_nlx_file(NLX_SUBS[i], name, path, CS_PATH_LIMIT + 1, named, opened);
    bool made = false;
    if (i < CS_PLACES)
        made = cs_table_place(i, place, sizeof place) &&
               cs_join(path, CS_PATH_LIMIT + 1, place, nullptr, name);
    else
        made = os_search_working_dir() && std::strlen(name) < CS_PATH_LIMIT &&
               copy_text(path, CS_PATH_LIMIT + 1, name);
    // Place 2 is always opened, because it is judged as named even when the caller does not want
    // the file.
    if (!made || (!opened && i != 2)) return made;
    cs_opened mine;
    cs_opened& o = opened ? *opened : mine;
    // A refused file at place 2 or beyond has no installation fallback, so that candidate fails.
    if (cs_open_path(path, i == 2, &o.file, &o.size) == OS_REFUSED) return false;
    if (!opened && o.file != OS_NO_FILE) os_file_close(o.file);
    return true;
}

bool cs_install_candidate(int i, const char* name, char* path)
{
    return i < 2 && install_file(NLX_SUBS[i], name, path, CS_PATH_LIMIT + 1);
}

bool cs_table_exists(const char* name)
{
    char path[CS_PATH_LIMIT + 1];
    // The loop includes index CS_PLACES, the bare name; an empty name is never looked for.
    for (int i = 0; *name && i <= CS_PLACES; ++i) {
        cs_opened o;
        if (!cs_table_candidate(i, name, path, nullptr, &o) || o.file == OS_NO_FILE) continue;
        os_file_close(o.file);
        return true;
    }
    return false;
}
