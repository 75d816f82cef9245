// The installation directory and paths relative to it.
#include "install_paths.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codeset_paths.h"
#include "decimal.h"
#include "fixed_text.h"
#include "oslayer.h"

namespace {
char install_dir_buf[INSTALL_DIR_SIZE];
int install_dir_from_module;

bool is_separator(char c) { return c == '/' || c == os_path_separator(); }

void cut_at_last_separator(char* path)
{
    char* last = nullptr;
    for (char* p = path; *p; ++p)
        if (is_separator(*p)) last = p;
    if (last) *last = '\0';
}
} // namespace

void find_install_dir()
{
    char path[INSTALL_DIR_SIZE];
    if (os_program_file(path, sizeof path) < 0) path[0] = '\0';
    // Two cuts drop the program's name and the folder holding it, so /opt/x/bin/prog gives /opt/x.
    // When the program file is unknown, the directory set is empty.
    cut_at_last_separator(path);
    cut_at_last_separator(path);
    set_install_dir(path);
}

void set_install_dir_from_module(int flag) { install_dir_from_module = flag; }

const char* install_dir() { return install_dir_buf; }

void set_install_dir(const char* dir)
{
    copy_text(install_dir_buf, sizeof install_dir_buf, dir ? dir : "");
    cs_set_install_dir(install_dir_buf);
}

bool path_is_absolute(const char* p)
{
    // With '/' as separator only a leading '/' counts. Otherwise a leading slash or backslash
    // counts, or a letter, colon and separator as in C:\x.
    if (os_path_separator() == '/') return p[0] == '/';
    if (p[0] == '/' || p[0] == '\\') return true;
    return std::isalpha((unsigned char)p[0]) && p[1] == ':' && (p[2] == '/' || p[2] == '\\');
}

int install_path(char* buf, size_t size)
{
    if (!buf || size == 0) return -1;
    size_t len = strnlen(buf, size);
    while (len > 0 && std::isspace((unsigned char)buf[len - 1])) --len;
    // The result and its NUL must fit; a text that fills the whole buffer leaves no room.
    if (len >= size) return -1;
    char head[4] = {};
    // Only the first three characters are looked at, none past len, so trailing blanks already cut
    // off are not seen.
    std::memcpy(head, buf, len < 3 ? len : 3);
    if (path_is_absolute(head)) {
        buf[len] = '\0';
        return (int)len;
    }
    size_t dir = std::strlen(install_dir_buf);
    // There must be room for directory, separator, text and NUL: /opt/x (6) and etc/a (5) need 13
    // bytes and give /opt/x/etc/a, length 12. The text moves first because it overlaps its new
    // place.
    if (dir + 1 + len + 1 > size) return -1;
    std::memmove(buf + dir + 1, buf, len);
    std::memcpy(buf, install_dir_buf, dir);
    buf[dir] = os_path_separator();
    buf[dir + 1 + len] = '\0';
    return (int)(dir + 1 + len);
}

void getenv_number(const char* name, short* value, int* status)
{
    const char* v = os_getenv(name);
    // An unset variable leaves value untouched with status 3. A set one gives status 0, even for
    // text without digits, which reads as 0.
    if (!v) {
        *status = 3;
        return;
    }
    *value = (short)decimal_number(v); // kept in 16 bits
    *status = 0;
}
