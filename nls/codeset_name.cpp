// Code-set names: the machine's code set, normalization and the aliases file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "codeset.h"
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

// The next blank-separated word of *p into word (cut to its size). False when there is none.
bool next_word(const char** p, char* word, size_t size)
{
    const char* s = *p;
    while (*s == ' ' || *s == '\t' || *s == '\r') ++s;
    size_t n = 0;
    while (*s && *s != ' ' && *s != '\t' && *s != '\r') {
        if (n + 1 < size) word[n++] = *s;
        ++s;
    }
    word[n] = '\0';
    *p = s;
    return n > 0;
}

// Reads the aliases file from the first of its places that opens (at most 64 KiB: it is
// small, and this runs before the first conversion of every process). -1 when none opens.
int read_aliases(char* text, size_t size)
{
    char nlx[NAME_MAX_LEN + 1];
    char path[NAME_MAX_LEN + 1];
    bool have_nlx = cs_nlx_dir(nlx, sizeof nlx);
    int n = -1;
    if (have_nlx && cs_join(path, sizeof path, nlx, "codeset", "aliases"))
        n = os_read_file_start(path, text, size);
    if (n < 0 && have_nlx && cs_join(path, sizeof path, nlx, nullptr, "aliases"))
        n = os_read_file_start(path, text, size);
    if (n < 0) n = os_read_file_start("aliases", text, size);
    return n;
}

// Replaces name by its alias when the aliases file lists it. A file that fits the buffer on
// the stack costs no allocation; a larger one is read again, up to 64 KiB.
void apply_alias(char* name, size_t size)
{
    static constexpr size_t SMALL = 2 * 1024, LIMIT = 64 * 1024;
    char small[SMALL + 1];
    char* text = small;
    std::unique_ptr<char[]> large;
    int got = read_aliases(text, SMALL);
    if (got < 0) return;
    if ((size_t)got == SMALL) {
        large.reset(new (std::nothrow) char[LIMIT + 1]);
        if (!large) return;
        text = large.get();
        got = read_aliases(text, LIMIT);
        if (got < 0) got = 0;
    }
    size_t n = (size_t)got;
    text[n] = '\0';
    char line[ALIAS_LINE + 1];
    char alias[ALIAS_LINE + 1], target[ALIAS_LINE + 1];
    for (const char* p = text; p < text + n;) {
        const char* end = (const char*)std::memchr(p, '\n', (size_t)(text + n - p));
        if (!end) end = text + n;
        copy_text(line, sizeof line, p,
                  (size_t)(end - p)); // a longer line is cut at 128 characters
        p = end + 1;
        const char* q = line;
        if (line[0] == '#' || !next_word(&q, alias, sizeof alias) ||
            !next_word(&q, target, sizeof target))
            continue;
        if (std::strcmp(alias, name) == 0) {
            copy_text(name, size, target);
            break;
        }
    }
}

} // namespace

int cs_normalize_name(const char* name, char* out, size_t size)
{
    if (!out || size == 0) return 0;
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
    if (n) apply_alias(norm, sizeof norm);
    copy_text(out, size, norm);
    return (int)std::strlen(out);
}

int cs_machine_name(char* out, size_t size)
{
    const char* v = std::getenv("NLX_CODESET");
    return cs_normalize_name(v && *v ? v : "OS", out, size);
}
