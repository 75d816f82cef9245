// The options file beside the program: which file, the option table, and the run's settings.
#include "optfile.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "decimal.h"
#include "fixed_text.h"
#include "message.h"
#include "oslayer.h"
#include "qzb_messages.h"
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

// The fallback name with the file name replaced by "<options_name>_videvu.opts".
void first_choice_name(const char* fallback, const char* options_name, char* out)
{
    copy_text(out, NAME_SIZE, fallback);
    char* base = std::strrchr(out, os_path_separator());
    base = base ? base + 1 : out;
    size_t used = (size_t)(base - out);
    std::snprintf(base, NAME_SIZE - used, "%s_%s.opts", options_name, "videvu");
}

const char* const encryption_words[] = {"YES", "NO", "TLS", nullptr};
const char* const scheduler_words[] = {"CA7", "DLN", "RQK", nullptr};
const char* const keepalive_words[] = {"YES", "NO", nullptr};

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

// One warning line on standard error: a wrapped message would split the file name. The
// arguments: the file, the key, the value or line as written (cut), the value in force.
void warn(int number, const char* file, const char* key, const char* value, const char* in_force)
{
    warning_line(QZB_CATALOG, number,
                 {arg_str(file), arg_str(key), arg_strn(value, 40), arg_str(in_force)});
}

// How many of the row's units a minute holds (1 for a count), and the unit's symbol.
int per_minute(option_unit unit)
{
    return unit == UNIT_MINUTES ? 60 : unit == UNIT_PAUSE ? 60000 : 1;
}
const char* unit_symbol(option_unit unit) { return unit == UNIT_PAUSE ? "ms" : "s"; }
bool in_minutes(option_unit unit) { return unit == UNIT_MINUTES || unit == UNIT_PAUSE; }

// The largest value of a number row, in the file's unit: what fits an int in the row's unit.
void largest_text(const option_def& opt, char* out, size_t size)
{
    std::snprintf(out, size, "%d", INT_MAX / per_minute(opt.unit));
}

// The value in the row's unit.
int number_of(const option_def& opt, const char* text)
{
    switch (opt.unit) {
    case UNIT_MINUTES: return minutes_to_seconds(text);
    case UNIT_PAUSE: return minutes_to_milliseconds(text);
    case UNIT_COUNT: return decimal_number(text);
    case UNIT_WORD:
    case UNIT_TEXT: return 0;
    }
    return 0;
}

// Whether minutes as written (a decimal number) are a whole number of units, per_minute of
// them in a minute: computed on the digits, as a double would not be exact. A fraction of
// more than 6 digits (trailing zeros dropped) is never whole for 60 or 60000.
bool whole_units(const char* minutes, int per_minute)
{
    const char* dot = std::strchr(minutes, '.');
    if (!dot) return true;
    size_t k = std::strlen(dot + 1);
    while (k > 0 && dot[k] == '0') --k;
    if (k > 6) return false;
    long long fraction = 0, scale = 1;
    for (size_t i = 1; i <= k; ++i, scale *= 10) fraction = fraction * 10 + (dot[i] - '0');
    return fraction * per_minute % scale == 0;
}

// What the run takes of a value read (found: a line assigned the key): null for the default,
// the value, or `largest` for a number beyond the range; a warning for anything unexpected.
// A number that is not wholly one would be read as its leading digits or as 0: a zero time-out
// or a poll without pause. A word outside the list is kept. Minutes that the row's unit cannot
// hold exactly are taken to the nearest unit, said in a warning.
const char* accept_value(const char* file, const option_def& opt, bool found, const char* value,
                         char* largest, size_t largest_size)
{
    if (!found) return nullptr;
    // A text row left empty (the sample file's way of showing it) is its default: none.
    if (opt.unit == UNIT_TEXT) return value[0] ? value : nullptr;
    if (!value[0]) {
        warn(QZB_OPTION_EMPTY, file, opt.key, value, opt.fallback);
        return nullptr;
    }
    if (opt.unit == UNIT_WORD) {
        // A second "=" (Encryption == TLS) leaves no word: the default, as when nothing follows
        // "=", rather than "= TLS" as written (the traffic in the clear, a scheduler that
        // holds a blank).
        if (value[0] == '=') {
            warn(QZB_OPTION_SECOND_EQUALS, file, opt.key, value, opt.fallback);
            return nullptr;
        }
        if (!one_of(value, opt.words)) warn(opt.bad_word, file, opt.key, value, opt.fallback);
        return value;
    }
    if (!is_decimal_text(value, in_minutes(opt.unit))) {
        warn(QZB_OPTION_NOT_NUMBER, file, opt.key, value, opt.fallback);
        return nullptr;
    }
    double n = std::strtod(value, nullptr) * per_minute(opt.unit);
    if (n < 0 || number_of(opt, value) < opt.least) {
        warn(QZB_OPTION_TOO_SMALL, file, opt.key, value, opt.fallback);
        return nullptr;
    }
    if (n > (double)INT_MAX) {
        largest_text(opt, largest, largest_size);
        warn(QZB_OPTION_TOO_LARGE, file, opt.key, value, largest);
        return largest;
    }
    if (in_minutes(opt.unit) && !whole_units(value, per_minute(opt.unit))) {
        char used[24];
        std::snprintf(used, sizeof used, "%d %s", number_of(opt, value), unit_symbol(opt.unit));
        warn(QZB_OPTION_INEXACT_TIME, file, opt.key, value, used);
    }
    return value;
}

bool same_key(const char* key, const char* lower)
{
    size_t i = 0;
    while (key[i] && std::tolower((unsigned char)key[i]) == lower[i]) ++i;
    return !key[i] && !lower[i];
}

// What one pass over the options file finds: each row's value (the first line that assigns
// it), and a warning for each line that assigns no option.
struct file_scan {
    const char* file = nullptr;
    bool found[OPTION_ROWS] = {};
    int lines[OPTION_ROWS] = {};     // the line that assigned it
    std::string values[OPTION_ROWS]; // at most OPTION_VALUE_MAX characters each
};

// `from` up to a comment, without the blanks at its end.
std::string up_to_comment(const char* from)
{
    size_t n = std::strcspn(from, "#");
    while (n > 0 && std::isspace((unsigned char)from[n - 1])) --n;
    return std::string(from, n);
}

// The value of a line as its row takes it. A word row takes the first word (what follows is
// free text). A number takes all up to the comment, so that "30 seconds" or "3 = 4" is not
// wholly a number rather than 30 or 3 in the row's own unit. A file or name takes the rest of
// the line, blanks inside kept, unless it is quoted.
std::string written_value(const option_def& opt, const options_line& line)
{
    bool unquoted = *line.value_at != '\'' && *line.value_at != '"' && *line.value_at != '`' &&
                    *line.value_at != '(' && *line.value_at != '[' && *line.value_at != '{';
    if (opt.unit == UNIT_TEXT && unquoted) return up_to_comment(line.value_at);
    if (opt.unit == UNIT_WORD && line.value[0]) return line.value;
    std::string after = up_to_comment(line.after);
    if (after.empty()) return line.value;
    return line.value[0] ? std::string(line.value) + " " + after : after;
}

// A key of no row, or no "=" at all, is warned of. The rest of a line longer than a read is no
// line of its own: it is not warned of (but may assign, as it always could).
bool scan_line(const options_line& line, void* ctx)
{
    file_scan& scan = *(file_scan*)ctx;
    int row = -1;
    if (line.assigns && line.fits)
        for (int i = 0; i < OPTION_ROWS && row < 0; ++i)
            if (same_key(option_table[i].key, line.key)) row = i;
    if (row >= 0 && !scan.found[row]) {
        scan.found[row] = true;
        scan.lines[row] = line.number;
        scan.values[row] = written_value(option_table[row], line).substr(0, OPTION_VALUE_MAX);
    }
    if (row >= 0 || line.continued || !line.key[0]) return true;
    char shown[OPTION_VALUE_MAX + 1];
    copy_text(shown, sizeof shown, line.text);
    size_t n = std::strlen(shown);
    while (n > 0 && std::isspace((unsigned char)shown[n - 1])) shown[--n] = '\0';
    warn(line.assigns ? QZB_OPTION_UNKNOWN_KEY : QZB_OPTION_NO_EQUALS, scan.file, "", shown, "");
    return true;
}

// TLS keys given while Encryption is not TLS do nothing: one warning names them all, so
// that a site that meant TLS does not believe its traffic protected.
void warn_tls_unused(const char* file, const char* const* read)
{
    const char* encryption =
        read[OPT_ENCRYPTION] ? read[OPT_ENCRYPTION] : option_table[OPT_ENCRYPTION].fallback;
    const char* const tls[] = {"TLS", nullptr};
    if (one_of(encryption, tls)) return;
    std::string keys;
    for (int i = 0; i < OPTION_ROWS; ++i)
        if (read[i] && std::strncmp(option_table[i].key, "TLS", 3) == 0)
            keys = keys + (keys.empty() ? "" : ", ") + option_table[i].key;
    if (!keys.empty()) warn(QZB_OPTION_TLS_UNUSED, file, keys.c_str(), encryption, "");
}

// Where each value read came from (file and line); rows not read are the default.
struct value_origin {
    option_source from[OPTION_ROWS] = {};
    int line[OPTION_ROWS] = {};
};

// The settings from the values read (null: the default), with the trace of what is in force.
run_settings settle(const char* const* read, const value_origin& origin)
{
    run_settings s;
    std::string values;
    for (int i = 0; i < OPTION_ROWS; ++i) {
        const option_def& opt = option_table[i];
        s.row[i].text.assign(read[i] ? read[i] : opt.fallback);
        s.row[i].from = read[i] ? origin.from[i] : FROM_DEFAULT;
        s.row[i].line = read[i] ? origin.line[i] : 0;
        s.row[i].number = number_of(opt, s.row[i].text.c_str());
        // A text option not given is not shown: a site without TLS sees the trace it saw.
        if (trace_on && !(opt.unit == UNIT_TEXT && s.row[i].text.empty()))
            values = values + " " + opt.key + "=" + s.row[i].text.c_str();
    }
    if (trace_on) trace_line("options in force:%s", values.c_str());
    return s;
}

} // namespace

// clang-format off
const option_def option_table[] = {
    // A pause as written, to the millisecond: 0.01 minutes is a query every 0.6 seconds.
    /* OPT_CHECKINTERVAL */ {"CheckInterval", "2",   UNIT_PAUSE,   nullptr,          0,                     0},
    /* OPT_SCHEDULER     */ {"Scheduler",     "CA7", UNIT_WORD,    scheduler_words,  QZB_OPTION_SCHEDULER,  0},
    /* OPT_ENCRYPTION    */ {"Encryption",    "YES", UNIT_WORD,    encryption_words, QZB_OPTION_ENCRYPTION, 0},
    // At least one second: a time-out of none fails every reply at once.
    /* OPT_BLOCKTIME     */ {"BlockTime",     "2",   UNIT_MINUTES, nullptr,          0,                     1},
    /* OPT_RETRYCOUNT    */ {"RetryCount",    "10",  UNIT_COUNT,   nullptr,          0,                     0},
    // Whole minutes; as nothing uses it, it is checked and kept as a count.
    /* OPT_SPANINTERVAL  */ {"SpanInterval",  "1",   UNIT_COUNT,   nullptr,          0,                     0},
    // Whole seconds: a busy gateway is asked again after a few seconds, not minutes.
    /* OPT_BUSYPAUSE     */ {"BusyPause",     "0",   UNIT_COUNT,   nullptr,          0,                     0},
    // Whole seconds.
    /* OPT_CONNECTTIME   */ {"ConnectTime",   "30",  UNIT_COUNT,   nullptr,          0,                     0},
    /* OPT_KEEPALIVE     */ {"KeepAlive",     "YES", UNIT_WORD,    keepalive_words,  QZB_OPTION_KEEPALIVE,  0},
    /* OPT_RECONNECT     */ {"Reconnect",     "0",   UNIT_COUNT,   nullptr,          0,                     0},
    /* OPT_TLSCAFILE     */ {"TLSCAFile",     "",    UNIT_TEXT,    nullptr,          0,                     0},
    /* OPT_TLSSERVERNAME */ {"TLSServerName", "",    UNIT_TEXT,    nullptr,          0,                     0},
    /* OPT_TLSCERTFILE   */ {"TLSCertFile",   "",    UNIT_TEXT,    nullptr,          0,                     0},
    /* OPT_TLSKEYFILE    */ {"TLSKeyFile",    "",    UNIT_TEXT,    nullptr,          0,                     0},
    /* OPT_TLSFINGERPRINT */ {"TLSFingerprint", "",  UNIT_TEXT,    nullptr,          0,                     0},
    /* OPT_INHERIT       */ {"Inherit",       "",    UNIT_TEXT,    nullptr,          0,                     0},
    /* OPT_TRACEFOLDER   */ {"TraceFolder",   "",    UNIT_TEXT,    nullptr,          0,                     0},
};
// clang-format on
static_assert(std::size(option_table) == OPTION_ROWS, "one row per option");

namespace {
int minutes_in_units(const char* text, double per_minute)
{
    double units = std::strtod(text ? text : "", nullptr) * per_minute;
    // Text that is no number gives 0; a negative time waits nothing; a huge one saturates.
    if (!(units > 0)) return 0;
    if (units >= (double)INT_MAX) return INT_MAX;
    // The nearest unit, and never none for a time that is some: a short time asked for is not
    // a time-out at once or a poll without pause.
    return units < 1 ? 1 : (int)(units + 0.5);
}
} // namespace

int minutes_to_seconds(const char* text) { return minutes_in_units(text, 60.0); }

int minutes_to_milliseconds(const char* text) { return minutes_in_units(text, 60000.0); }

const char* options_program(const char* given, const char* own_file)
{
    bool has_dir = std::strchr(given, '/') || std::strchr(given, os_path_separator());
    return has_dir || !own_file[0] ? given : own_file;
}

namespace {

// The options file of a run and its text: the per-name file, else the fallback file. They lie
// beside argv[0]; when that is a link (or exec -a) into another folder than the program's own,
// the real program's names are kept too. A per-name file whose Inherit names the fallback file
// starts from that file's text.
struct options_source {
    char first[NAME_SIZE], fallback[NAME_SIZE];
    char own_first[NAME_SIZE] = "", own_fallback[NAME_SIZE] = ""; // beside the real program
    bool read = false;                                            // whether the text was read
    bool from_first = false;                                      // the text is the per-name file's
    int first_error = ENOENT; // why the per-name file could not be read
    int fallback_error = 0;   // why the fallback file could not be read
    std::string text;
    char inherit[OPTION_VALUE_MAX + 1] = ""; // the per-name file's Inherit, as written
    bool inherits = false;                   // base_text is the fallback file's
    const char* inherit_refused = nullptr;   // why Inherit was not followed
    std::string base_text;
    const char* file() const { return !read ? nullptr : from_first ? first : fallback; }
};

// The folder part of a path ("." for none).
std::string folder_of(const char* path)
{
    const char* sep = std::strrchr(path, os_path_separator());
    if (os_path_separator() != '/' && std::strrchr(path, '/') > sep) sep = std::strrchr(path, '/');
    return !sep          ? "."
           : sep == path ? std::string(path, 1)
                         : std::string(path, (size_t)(sep - path));
}

void name_source(const char* program, const char* options_name, options_source& src)
{
    char own[NAME_SIZE];
    if (os_program_file(own, sizeof own) < 0) own[0] = '\0';
    const char* used = options_program(program, own);
    fallback_name(used, src.fallback);
    first_choice_name(src.fallback, options_name, src.first);
    src.own_first[0] = src.own_fallback[0] = '\0';
    if (!own[0] || used == own) return;
    std::string here = folder_of(used), there = folder_of(own);
    if (here == there || os_same_file(here.c_str(), there.c_str())) return;
    fallback_name(own, src.own_fallback);
    first_choice_name(src.own_fallback, options_name, src.own_first);
}

// Why a file that is there could not be read. A FIFO, device or directory in its place is
// refused before any read (EINVAL).
const char* unreadable_reason(int error)
{
    return error == EINVAL ? "not a regular file" : std::strerror(error);
}

// Reads one options file. Beside a link of a privileged run it is judged as the environment's
// files are (os_open_trusted warns of one refused), and the file judged is the one read.
os_trust read_one(const char* name, bool judged, std::string& text, int* error)
{
    if (!judged) {
        int rc = os_read_file(name, text);
        *error = errno;
        return rc == 0 ? OS_TRUSTED : OS_ABSENT;
    }
    os_file_t f;
    uint64_t size;
    char why[256];
    errno = 0;
    os_trust t = os_open_trusted(name, &f, &size, why, sizeof why);
    *error = errno ? errno : ENOENT;
    if (t != OS_TRUSTED) return t;
    if (size > OS_TEXT_FILE_MAX) {
        os_file_close(f);
        *error = EFBIG;
        return OS_ABSENT;
    }
    return os_file_read_text(f, text, OS_TEXT_FILE_MAX, size) == 0 ? OS_TRUSTED : OS_ABSENT;
}

// Says once, on standard error, that a run beside a link found no options file there while the
// real program's folder holds one: a site that linked the method may expect that one read.
void tell_options_beside_program(const options_source& src)
{
    static bool told = false;
    const char* names[] = {src.own_first, src.own_fallback};
    for (const char* name : names) {
        os_file_t f;
        uint64_t size;
        char why[8];
        if (told || os_open_trusted(name, &f, &size, why, sizeof why) != OS_TRUSTED) continue;
        os_file_close(f);
        told = true;
        warning_line(QZB_CATALOG, QZB_OPTIONS_BESIDE_PROGRAM,
                     {arg_str(src.fallback), arg_str(name)});
    }
}

// The file name of a path: what follows its last separator.
const char* base_name(const char* path)
{
    const char* sep = std::strrchr(path, os_path_separator());
    return sep ? sep + 1 : path;
}

bool same_name(const char* a, const char* b)
{
    size_t i = 0;
    while (a[i] && std::tolower((unsigned char)a[i]) == std::tolower((unsigned char)b[i])) ++i;
    return !a[i] && !b[i];
}

// Inherit in the per-name file: one level, and only the fallback file beside it, which is read
// as it would be read in the per-name file's place. A name with a folder or any other file is
// not followed: the per-name file then stands alone, as without the key. In the fallback file
// the key is not followed either (it inherits from nothing), and is said so.
void read_inherited(options_source& src, bool judged)
{
    if (options_lookup_text(src.text.data(), src.text.size(), option_table[OPT_INHERIT].key,
                            src.inherit, sizeof src.inherit, OPTIONS_LINE_PIECE) != 1 ||
        !src.inherit[0])
        return;
    if (!src.from_first) {
        src.inherit_refused = "only a per-name options file inherits";
        return;
    }
    if (!same_name(src.inherit, base_name(src.fallback))) {
        src.inherit_refused = "not the program's own options file beside this one";
        return;
    }
    int error = 0;
    // Refused, it is said by the Inherit warning alone: the installation's own file is not used
    // in its place, as the warning of a refused file says.
    os_untrusted_report report = os_set_untrusted_report(nullptr);
    os_trust t = read_one(src.fallback, judged, src.base_text, &error);
    os_set_untrusted_report(report);
    src.inherits = t == OS_TRUSTED;
    if (t == OS_REFUSED) src.inherit_refused = "not trusted";
    if (t == OS_ABSENT) src.inherit_refused = unreadable_reason(error);
}

// Reads the per-name file, else the fallback file, at the names in src; a per-name file read
// takes what it inherits.
os_trust read_pair(options_source& src, bool judged)
{
    os_trust t = read_one(src.first, judged, src.text, &src.first_error);
    src.from_first = t == OS_TRUSTED;
    int error = 0;
    if (t == OS_ABSENT) t = read_one(src.fallback, judged, src.text, &error);
    src.fallback_error = t == OS_ABSENT ? error : 0;
    src.read = t == OS_TRUSTED;
    if (src.read) read_inherited(src, judged);
    return t;
}

void read_source(options_source& src)
{
    bool linked = src.own_fallback[0] != '\0';
    if (!linked || !os_privileged()) {
        read_pair(src, false);
        if (linked && !src.read) tell_options_beside_program(src);
        return;
    }
    // A privileged run beside a link into another folder: a file there is used only when it is
    // trusted; otherwise (refused, with one warning, or none there) the real program's.
    if (read_pair(src, true) == OS_TRUSTED) return;
    copy_text(src.first, sizeof src.first, src.own_first);
    copy_text(src.fallback, sizeof src.fallback, src.own_fallback);
    src.first_error = ENOENT;
    read_pair(src, false);
}

void note_origin(settings_origin& o, const options_source& src)
{
    o.first.assign(src.first);
    o.fallback.assign(src.fallback);
    o.file.assign(src.file() ? src.file() : "");
    o.inherited.assign(src.inherits ? src.fallback : "");
}

// What options_ask_tls read, kept for the run's own reading: a run reads its file once, and
// names it once (the link check stats folders).
options_source kept;
bool kept_valid = false;
std::string kept_program, kept_name; // what it was read for

// Reads the options file for the start of the run (kept for its own reading).
void read_kept(const char* program, const char* options_name)
{
    name_source(program, options_name, kept);
    read_source(kept);
    kept_valid = true;
    kept_program = program;
    kept_name = options_name;
}

// The kept file's value of a row as read_options_file takes it: the per-name file's own line,
// else the inherited one.
struct row_lookup {
    int row;
    std::string value;
    bool found = false;
};

bool lookup_row(const options_line& line, void* ctx)
{
    row_lookup& l = *(row_lookup*)ctx;
    if (!line.assigns || !line.fits || !same_key(option_table[l.row].key, line.key)) return true;
    l.value = written_value(option_table[l.row], line).substr(0, OPTION_VALUE_MAX);
    l.found = true;
    return false;
}

bool kept_value(int row, std::string& value)
{
    row_lookup l{row, {}};
    if (kept.read)
        options_scan_text(kept.text.data(), kept.text.size(), OPTIONS_LINE_PIECE, lookup_row, &l);
    if (!l.found && kept.inherits)
        options_scan_text(kept.base_text.data(), kept.base_text.size(), OPTIONS_LINE_PIECE,
                          lookup_row, &l);
    value = l.value;
    return l.found;
}

} // namespace

bool options_ask_tls(const char* program, const char* options_name)
{
    read_kept(program, options_name);
    std::string value;
    const char* const tls[] = {"TLS", nullptr};
    return kept_value(OPT_ENCRYPTION, value) && one_of(value.c_str(), tls);
}

void options_trace_folder(const char* program, const char* options_name, char* out, size_t size)
{
    if (!kept_valid || kept.first[0] == '\0') read_kept(program, options_name);
    std::string value;
    kept_value(OPT_TRACEFOLDER, value);
    copy_text(out, size, value.c_str());
}

run_settings read_options_file(const method_options& mo)
{
    options_source src;
    bool same = kept_valid && kept_program == mo.program_path.c_str() &&
                kept_name == mo.options_name.c_str();
    kept_valid = false;
    if (same) {
        src = std::move(kept);
    } else {
        name_source(mo.program_path.c_str(), mo.options_name.c_str(), src);
        read_source(src);
    }
    const char* file = src.file();
    const std::string& text = src.text;
    // A per-name file that is there but cannot be read would be passed over in silence.
    int error = src.first_error;
    if (!src.from_first && error != ENOENT && error != ENOTDIR)
        warn(QZB_OPTIONS_UNREADABLE, src.first, "", unreadable_reason(error), "");
    // The fallback file likewise: its defaults in place of the site's settings would be silent.
    error = src.fallback_error;
    if (!file && error != 0 && error != ENOENT && error != ENOTDIR)
        warn(QZB_OPTIONS_FALLBACK_UNREADABLE, src.fallback, "", unreadable_reason(error), "");
    if (trace_on && file) trace_line("options file: %s", file);
    if (src.inherit_refused)
        warn(QZB_INHERIT_REFUSED, file, option_table[OPT_INHERIT].key, src.inherit,
             src.inherit_refused);
    if (trace_on && src.inherits) trace_line("options file inherits: %s", src.fallback);
    const char* read[OPTION_ROWS] = {};
    value_origin origin;
    if (!file) {
        if (trace_on)
            trace_line("options file: none (looked for %s and %s)", src.first, src.fallback);
        run_settings s = settle(read, origin);
        note_origin(s.origin, src);
        return s;
    }
    // One pass over each text finds every row's value: the inherited file's first, so that its
    // warnings come before the ones of the file that overrides it.
    file_scan own, base;
    own.file = file;
    base.file = src.fallback;
    if (src.inherits)
        options_scan_text(src.base_text.data(), src.base_text.size(), OPTIONS_LINE_PIECE, scan_line,
                          &base);
    options_scan_text(text.data(), text.size(), OPTIONS_LINE_PIECE, scan_line, &own);
    // Inherit is the per-name file's own: the site file's line for it has no effect.
    base.found[OPT_INHERIT] = false;
    char largest[OPTION_ROWS][16];
    for (int i = 0; i < OPTION_ROWS; ++i) {
        // A key the file itself sets is its own, whatever the inherited file says.
        file_scan& from = own.found[i] || !base.found[i] ? own : base;
        char* value = from.values[i].data();
        const char* taken = accept_value(from.file, option_table[i], from.found[i], value,
                                         largest[i], sizeof largest[i]);
        if (!taken) continue;
        if (taken == value && option_table[i].unit != UNIT_TEXT)
            for (char* p = value; *p; ++p) *p = (char)std::toupper((unsigned char)*p);
        read[i] = taken;
        origin.from[i] = &from == &own ? FROM_FILE : FROM_INHERITED;
        origin.line[i] = from.lines[i];
    }
    warn_tls_unused(file, read);
    run_settings s = settle(read, origin);
    note_origin(s.origin, src);
    return s;
}
