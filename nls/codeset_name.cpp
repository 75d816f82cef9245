// Code-set names: the machine's code set, normalization and the aliases file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "codeset.h"
#include "codeset_name.h"
#include "codeset_paths.h"
#include "oslayer.h"

namespace {

constexpr size_t NAME_MAX_LEN = 255;
constexpr size_t ALIAS_LINE = 128;

void upper(char* s)
{
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 'a' + 'A');
}

bool alnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The start of an open file (closed here), at most size bytes; -1 when there is none.
int read_start(cs_opened f, char* text, size_t size)
{
    if (f.file == OS_NO_FILE) return -1;
    size_t n = f.size < size ? (size_t)f.size : size;
    int got = os_file_read_at(f.file, 0, text, n) == 0 ? (int)n : 0;
    os_file_close(f.file);
    return got;
}

// Reads the aliases file from the first of its places that opens (at most 64 KiB: it is
// small, and this runs before the first conversion of every process). -1 when none opens.
int read_aliases(char* text, size_t size)
{
    char path[NAME_MAX_LEN + 1];
    cs_opened f;
    int n = -1;
    if (cs_nlx_file("codeset", "aliases", path, sizeof path, nullptr, &f))
        n = read_start(f, text, size);
    if (n < 0 && cs_nlx_file(nullptr, "aliases", path, sizeof path, nullptr, &f))
        n = read_start(f, text, size);
    if (n < 0 && os_search_working_dir()) n = os_read_file_start("aliases", text, size);
    return n;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The alias of name when the line [p, end) lists it, into out. Only a line's first 128
// characters count, as far as a NUL.
bool alias_on_line(const char* p, const char* end, const char* name, char* out, size_t size)
{
    if (end - p > (ptrdiff_t)ALIAS_LINE) end = p + ALIAS_LINE;
    for (const char* z = p; z < end; ++z)
        if (!*z) end = z;
    if (p == end || *p == '#') return false;
    while (p < end && blank(*p)) ++p;
    const char* n = name;
    while (p < end && !blank(*p) && *n == *p) ++p, ++n;
    if (*n || p == end || !blank(*p)) return false; // another word, or no second one
    while (p < end && blank(*p)) ++p;
    const char* t = p;
    while (p < end && !blank(*p)) ++p;
    if (p == t) return false;
    copy_text(out, size, t, (size_t)(p - t));
    return true;
}

// Replaces name by its alias when the aliases file lists it. A file that fits the buffer on
// the stack costs no allocation; a larger one is read again, up to 64 KiB.
void apply_alias(char* name, size_t size)
{
    static constexpr size_t SMALL = 2 * 1024, LIMIT = 64 * 1024;
    char small[SMALL];
    char* text = small;
    std::unique_ptr<char[]> large;
    int got = read_aliases(text, SMALL);
    if (got < 0) return;
    if ((size_t)got == SMALL) {
        large.reset(new (std::nothrow) char[LIMIT]);
        if (!large) return;
        text = large.get();
        got = read_aliases(text, LIMIT);
        if (got < 0) got = 0;
    }
    const char* const tend = text + got;
    for (const char* p = text; p < tend;) {
        const char* end = p;
        while (end < tend && *end != '\n') ++end;
        if (alias_on_line(p, end, name, name, size)) return;
        p = end + 1;
    }
}

// The names of the code sets built in (UTF-8, and ASCII for the C and POSIX locales), taken
// before the aliases file: a start in those locales reads no code-set file.
const char* const builtin_names[][2] = {
    {"UTF8", "UTF8"}, {"ANSIX341968", "ASCII"}, {"USASCII", "ASCII"}, {"ASCII", "ASCII"}};

bool builtin_name(char* name, size_t size)
{
    for (const auto& b : builtin_names)
        if (std::strcmp(name, b[0]) == 0) {
            copy_text(name, size, b[1]);
            return true;
        }
    return false;
}

} // namespace

bool cs_plain_name(const char* name, char* out, size_t size)
{
    char buf[NAME_MAX_LEN + 1];
    copy_text(buf, sizeof buf, name ? name : "");
    upper(buf);
    if (std::strcmp(buf, "DOS") == 0) {
        os_locale_codeset(1, buf, sizeof buf);
    } else if (std::strcmp(buf, "WIN") == 0 || std::strcmp(buf, "OS") == 0) {
        os_locale_codeset(0, buf, sizeof buf);
    }
    upper(buf);
    const char* p = std::strncmp(buf, "ZCP", 3) == 0 ? buf + 3 : buf;
    char norm[NAME_MAX_LEN + 1];
    size_t n = 0;
    for (; *p; ++p)
        if (alnum(*p)) norm[n++] = *p;
    norm[n] = '\0';
    bool builtin = builtin_name(norm, sizeof norm);
    copy_text(out, size, norm);
    return builtin;
}

void cs_apply_alias(char* name, size_t size)
{
    if (name[0]) apply_alias(name, size);
}

int cs_normalize_name(const char* name, char* out, size_t size)
{
    if (!out || size == 0) return 0;
    char norm[NAME_MAX_LEN + 1];
    if (!cs_plain_name(name, norm, sizeof norm) && !cs_table_exists(norm))
        cs_apply_alias(norm, sizeof norm);
    copy_text(out, size, norm);
    return (int)std::strlen(out);
}

const char* cs_machine_setting()
{
    const char* v = os_getenv("NLX_CODESET");
    return v && *v ? v : "OS";
}

int cs_machine_name(char* out, size_t size)
{
    return cs_normalize_name(cs_machine_setting(), out, size);
}
