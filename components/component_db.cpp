// The component location database: finding it, looking components up, and the start-up check
// that this installation is registered.
#include "component_db.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "install_paths.h"
#include "message.h"
#include "oslayer.h"

namespace {

// Entry 2 is the scheduler; the others name the suite's other products.
const char* const components[COMPONENT_COUNT] = {
    "GRENDIX",  "ZANDREL",   "NLX",      "KVXAGENT",  "KVXCONSOLE",
    "KVXEVENT", "KVXREPORT", "KVXVAULT", "KVXBRIDGE", "QZBMETHOD",
};

// Field separators. The carriage return is one too, so that a database written with Windows
// line ends reads the same everywhere.
const char separators[] = " ,\t\n\r";

constexpr int FIELDS = 4;

// The environment's database, unless the process is privileged and may not trust it (then
// the installation's, as when the variable is not set). The environment's file, when it could
// be opened, is read into *text (given) through the descriptor judged: the file judged is the
// one read. True when path is the environment's; *read says whether *text holds the file.
bool db_path(char* path, std::string* text = nullptr, bool* read = nullptr)
{
    const char* env = os_getenv(COMPDB_ENV);
    char why[256];
    os_file_t f = OS_NO_FILE;
    uint64_t size = 0;
    if (!env || !*env || os_open_trusted(env, &f, &size, why, sizeof why) == OS_REFUSED) {
        // Not the environment's file either when an earlier lookup left its name here.
        if (!path[0] || (env && std::strcmp(path, env) == 0))
            component_db_default_path(path, COMPDB_PATH_SIZE);
        return false;
    }
    copy_text(path, COMPDB_PATH_SIZE, env);
    if (f != OS_NO_FILE && text && size <= OS_TEXT_FILE_MAX)
        *read = os_file_read_text(f, *text, OS_TEXT_FILE_MAX, size) == 0;
    else if (f != OS_NO_FILE)
        os_file_close(f);
    return true;
}

int check_db_file(const char* path, int mode)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        if (access(path, COMPDB_EXISTS) == 0) return COMPDB_OPEN_FAILED;
    } else if (!S_ISREG(st.st_mode)) {
        return COMPDB_NOT_FILE;
    }
    if (access(path, mode) == 0) return COMPDB_OK;
    return errno == ENOENT ? COMPDB_MISSING : COMPDB_NO_ACCESS;
}

// Takes the next line of the database, at most COMPDB_LINE_MAX bytes of it, into line; the rest
// of a longer line is dropped so that it cannot pass for a line of its own. The length is that
// of the bytes taken, not strlen: a NUL byte must not hide a line's tail. 0, or 1 at the end.
int read_line(component_query& q, char (&line)[COMPDB_LINE_MAX + 2])
{
    const std::string& text = q.db_text;
    if (q.db_at >= text.size()) return 1;
    size_t end = text.find('\n', q.db_at);
    if (end == std::string::npos) end = text.size();
    size_t n = std::min(end - q.db_at, (size_t)COMPDB_LINE_MAX);
    std::memcpy(line, text.data() + q.db_at, n);
    line[n] = '\0';
    q.db_at = end + 1;
    return 0;
}

// Splits line in place into up to FIELDS fields; missing ones are empty. Returns the number
// of fields found.
int split_fields(char* line, const char* (&field)[FIELDS])
{
    int n = 0;
    char* p = line;
    for (auto& f : field) f = "";
    while (n < FIELDS) {
        p += std::strspn(p, separators);
        if (!*p) break;
        field[n++] = p;
        p += std::strcspn(p, separators);
        if (*p) *p++ = '\0';
    }
    return n;
}

bool same_prefix(const char* want, const char* have, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)want[i]) != std::tolower((unsigned char)have[i]))
            return false;
    return true;
}

bool same_text(const char* want, const char* have)
{
    size_t n = std::strlen(want);
    return std::strlen(have) == n && same_prefix(want, have, n);
}

// Length without trailing separators; a root of one separator keeps it.
size_t dir_length(const char* dir)
{
    size_t n = std::strlen(dir);
    while (n > 1 && (dir[n - 1] == '/' || dir[n - 1] == '\\')) --n;
    return n;
}

// Directories are written with or without a final separator, by hand and by installers.
bool same_dir(const char* want, const char* have)
{
    size_t n = dir_length(want);
    return dir_length(have) == n && same_prefix(want, have, n);
}

// Exact: the whole version text; major: the text before the first '.'.
bool same_version(uint32_t flags, const char* want, const char* have)
{
    if (flags & COMPDB_VERSION_EXACT) return std::strcmp(want, have) == 0;
    size_t a = std::strcspn(want, "."), b = std::strcspn(have, ".");
    return a == b && std::strncmp(want, have, a) == 0;
}

bool passes(const component_query& q, const char* const (&field)[FIELDS])
{
    if (!q.want_name.empty() && !same_text(q.want_name.c_str(), field[0])) return false;
    if (q.use_version && !same_version(q.match_flags, q.want_version.c_str(), field[1]))
        return false;
    if (!q.want_dir.empty() && !same_dir(q.want_dir.c_str(), field[2])) return false;
    if (!q.want_group.empty() && !same_text(q.want_group.c_str(), field[3])) return false;
    return true;
}

int start_lookup(component_query& q, const char* dir)
{
    component_lookup_close(q);
    // Opened first; only when that fails is the file looked at more closely for the reason.
    // The environment's file is read through the descriptor judged, never opened again by name.
    // Both ways take regular files only, within the cap of a text file.
    bool read = false;
    if (!db_path(q.db_path, &q.db_text, &read)) read = os_read_file(q.db_path, q.db_text) == 0;
    if (!read) {
        int error = errno, rc = check_db_file(q.db_path, COMPDB_READ);
        if (rc == COMPDB_OK && error == EIO) return COMPDB_READ_ERROR; // opened, not read
        return rc == COMPDB_OK ? COMPDB_OPEN_FAILED : rc;
    }
    q.db_open = true;
    q.db_at = 0;
    q.want_name = q.name;
    q.want_group = q.group;
    q.want_dir.assign(dir);
    q.want_version = q.version;
    q.use_version = false;
    if (!q.version.empty()) {
        if (q.match_flags & (COMPDB_VERSION_EXACT | COMPDB_VERSION_MAJOR))
            q.use_version = true;
        else
            std::fprintf(stderr, "%s\n", "Exact or Major version flag should be specified");
    }
    return COMPDB_OK;
}

} // namespace

int locate_component_db(char* path, int mode, int)
{
    db_path(path);
    return check_db_file(path, mode);
}

int component_lookup(component_query& q, char* dir, size_t dir_size, int restart)
{
    if (restart) {
        int rc = start_lookup(q, dir_size ? dir : "");
        if (rc != COMPDB_OK) return rc;
    }
    if (!q.db_open) return COMPDB_NO_MATCH;
    char line[COMPDB_LINE_MAX + 2];
    const char* field[FIELDS];
    for (;;) {
        if (read_line(q, line) != 0) {
            component_lookup_close(q);
            return COMPDB_NO_MATCH;
        }
        // A blank line names no component.
        if (split_fields(line, field) == 0) continue;
        if (std::strlen(field[2]) + 1 > dir_size) {
            component_lookup_close(q);
            return COMPDB_DIR_TOO_LONG;
        }
        if (!passes(q, field)) continue;
        q.name.assign(field[0]);
        q.version.assign(field[1]);
        q.group.assign(field[3]);
        copy_text(dir, dir_size, field[2]);
        if (!q.keep_open) component_lookup_close(q);
        return COMPDB_OK;
    }
}

void component_lookup_close(component_query& q)
{
    q.db_open = false;
    q.db_text = std::string();
}

const char* component_name(int number)
{
    if (number < 1 || number > COMPONENT_COUNT) return nullptr;
    return components[number - 1];
}

int check_install_registration(char* group, size_t group_size, int component)
{
    const char* name = component_name(component);
    if (!name) {
        issuemsg(0, GRENDIX_CATALOG, GRENDIX_NO_COMPONENT, {arg_int(component)});
        return -1;
    }
    // The installation directory without its final separator.
    char dir[COMPDB_PATH_SIZE] = "";
    int n = install_path(dir, sizeof dir);
    int rc = COMPDB_NO_MATCH;
    if (n > 0) {
        dir[n - 1] = '\0';
        component_query q;
        q.name.assign(name);
        q.group.assign(group_size ? group : "");
        q.keep_open = 1;
        rc = component_lookup(q, dir, sizeof dir, 1);
        component_lookup_close(q);
        if (rc == COMPDB_OK) copy_text(group, group_size, q.group.c_str());
    }
    if (rc == COMPDB_OK) return 0;
    issuemsg(MSG_BANNER | MSG_STARS, GRENDIX_CATALOG, GRENDIX_NOT_REGISTERED,
             {arg_str(name), arg_str(dir)});
    return -1;
}
