// The options file beside the program: which file, and the six keys read from it.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "oslayer.h"
#include "run.h"
#include "tokenize.h"
#include "trace.h"

namespace {

constexpr size_t NAME_SIZE = 1025; // a candidate file name: up to 1024 characters
constexpr int OPTIONS_LINE_PIECE = 1023;

// The program's path with its extension replaced by ".opts". Only a dot in the file name
// itself counts: a dot in a directory name is no extension.
void fallback_name(const char* program, char* out)
{
    std::snprintf(out, NAME_SIZE, "%s", program);
    char* base = std::strrchr(out, os_path_separator());
    base = base ? base + 1 : out;
    if (char* dot = std::strrchr(base, '.')) *dot = '\0';
    size_t len = std::strlen(out);
    std::snprintf(out + len, NAME_SIZE - len, ".opts");
}

// The fallback name with the file name replaced by "<c_part1>_videvu.opts".
void first_choice_name(const char* fallback, const char* c_part1, char* out)
{
    std::snprintf(out, NAME_SIZE, "%s", fallback);
    char* base = std::strrchr(out, os_path_separator());
    base = base ? base + 1 : out;
    size_t used = (size_t)(base - out);
    std::snprintf(base, NAME_SIZE - used, "%s_%s.opts", c_part1, "videvu");
}

// The value of the first line that assigns key, or an empty text.
void lookup_option(const char* key, FILE* f, char* value, size_t size)
{
    options_lookup(f, key, value, size, OPTIONS_LINE_PIECE);
}

void copy_table(const option_table& table, method_options& mo)
{
    for (int i = 0; i < OPTION_ROWS; ++i) mo.options[i] = table[i];
    if (!trace_on) return;
    std::string values;
    for (int i = 0; i < OPT_END; ++i)
        values = values + " " + table[i].key + "=" + table[i].value.c_str();
    trace_line("options in force:%s", values.c_str());
}

} // namespace

void read_options_file(option_table& table, method_options& mo)
{
    char fallback[NAME_SIZE], first[NAME_SIZE];
    fallback_name(mo.program_path.c_str(), fallback);
    first_choice_name(fallback, mo.c_part1.c_str(), first);

    const char* chosen = first;
    FILE* f = std::fopen(first, "r");
    if (!f) {
        f = std::fopen(fallback, "r");
        chosen = fallback;
    }
    if (trace_on && f) trace_line("options file: %s", chosen);
    if (!f) {
        if (trace_on) trace_line("options file: none (looked for %s and %s)", first, fallback);
        copy_table(table, mo);
        return;
    }
    char value[OPTION_VALUE_MAX + 1];
    for (int i = 0; i < OPTION_ROWS && table[i].key; ++i) {
        lookup_option(table[i].key, f, value, sizeof value);
        if (!value[0]) continue;
        for (char* p = value; *p; ++p) *p = (char)std::toupper((unsigned char)*p);
        table[i].value.assign(value);
    }
    std::fclose(f);
    copy_table(table, mo);
}
