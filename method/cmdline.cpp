// The job manager's command line: options, the job argument and the parser's own lines.
#include "cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codeset.h"
#include "decimal.h"
#include "exchange.h"
#include "identity.h"
#include "job_line.h"
#include "message.h"
#include "oslayer.h"
#include "qzb_messages.h"
#include "report_versions.h"
#include "request_values.h"
#include "trace.h"

const char* const COMMAND_LINE_LETTERS = ":c:n:p:r:s:d:l:o:j:q:t:w:S:T:D:vVuU";

namespace {

constexpr const char* TASK_CODES[] = {"LJ", "CF", "CJ", "MJ", "GS"};

size_t part_length(const char* s) { return std::strcspn(s, ","); }

// The first n bytes of value into the field; a longer text is cut between two characters of
// the run's code set, never inside one.
template <size_t N>
void assign_cut(fixed_text<N>& field, const char* value, size_t n)
{
    field.assign(value, n > N ? cs_cut_length(nullptr, value, N) : n);
}

// The text before the first comma, cut to the field, trailing blanks removed.
template <size_t N>
void assign_name(fixed_text<N>& field, const char* value)
{
    assign_cut(field, value, part_length(value));
    size_t n = field.size();
    while (n > 0 && field.s[n - 1] == ' ') field.s[--n] = '\0';
}

// "a,b": the numbers before and after the first comma (a missing one is 0).
void two_numbers(const char* value, int* first, int* second)
{
    *first = decimal_number(value);
    const char* comma = std::strchr(value, ',');
    *second = comma ? decimal_number(comma + 1) : 0;
}

// -c: up to three parts separated by commas; the third takes the rest.
void assign_c_parts(method_options& mo, const char* value)
{
    fixed_text<NAME_PART_MAX>* parts[] = {&mo.options_name, &mo.key_name, &mo.kept.c3};
    const char* p = value;
    for (int i = 0; i < 3 && p; ++i) {
        const char* comma = i < 2 ? std::strchr(p, ',') : nullptr;
        assign_cut(*parts[i], p, comma ? (size_t)(comma - p) : std::strlen(p));
        p = comma ? comma + 1 : nullptr;
    }
}

// A message of the method's catalog, with one string argument, as a job-manager line.
void message_line(bool error, int number, const char* arg)
{
    char text[FORMATMSG_SIZE];
    formatmsg(text, nullptr, QZB_CATALOG, number, {arg_str(arg)});
    if (error)
        job_line_message(text);
    else
        job_line_plain(text);
}

void option_message(int number, int letter)
{
    char arg[3] = {'-', (char)letter, '\0'};
    message_line(true, number, arg);
}

[[noreturn]] void usage_and_exit(const method_options& mo)
{
    write_method_versions(mo.program_path.c_str());
    // The one message of several lines: each line is a job-manager line of its own.
    char text[FORMATMSG_SIZE];
    formatmsg(text, nullptr, QZB_CATALOG, QZB_USAGE, {arg_str(mo.program_path.c_str())});
    for (char* p = text; p;) {
        char* nl = std::strchr(p, '\n');
        if (nl) *nl = '\0';
        job_line_plain(p);
        p = nl ? nl + 1 : nullptr;
    }
    message_line(false, QZB_USAGE_CHECK, "");
    std::exit(trace_exit(2));
}

// A value that must be wholly a decimal number from low to high: anything else is refused with
// message `number`, which names the option and the value. Returns 0 with *out set, or -1.
int take_number(const char* option, const char* value, int low, int high, int number, int* out)
{
    int n = decimal_number(value);
    if (!is_decimal_text(value, false) || n < low || n > high) {
        char text[FORMATMSG_SIZE];
        formatmsg(text, nullptr, QZB_CATALOG, number, {arg_str(option), arg_str(value)});
        job_line_message(text);
        return -1;
    }
    *out = n;
    return 0;
}

// -p: anything but a port number would reach another port.
int take_port(method_options& mo, const char* value)
{
    return take_number("-p", value, 1, 65535, QZB_BAD_PORT, &mo.gateway_port);
}

// -T: a whole decimal number, of which the byte is the low 8 bits (0: nothing is appended to a
// request and a reply ends at a zero byte). Sites have written numbers above 255 and rely on
// their low bits; such a number is taken with one warning that names the byte used.
int take_terminator(const char* value)
{
    if (!is_decimal_text(value, false)) {
        char text[FORMATMSG_SIZE];
        formatmsg(text, nullptr, QZB_CATALOG, QZB_BAD_TERMINATOR, {arg_str("-T"), arg_str(value)});
        job_line_message(text);
        return -1;
    }
    // The low bits of the number as written, however long (decimal_number stops at INT_MAX).
    bool negative = *value == '-';
    unsigned low = 0, whole = 0; // whole stops growing once above 255
    for (const char* p = value + (negative || *value == '+'); *p; ++p) {
        unsigned digit = (unsigned)(*p - '0');
        low = (low * 10 + digit) % 256;
        if (whole <= 255) whole = whole * 10 + digit;
    }
    bool above = whole > 255;
    negative = negative && whole != 0;
    if (negative) low = (256 - low) % 256;
    if (above || negative) {
        char byte[24];
        if (low > 0x20 && low < 0x7F)
            std::snprintf(byte, sizeof byte, "%u (0x%02X, '%c')", low, low, (char)low);
        else
            std::snprintf(byte, sizeof byte, "%u (0x%02X)", low, low);
        warning_line(QZB_CATALOG, QZB_TERMINATOR_LOW_BITS,
                     {arg_str("-T"), arg_strn(value, 40), arg_str(byte)});
    }
    record_terminator[0] = (char)low;
    record_terminator[1] = '\0';
    return 0;
}

// A text that the system's address parsers would take for an IPv4 address: one to four parts,
// each decimal, octal (0...) or hexadecimal (0x...), dots between; anything after a blank.
bool loose_ipv4(const char* s)
{
    for (int parts = 1;; ++parts) {
        bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
        size_t n =
            hex ? 2 + std::strspn(s + 2, "0123456789abcdefABCDEF") : std::strspn(s, "0123456789");
        if (n == 0) return false;
        s += n;
        if (*s == '\0' || *s == ' ' || *s == '\t') return true;
        if (*s != '.' || parts == 4) return false;
        ++s;
    }
}

// "host:port" (the one colon, digits after it) or "[address]:port".
bool names_a_port(const std::string& host)
{
    size_t colon = host.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == host.size() ||
        host.find_first_not_of("0123456789", colon + 1) != std::string::npos)
        return false;
    return host[colon - 1] == ']' ? host[0] == '[' : host.find(':') == colon;
}

// -n: a host name, an IPv6 address, or an IPv4 address in the strict dotted form: the system's
// parsers also take octal, hexadecimal and short forms and ignore what follows a blank, and a
// resolver takes them too. A longer value is refused, not cut: a cut name names another host.
int take_host(method_options& mo, const char* value)
{
    std::string host = value;
    host.erase(host.find_last_not_of(' ') + 1); // the job manager may pad the field
    int number = 0;
    uint32_t address;
    if (host.size() > HOST_MAX)
        number = QZB_HOST_TOO_LONG;
    else if (names_a_port(host))
        number = QZB_HOST_WITH_PORT;
    else if (loose_ipv4(host.c_str()) && !os_inet_addr(host.c_str(), &address))
        number = QZB_HOST_NOT_DOTTED;
    if (number) {
        char text[FORMATMSG_SIZE];
        formatmsg(text, nullptr, QZB_CATALOG, number,
                  {arg_str("-n"), arg_strn(value, 64), arg_int((long)HOST_MAX)});
        job_line_message(text);
        return -1;
    }
    mo.gateway_host.assign(host.c_str());
    return 0;
}

bool known_task(const char* code)
{
    for (const char* t : TASK_CODES)
        if (std::strcmp(code, t) == 0) return true;
    return false;
}

// One option with its value. Returns 0, or -1 when the command line is rejected.
int take_option(int letter, const char* value, int argc, char* argv[], method_options& mo)
{
    int a, b;
    switch (letter) {
    case 'c': assign_c_parts(mo, value); break;
    case 'n': return take_host(mo, value);
    case 'p': return take_port(mo, value);
    case 'r':
        two_numbers(value, &a, &b);
        mo.kept.r1 = (int16_t)a;
        mo.kept.r2 = (int16_t)b;
        break;
    case 's': assign_name(mo.station, value); break;
    case 'd': two_numbers(value, &mo.kept.d1, &mo.key_number); break;
    case 'l': assign_name(mo.kept.l, value); break;
    case 'o': mo.kept.o.assign(value); break;
    case 'j': {
        assign_name(mo.job_name, value);
        const char* comma = std::strchr(value, ',');
        mo.job_number = comma ? decimal_number(comma + 1) : 0;
        break;
    }
    case 'q': mo.kept.q.assign(value); break;
    case 't':
        if (!known_task(value)) {
            message_line(false, QZB_UNKNOWN_TASK, value);
            job_line_unsupported();
            return -1;
        }
        mo.task.assign(value);
        break;
    case 'w': mo.kept.w = (int16_t)decimal_number(value); break;
    case 'T': return take_terminator(value);
    case 'U': usage_and_exit(mo);
    case 'v':
    case 'V':
        // Ends the run with 0 when the first argument asks for the version.
        program_identity_step("VIDEVU", revision_string, IDENT_OPTION, argc, argv);
        std::fflush(stdout);
        std::exit(trace_exit(2));
    default: break; // -D, -S, -u: accepted, no effect
    }
    return 0;
}

// argv[0], with the platform's path separator.
void take_program_path(int argc, char* argv[], fixed_text<PATH_MAX_CHARS>& path)
{
    path.assign(argc > 0 && argv[0] ? argv[0] : "");
    for (char* p = path.s; *p; ++p)
        if (*p == '/') *p = os_path_separator();
}

// How far a parse goes and what it may do.
enum parse_mode {
    PARSE_RUN,   // the run's own: every option taken, lines written, -U and -v end the process
    PARSE_QUIET, // only what chooses the options file (-c); nothing written, nothing ends
};

// The options, up to the job argument, whose index goes to *job_index. Returns 0, or -1 when
// the command line is rejected for an option.
int parse_options(int argc, char* argv[], method_options& mo, parse_mode mode, int* job_index)
{
    take_program_path(argc, argv, mo.program_path);

    const char* value = nullptr;
    int index = 1, pos = 0, bad = 0, letter;
    while ((letter = os_getopt(argc, argv, COMMAND_LINE_LETTERS, &value, &index, &pos, &bad)) !=
           -1) {
        if (letter == ':' || letter == '?') {
            if (mode == PARSE_RUN)
                option_message(letter == ':' ? QZB_VALUE_MISSING : QZB_UNKNOWN_OPTION, bad);
            return -1;
        }
        if (mode == PARSE_QUIET) {
            // The run refuses such a name later (check_request_values), after other checks.
            if (letter == 'c' && value) {
                if (leaves_folder(value)) return -1;
                assign_c_parts(mo, value);
            }
            continue;
        }
        if (value && std::strchr("csjd", letter)) mo.given.push_back({(char)letter, value});
        if (take_option(letter, value ? value : "", argc, argv, mo) != 0) return -1;
    }
    *job_index = index;
    return 0;
}

} // namespace

bool peek_options_file_name(int argc, char* argv[], fixed_text<PATH_MAX_CHARS>& program,
                            fixed_text<NAME_PART_MAX>& name)
{
    // --check takes a run's options after it: they choose the options file as a run's do.
    std::vector<char*> args(argv, argv + (argc > 0 ? argc : 0));
    if (is_check_request(argc, argv)) args.erase(args.begin() + 1);
    args.push_back(nullptr);
    method_options mo;
    int job_index;
    bool taken = parse_options((int)args.size() - 1, args.data(), mo, PARSE_QUIET, &job_index) == 0;
    program = mo.program_path;
    name = mo.options_name;
    return taken;
}

int parse_command_line(int argc, char* argv[], method_options& mo)
{
    int index;
    if (parse_options(argc, argv, mo, PARSE_RUN, &index) != 0) return -1;

    // At least one option, then the job argument: its first two comma-separated parts.
    if (index < 2 || index >= argc || !argv[index]) return -1;
    mo.job_argument = argv[index];
    const char* job = argv[index];
    job += std::strspn(job, ",");
    // MJ's argument is the job's id: without one the task says so (message 18, status 1).
    if (!*job && !mo.task.equals("MJ")) return -1;
    size_t n = part_length(job);
    mo.job_text.assign(job, n);
    if (job[n] == ',') {
        const char* id = job + n + 1;
        assign_cut(mo.job_id, id, part_length(id));
    }
    return 0;
}

bool is_check_request(int argc, char* const argv[])
{
    return argc > 1 && argv[1] && std::strcmp(argv[1], "--check") == 0;
}

int parse_check_line(int argc, char* argv[], method_options& mo)
{
    std::vector<char*> args(argv, argv + argc);
    if (is_check_request(argc, argv)) args.erase(args.begin() + 1);
    args.push_back(nullptr);
    int index;
    return parse_options((int)args.size() - 1, args.data(), mo, PARSE_RUN, &index);
}

int check_gateway_named(const method_options& mo)
{
    const char* missing = mo.gateway_host.empty() ? "-n" : mo.gateway_port == 0 ? "-p" : nullptr;
    if (!missing) return 0;
    message_line(true, QZB_GATEWAY_UNNAMED, missing);
    return -1;
}
