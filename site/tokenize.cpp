// The word splitter of the options files, and the key lookup built on it.
#include "tokenize.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "fixed_text.h"

namespace {

constexpr size_t LINE_SIZE = 1024; // longest read piece plus its NUL
constexpr size_t MAX_NESTING = 256;

bool is_space(char c) { return std::isspace((unsigned char)c) != 0; }
bool is_quote(char c) { return c == '\'' || c == '"' || c == '`'; }

char closer_of(char c)
{
    switch (c) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    default: return '\0';
    }
}

const char* skip_space(const char* p)
{
    while (*p && is_space(*p)) ++p;
    return p;
}

// p is just after an opening bracket whose closer is `close`. Returns the position of the
// matching closer, or the end of the text when the group is not closed.
const char* find_group_end(const char* p, char close)
{
    char stack[MAX_NESTING];
    size_t depth = 0;
    stack[depth++] = close;
    for (; *p; ++p) {
        if (is_quote(*p)) {
            const char* q = std::strchr(p + 1, *p);
            if (!q) return p + std::strlen(p);
            p = q;
        } else if (closer_of(*p)) {
            if (depth == MAX_NESTING) return p + std::strlen(p);
            stack[depth++] = closer_of(*p);
        } else if (*p == stack[depth - 1]) {
            if (--depth == 0) return p;
        }
    }
    return p;
}

bool ends_word(const word_splitter& ws, char c)
{
    return std::strchr(ws.separators, c) != nullptr || c == ws.comment || is_quote(c) ||
           closer_of(c) != '\0';
}

bool lower_append(char* to, size_t size, size_t& len, const char* word)
{
    for (; *word; ++word) {
        if (len + 1 >= size) return false;
        to[len++] = (char)std::tolower((unsigned char)*word);
    }
    to[len] = '\0';
    return true;
}

} // namespace

void splitter_start(word_splitter& ws, const char* line, const char* separators, char comment)
{
    ws.pos = line ? line : "";
    ws.separators = separators ? separators : "";
    ws.comment = comment;
    ws.rest_is_comment = false;
}

int splitter_next(word_splitter& ws, char* word, size_t size, char* end)
{
    const char* p = skip_space(ws.pos);
    *end = '\0';
    if (!*p) {
        ws.pos = p;
        return 0;
    }
    const char* from;
    size_t n;
    if (ws.rest_is_comment) {
        // The comment: everything left, without its trailing white space.
        ws.rest_is_comment = false;
        from = p;
        n = std::strlen(p);
        while (n > 0 && is_space(from[n - 1])) --n;
        copy_text(word, size, from, n);
        ws.pos = p + std::strlen(p);
        return 1;
    }
    if (is_quote(*p)) {
        from = p + 1;
        const char* q = std::strchr(from, *p);
        if (!q) q = from + std::strlen(from);
        n = (size_t)(q - from);
        p = *q ? q + 1 : q;
    } else if (char close = closer_of(*p)) {
        from = p + 1;
        const char* q = find_group_end(from, close);
        n = (size_t)(q - from);
        p = *q ? q + 1 : q;
    } else {
        from = p;
        while (*p && !ends_word(ws, *p)) ++p;
        n = (size_t)(p - from);
        while (n > 0 && is_space(from[n - 1])) --n;
    }
    copy_text(word, size, from, n);

    // The character that ended the word. A separator or the comment character is consumed;
    // anything else (a quote or bracket that starts the next word) is left in place.
    char c = *p;
    if (c && (std::strchr(ws.separators, c) || c == ws.comment)) {
        ++p;
        if (is_space(c)) {
            p = skip_space(p);
            if (*p == '=' || (ws.comment && *p == ws.comment)) c = *p++;
        }
    }
    *end = c;
    if (c && c == ws.comment) ws.rest_is_comment = true;
    ws.pos = p;
    return 1;
}

void options_scan_text(const char* text, size_t len, int piece, options_line_fn fn, void* ctx)
{
    if (!text) return;
    if (piece < 1) piece = 1;
    if ((size_t)piece > LINE_SIZE - 1) piece = (int)LINE_SIZE - 1;

    char line[LINE_SIZE];
    char word[LINE_SIZE];
    char line_key[LINE_SIZE];
    bool continued = false;
    int number = 0;
    size_t at = len >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (at < len) {
        // One piece as fgets would read it: through the line feed, at most piece characters.
        size_t n = std::min(len - at, (size_t)piece);
        if (const void* nl = std::memchr(text + at, '\n', n))
            n = (size_t)((const char*)nl - (text + at)) + 1;
        std::memcpy(line, text + at, n);
        line[n] = '\0';
        at += n;
        bool this_continued = continued;
        if (!this_continued) ++number;
        continued = line[n - 1] != '\n';
        if (line[0] == '#' || line[0] == '*') continue;
        if (std::strlen(line) < 2) continue;
        word_splitter ws;
        splitter_start(ws, line, " \t\n=", '#');
        options_line ol{line_key, "", "", "", line, false, true, this_continued, number};
        size_t key_len = 0;
        line_key[0] = '\0';
        char end = '\0';
        while (splitter_next(ws, word, sizeof word, &end)) {
            ol.fits = ol.fits && lower_append(line_key, sizeof line_key, key_len, word);
            if (end == '#') break;
            if (end == '=') {
                ol.assigns = true;
                break;
            }
        }
        if (ol.assigns) {
            ol.value_at = skip_space(ws.pos);
            if (splitter_next(ws, word, sizeof word, &end)) ol.value = word;
            // The splitter consumed the "=" that ended the word; a comment ends the value.
            const char* rest = end == '=' ? ws.pos - 1 : skip_space(ws.pos);
            if (end != '#' && *rest != '#') ol.after = rest;
        }
        if (!fn(ol, ctx)) return;
    }
}

namespace {
struct lookup_state {
    const char* wanted;
    char* value;
    size_t size;
    int found;
};

bool lookup_line(const options_line& ol, void* ctx)
{
    lookup_state& st = *(lookup_state*)ctx;
    if (!ol.assigns || !ol.fits || std::strcmp(ol.key, st.wanted) != 0) return true;
    if (st.value && st.size) copy_text(st.value, st.size, ol.value);
    st.found = 1;
    return false;
}
} // namespace

int options_lookup_text(const char* text, size_t len, const char* key, char* value, size_t size,
                        int piece)
{
    if (value && size) value[0] = '\0';
    if (!text || !key) return 0;
    char wanted[LINE_SIZE];
    size_t wanted_len = 0;
    if (!lower_append(wanted, sizeof wanted, wanted_len, key)) return 0;
    lookup_state st{wanted, value, size, 0};
    options_scan_text(text, len, piece, lookup_line, &st);
    return st.found;
}

bool read_stream(FILE* f, std::string& text)
{
    text.clear();
    char buf[4096];
    size_t n;
    do { // a short read is the end: no further read to find it again
        n = std::fread(buf, 1, sizeof buf, f);
        text.append(buf, n);
    } while (n == sizeof buf);
    return !std::ferror(f);
}

int options_lookup(FILE* f, const char* key, char* value, size_t size, int piece)
{
    if (value && size) value[0] = '\0';
    if (!f) return 0;
    std::rewind(f);
    std::string text;
    read_stream(f, text);
    return options_lookup_text(text.data(), text.size(), key, value, size, piece);
}
