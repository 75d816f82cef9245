// The options file beside the program: which file, and the six keys read from it.
#include "optfile.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "decimal.h"
#include "fixed_text.h"
#include "issuemsg.h"
#include "oslayer.h"
#include "tokenize.h"
#include "trace.h"

namespace {

constexpr size_t NAME_SIZE = 1025; // a candidate file name: up to 1024 characters
constexpr int OPTIONS_LINE_PIECE = 1023;

// The program's path with its extension replaced by ".opts". Only a dot in the file name
// itself counts: a dot in a directory name is no extension.
void fallback_name(const char* program, char* out)
{
    copy_text(out, NAME_SIZE, program);
    char* base = std::strrchr(out, os_path_separator());
    base = base ? base + 1 : out;
    if (char* dot = std::strrchr(base, '.')) *dot = '\0';
    size_t len = std::strlen(out);
    std::snprintf(out + len, NAME_SIZE - len, ".opts");
}

// The fallback name with the file name replaced by "<c_part1>_videvu.opts".
void first_choice_name(const char* fallback, const char* c_part1, char* out)
{
    copy_text(out, NAME_SIZE, fallback);
    char* base = std::strrchr(out, os_path_separator());
    base = base ? base + 1 : out;
    size_t used = (size_t)(base - out);
    std::snprintf(base, NAME_SIZE - used, "%s_%s.opts", c_part1, "videvu");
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

// What each key's value must be. A number that is not wholly one would be read as its leading
// digits or as 0: a zero time-out or a poll without pause.
enum value_rule { RULE_MINUTES, RULE_COUNT, RULE_ENCRYPTION, RULE_SCHEDULER };
constexpr value_rule value_rules[OPT_END] = {RULE_MINUTES, RULE_SCHEDULER, RULE_ENCRYPTION,
                                             RULE_MINUTES, RULE_COUNT,     RULE_COUNT};
const char* const encryption_words[] = {"YES", "NO", nullptr};
const char* const scheduler_words[] = {"CA7", "DLN", "RQK", nullptr};

// Values are compared as they will be stored, in upper case.
bool one_of(const char* value, const char* const* words)
{
    for (; *words; ++words) {
        const char* w = *words;
        size_t i = 0;
        while (value[i] && std::toupper((unsigned char)value[i]) == w[i]) ++i;
        if (!value[i] && !w[i]) return true;
    }
    return false;
}

// One warning line on standard error: a wrapped message would split the file name.
void warn(int number, const char* file, const option_entry& row, const char* value)
{
    char text[FORMATMSG_SIZE];
    formatmsg(text, nullptr, QZB_CATALOG, number,
              {arg_str(file), arg_str(row.key), arg_strn(value, 40), arg_str(row.value.c_str())});
    if (std::strncmp(text, "EQK", 3) == 0)
        if (char* blank = std::strchr(text, ' ')) *blank = 'W';
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

// False when the value (as written) must not replace the default; warns either way when it
// is not what the key expects.
bool accept_value(const char* file, const option_entry& row, option_row which, const char* value)
{
    switch (value_rules[which]) {
    case RULE_MINUTES:
    case RULE_COUNT:
        if (is_decimal_text(value, value_rules[which] == RULE_MINUTES)) return true;
        warn(QZB_OPTION_NOT_NUMBER, file, row, value);
        return false;
    case RULE_ENCRYPTION:
        if (!one_of(value, encryption_words)) warn(QZB_OPTION_ENCRYPTION, file, row, value);
        return true;
    case RULE_SCHEDULER:
        if (!one_of(value, scheduler_words)) warn(QZB_OPTION_SCHEDULER, file, row, value);
        return true;
    }
    return true;
}

} // namespace

const char* options_program(const char* given, const char* own_file)
{
    bool has_dir = std::strchr(given, '/') || std::strchr(given, os_path_separator());
    return has_dir || !own_file[0] ? given : own_file;
}

void read_options_file(option_table& table, method_options& mo)
{
    char own[NAME_SIZE], fallback[NAME_SIZE], first[NAME_SIZE];
    if (os_program_file(own, sizeof own) < 0) own[0] = '\0';
    fallback_name(options_program(mo.program_path.c_str(), own), fallback);
    first_choice_name(fallback, mo.c_part1.c_str(), first);

    // Read once: each key is then looked up in memory, not by reading the file again.
    const char* file = first;
    std::string text;
    int rc = os_read_file(first, text);
    if (rc != 0) rc = os_read_file(file = fallback, text);
    if (trace_on && rc == 0) trace_line("options file: %s", file);
    if (rc != 0) {
        if (trace_on) trace_line("options file: none (looked for %s and %s)", first, fallback);
        copy_table(table, mo);
        return;
    }
    char value[OPTION_VALUE_MAX + 1];
    for (int i = 0; i < OPTION_ROWS && table[i].key; ++i) {
        options_lookup_text(text.data(), text.size(), table[i].key, value, sizeof value,
                            OPTIONS_LINE_PIECE);
        if (!value[0]) continue;
        if (!accept_value(file, table[i], (option_row)i, value)) continue;
        for (char* p = value; *p; ++p) *p = (char)std::toupper((unsigned char)*p);
        table[i].value.assign(value);
    }
    copy_table(table, mo);
}
