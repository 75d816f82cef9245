// The message source syntax that translators know from gencat:
//   $set n [comment]      following messages go to set n (set 1 until the first $set)
//   $delset n [comment]   forgets set n and what it held so far
//   $quote c              texts may be enclosed in c; "$quote" alone turns quoting off
//   $ comment             "$" followed by a blank, or alone
//   n text                message n: one blank or tab, then the text to the end of the line
//   n                     forgets message n of the current set
// Escapes: \n \t \v \b \r \f \\ \ooo (octal), \c for the quote character; a backslash at the
// end of a line joins the next line. Empty lines are ignored. Sources are UTF-8.
#include "msgsrc.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "catalog_format.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the UTF-8 sequence at p (at most n bytes), 0 when it is not one.
size_t utf8_length(const unsigned char* p, size_t n)
{
    unsigned c = p[0];
    size_t len;
    unsigned min;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        len = 4, min = 0x10000;
    else
        return 0;
    if (len > n) return 0;
    unsigned cp = c & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool valid_utf8(const char* s, size_t n)
{
    const unsigned char* p = (const unsigned char*)s;
    for (size_t i = 0; i < n;) {
        size_t len = utf8_length(p + i, n - i);
        if (!len) return false;
        i += len;
    }
    return true;
}

// Walks a source file one physical line at a time.
struct source_reader {
    const std::string& s;
    const std::string& file;
    std::string& error;
    size_t next = 0;     // start of the next line
    size_t b = 0, e = 0; // the current line, without its end
    int line = 0;

    // Moves to the next line; false at the end of the file or when it is not UTF-8.
    bool advance(bool* bad)
    {
        *bad = false;
        if (next >= s.size()) return false;
        b = next;
        size_t nl = s.find('\n', b);
        e = nl == std::string::npos ? s.size() : nl;
        next = nl == std::string::npos ? s.size() : nl + 1;
        if (e > b && s[e - 1] == '\r') --e;
        ++line;
        if (!valid_utf8(s.data() + b, e - b)) *bad = fail("the line is not valid UTF-8");
        return true;
    }

    // Records an error for the current line; returns true so callers can `return fail(..)`.
    bool fail(const std::string& what)
    {
        error = file + ":" + std::to_string(line) + ": " + what;
        return true;
    }
};

// Reads a set or message number at s[*i]; 0 when there is none or it is out of range.
uint32_t read_number(const std::string& s, size_t* i, size_t e)
{
    uint32_t n = 0;
    size_t start = *i;
    while (*i < e && is_digit(s[*i])) {
        n = n * 10 + (uint32_t)(s[*i] - '0');
        if (n > CAT_NUMBER_MAX) return 0;
        ++*i;
    }
    return *i > start ? n : 0;
}

const char* number_range = "a number from 1 to 32767";

// "$set", "$delset", "$quote" and comments.
int directive(source_reader& r, msg_catalog& cat, uint32_t* set, int* quote)
{
    const std::string& s = r.s;
    size_t i = r.b + 1;
    if (i == r.e || is_blank(s[i])) return 0; // comment
    size_t w = i;
    while (i < r.e && !is_blank(s[i])) ++i;
    std::string word = s.substr(w, i - w);
    while (i < r.e && is_blank(s[i])) ++i;
    if (word == "quote") {
        if (i == r.e) {
            *quote = 0;
            return 0;
        }
        if ((unsigned char)s[i] >= 0x80 || s[i] == '\\') {
            r.fail("the quote character must be one ASCII character other than \\");
            return -1;
        }
        *quote = s[i++];
        while (i < r.e && is_blank(s[i])) ++i;
        if (i != r.e) {
            r.fail("only one quote character may follow $quote");
            return -1;
        }
        return 0;
    }
    if (word != "set" && word != "delset") {
        r.fail("unknown directive $" + word +
               " (use $set, $delset, $quote, or \"$ \" for a comment)");
        return -1;
    }
    uint32_t n = read_number(s, &i, r.e);
    if (!n || (i < r.e && !is_blank(s[i]))) {
        r.fail("$" + word + " needs " + number_range);
        return -1;
    }
    if (word == "set") {
        *set = n;
        cat.sets[n];
    } else {
        cat.sets.erase(n);
    }
    return 0;
}

// Resolves the escape at s[*i] (the character after the backslash) into text.
int escape(source_reader& r, size_t* i, int quote, std::string& text)
{
    const std::string& s = r.s;
    char c = s[*i];
    static const char plain[] = "ntvbrf\\";
    static const char value[] = "\n\t\v\b\r\f\\";
    if (const char* p = std::strchr(plain, c); p && c) {
        text += value[p - plain];
        ++*i;
        return 0;
    }
    if (quote && c == quote) {
        text += c;
        ++*i;
        return 0;
    }
    if (c >= '0' && c <= '7') {
        unsigned v = 0;
        for (int k = 0; k < 3 && *i < r.e && s[*i] >= '0' && s[*i] <= '7'; ++k, ++*i)
            v = v * 8 + (unsigned)(s[*i] - '0');
        if (v == 0 || v > 255) {
            r.fail("octal escape must be from \\001 to \\377");
            return -1;
        }
        text += (char)v;
        return 0;
    }
    r.fail(std::string("unknown escape \\") + c);
    return -1;
}

// The text of a message line from s[i] on, across continuation lines.
int message_text(source_reader& r, size_t i, int quote, std::string& text)
{
    const std::string& s = r.s;
    bool quoted = quote && i < r.e && s[i] == quote;
    if (quoted) ++i;
    for (;;) {
        if (i == r.e) {
            if (quoted) {
                r.fail("the closing quote is missing");
                return -1;
            }
            return 0;
        }
        char c = s[i];
        if (quoted && c == quote) {
            for (++i; i < r.e && is_blank(s[i]);) ++i;
            if (i != r.e) {
                r.fail("text after the closing quote");
                return -1;
            }
            return 0;
        }
        if (c != '\\') {
            text += c;
            ++i;
            continue;
        }
        if (i + 1 < r.e) {
            ++i;
            if (escape(r, &i, quote, text) < 0) return -1;
            continue;
        }
        // A backslash ends the line: the text goes on at the start of the next one.
        bool bad;
        if (!r.advance(&bad)) {
            r.fail("the file ends after a continuation backslash");
            return -1;
        }
        if (bad) return -1;
        i = r.b;
    }
}

int message_line(source_reader& r, msg_catalog& cat, uint32_t set, int quote)
{
    const std::string& s = r.s;
    size_t i = r.b;
    while (i < r.e && is_blank(s[i])) ++i;
    if (!is_digit(s[i])) {
        r.fail("expected a message number or a $ directive");
        return -1;
    }
    uint32_t number = read_number(s, &i, r.e);
    if (!number) {
        r.fail(std::string("the message number must be ") + number_range);
        return -1;
    }
    auto& messages = cat.sets[set];
    if (i == r.e) {
        messages.erase(number);
        return 0;
    }
    if (!is_blank(s[i])) {
        r.fail("a blank must separate the message number from its text");
        return -1;
    }
    int first_line = r.line;
    std::string text;
    if (message_text(r, i + 1, quote, text) < 0) return -1;
    if (!valid_utf8(text.data(), text.size())) {
        r.line = first_line;
        r.fail("the text of message " + std::to_string(number) + " is not valid UTF-8");
        return -1;
    }
    auto found = messages.find(number);
    if (found != messages.end()) {
        r.line = first_line;
        r.fail("message " + std::to_string(number) + " of set " + std::to_string(set) +
               " is defined twice (first at " + found->second.file + ":" +
               std::to_string(found->second.line) + ")");
        return -1;
    }
    messages[number] = {text, r.file, first_line};
    return 0;
}

bool blank_line(const std::string& s, size_t b, size_t e)
{
    for (size_t i = b; i < e; ++i)
        if (!is_blank(s[i])) return false;
    return true;
}

} // namespace

int msgsrc_parse(const std::string& content, const std::string& file, msg_catalog& cat,
                 std::string& error)
{
    source_reader r{content, file, error};
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) r.next = 3;
    uint32_t set = 1;
    int quote = 0;
    bool bad;
    while (r.advance(&bad)) {
        if (bad) return -1;
        if (blank_line(content, r.b, r.e)) continue;
        int rc = content[r.b] == '$' ? directive(r, cat, &set, &quote)
                                     : message_line(r, cat, set, quote);
        if (rc < 0) return -1;
    }
    return 0;
}

std::vector<std::string> msgsrc_missing(const msg_catalog& want, const msg_catalog& have)
{
    std::vector<std::string> out;
    for (const auto& [set, msgs] : want.sets) {
        auto other = have.sets.find(set);
        for (const auto& m : msgs)
            if (other == have.sets.end() || !other->second.count(m.first))
                out.push_back(std::to_string(set) + "/" + std::to_string(m.first));
    }
    return out;
}

std::string catalog_bytes(const msg_catalog& cat)
{
    uint32_t nsets = 0, nmsgs = 0;
    for (const auto& [number, messages] : cat.sets) {
        if (messages.empty()) continue;
        ++nsets;
        nmsgs += (uint32_t)messages.size();
    }
    // Header, then the set records, then each set's index followed by its texts.
    std::vector<unsigned char> out(CAT_HEADER_SIZE + nsets * CAT_SET_SIZE);
    std::memcpy(out.data(), CAT_MAGIC, sizeof CAT_MAGIC);
    cat_put32(&out[CATH_FORMAT], CAT_FORMAT);
    cat_put32(&out[CATH_MESSAGES], nmsgs);
    cat_put32(&out[CATH_SETS], nsets);
    cat_put32(&out[CATH_FIRST_SET], nsets ? (uint32_t)CAT_HEADER_SIZE : 0);
    uint32_t k = 0;
    for (const auto& [number, messages] : cat.sets) {
        if (messages.empty()) continue;
        size_t rec = CAT_HEADER_SIZE + k * CAT_SET_SIZE;
        size_t index = out.size();
        size_t text = index + messages.size() * CAT_ENTRY_SIZE;
        out.resize(text);
        uint32_t e = 0;
        for (const auto& [msg, src] : messages) {
            unsigned char* entry = &out[index + e++ * CAT_ENTRY_SIZE];
            cat_put32(entry + CATM_NUMBER, msg);
            cat_put32(entry + CATM_OFFSET, (uint32_t)(out.size() - text));
            out.insert(out.end(), src.text.begin(), src.text.end());
            out.push_back(0);
        }
        ++k;
        unsigned char* r = &out[rec];
        cat_put32(r + CATS_NUMBER, number);
        cat_put32(r + CATS_NEXT, k < nsets ? (uint32_t)(rec + CAT_SET_SIZE) : 0);
        cat_put32(r + CATS_INDEX, (uint32_t)index);
        cat_put32(r + CATS_TEXT, (uint32_t)text);
        cat_put32(r + CATS_TEXT_SIZE, (uint32_t)(out.size() - text));
        cat_put32(r + CATS_COUNT, (uint32_t)messages.size());
    }
    cat_put32(&out[CATH_FILE_SIZE], (uint32_t)out.size());
    return std::string(out.begin(), out.end());
}

namespace {

// A message text as source: escapes for the backslash and for control characters.
std::string source_text(const char* s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        static const char special[] = "\n\t\v\b\r\f\\";
        static const char letter[] = "ntvbrf\\";
        if (const char* p = std::strchr(special, c); p && c) {
            out += '\\';
            out += letter[p - special];
        } else if (c < 0x20 || c == 0x7F) {
            char oct[5];
            std::snprintf(oct, sizeof oct, "\\%03o", c);
            out += oct;
        } else {
            out += (char)c;
        }
    }
    return out;
}

bool in_file(uint64_t off, uint64_t len, size_t size) { return off <= size && len <= size - off; }

// Lists one set's messages; damaged entries become comments.
void list_messages(const unsigned char* data, size_t size, const unsigned char* rec,
                   std::string& out)
{
    uint32_t index = cat_get32(rec + CATS_INDEX), count = cat_get32(rec + CATS_COUNT);
    uint32_t text = cat_get32(rec + CATS_TEXT), text_size = cat_get32(rec + CATS_TEXT_SIZE);
    if (!in_file(index, (uint64_t)count * CAT_ENTRY_SIZE, size)) {
        out += "$ damaged: the index of " + std::to_string(count) + " entries at offset " +
               std::to_string(index) + " lies outside the file\n";
        return;
    }
    if (!in_file(text, text_size, size)) {
        out += "$ damaged: the text area at offset " + std::to_string(text) +
               " lies outside the file\n";
        return;
    }
    for (uint32_t m = 0; m < count; ++m) {
        const unsigned char* entry = data + index + (size_t)m * CAT_ENTRY_SIZE;
        uint32_t number = cat_get32(entry + CATM_NUMBER), off = cat_get32(entry + CATM_OFFSET);
        const char* t = (const char*)data + text + off;
        const void* end = off < text_size ? std::memchr(t, 0, text_size - off) : nullptr;
        std::string n = std::to_string(number);
        if (!end) {
            out += "$ damaged: message " + n + " has no text in the text area\n";
            continue;
        }
        std::string body = source_text(t, (size_t)((const char*)end - t));
        if (cat_get32(entry + CATM_DELETED))
            out += "$ deleted: " + n + " " + body + "\n";
        else
            out += n + " " + body + "\n";
    }
}

} // namespace

int catalog_list(const unsigned char* data, size_t size, std::string& out, std::string& error)
{
    out.clear();
    if (size < CAT_HEADER_SIZE || std::memcmp(data, CAT_MAGIC, sizeof CAT_MAGIC) != 0) {
        error = "not a catalog file (no catalog header)";
        return -1;
    }
    uint32_t format = cat_get32(data + CATH_FORMAT), nsets = cat_get32(data + CATH_SETS);
    if (format != CAT_FORMAT) {
        error = "catalog format " + std::to_string(format) + " is not supported";
        return -1;
    }
    out += "$ " + std::to_string(nsets) + " sets, " + std::to_string(size) + " bytes\n";
    uint32_t off = cat_get32(data + CATH_FIRST_SET), live = 0;
    // A chain longer than the file can hold records is a loop.
    for (size_t visited = 0; live < nsets; ++visited) {
        if (visited > size / CAT_SET_SIZE || off == 0 || !in_file(off, CAT_SET_SIZE, size)) {
            error = "the chain of sets breaks after " + std::to_string(live) + " of " +
                    std::to_string(nsets) + " sets";
            return -1;
        }
        const unsigned char* rec = data + off;
        std::string number = std::to_string(cat_get32(rec + CATS_NUMBER));
        if (cat_get32(rec + CATS_DELETED)) {
            out += "$ deleted: set " + number + "\n";
        } else {
            out += "$set " + number + "\n";
            list_messages(data, size, rec, out);
            ++live;
        }
        off = cat_get32(rec + CATS_NEXT);
    }
    return 0;
}
