// The run trace.
#include "trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "oslayer.h"

// Set only after the trace file opens and cleared by trace_exit; every hook returns at once while
// it is false.
bool trace_on = false;

namespace {
// Shared by trace_start, the line writers and trace_exit; trace_t0 is the zero of every line's
// milliseconds.
os_file_t trace_file;
int trace_pid;
std::chrono::steady_clock::time_point trace_t0;
trace_summary_fn summary_fn;

// "%p" replaced by the process id; "%%" is one "%".
std::string expand_name(const char* pattern, int pid)
{
    // E.g. "run.%p.log" with pid 4321 gives "run.4321.log"; a '%' before any other character, or
    // at the end, is copied as it is.
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 'p') {
            out += std::to_string(pid);
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

long long elapsed_ms()
{
    // The steady clock keeps the milliseconds correct when the wall clock is changed during the
    // run.
    auto d = std::chrono::steady_clock::now() - trace_t0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// One write per line keeps the lines of runs sharing the file whole.
void put(std::string& line)
{
    line += '\n';
    os_append_write(trace_file, line.data(), line.size());
}

// Appends text with every control byte escaped ("\n", else "\x1B"): one trace line stays one
// event whatever a job argument, a reply or a catalog holds.
void append_escaped(std::string& line, const char* text, size_t len)
{
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)text[i];
        // Bytes from 0x80 up pass unchanged, so multibyte UTF-8 text stays readable.
        if (c >= 0x20 && c != 0x7F) {
            line += (char)c;
        } else if (c == '\n') {
            line += "\\n";
        } else {
            char esc[8];
            // E.g. ESC, byte 0x1B, becomes the four characters \x1B.
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            line += esc;
        }
    }
}

// Whether a file starts as a trace does: "[<process id>] <spaces><milliseconds> ms  run started".
bool is_trace(const char* start, size_t len)
{
    std::string head(start, len);
    size_t i = 0;
    auto digits = [&] {
        size_t from = i;
        while (i < head.size() && head[i] >= '0' && head[i] <= '9') ++i;
        return i > from;
    };
    // E.g. "[4321]     12 ms  run started ..." passes: bracketed digits, "] ", padding blanks,
    // digits, then the fixed words with their trailing blank.
    if (head.empty() || head[i++] != '[' || !digits() || head.compare(i, 2, "] ") != 0)
        return false;
    i += 2;
    while (i < head.size() && head[i] == ' ') ++i;
    return digits() && head.compare(i, 17, " ms  run started ") == 0;
}

// The trace of a privileged run: only a file directly in the site's folder.
int open_in_folder(const std::string& path, const char* folder, char* why, size_t why_size)
{
    // Split at the last separator: only '/' where that is the separator, '/' or '\' elsewhere;
    // "/x" gives the directory "/", and "x" gives ".".
    size_t cut = path.find_last_of(os_path_separator() == '/' ? "/" : "/\\");
    std::string dir = cut == std::string::npos ? "." : path.substr(0, cut ? cut : 1);
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    std::string site = folder;
    // Trailing separators are dropped so "site/" and "site" compare equal, while "/" is kept
    // whole.
    while (site.size() > 1 && (site.back() == '/' || site.back() == os_path_separator()))
        site.pop_back();
    if (base.empty() || (dir != site && !os_same_file(dir.c_str(), site.c_str()))) {
        std::snprintf(why, why_size, "not in the trace folder %s", folder);
        return -1;
    }
    // is_trace is handed to os_append_open_in as its check of an existing file's start.
    return os_append_open_in(site.c_str(), base.c_str(), is_trace, &trace_file, why, why_size);
}

std::string prefix()
{
    char head[48];
    // The same layout that is_trace accepts at the start of a file.
    std::snprintf(head, sizeof head, "[%d] %6lld ms  ", trace_pid, elapsed_ms());
    return head;
}
} // namespace

int trace_start(int argc, char* const argv[], const char* folder, char* name, size_t name_size,
                char* why, size_t why_size)
{
    const char* pattern = os_getenv("VIDEVU_TRACE");
    // Unset or empty: no trace, and 0 so the run goes on without warning.
    if (!pattern || !*pattern) return 0;
    trace_t0 = std::chrono::steady_clock::now();
    trace_pid = os_process_id();
    std::string path = expand_name(pattern, trace_pid);
    // Filled before any failure, so the caller can name the file in its warning.
    std::snprintf(name, name_size, "%s", path.c_str());
    if (folder && !*folder) {
        if (why_size) why[0] = '\0';
        return -1;
    }
    int rc = folder ? open_in_folder(path, folder, why, why_size)
                    : os_append_open(path.c_str(), &trace_file, why, why_size);
    if (rc != 0) return -1;
    // Set before the first lines so trace_line writes them.
    trace_on = true;

    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm* utc = std::gmtime(&now);
    // A time that cannot be rendered leaves the line's time empty.
    if (!utc || !std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", utc)) when[0] = 0;
    trace_line("run started %s, process id %d", when, trace_pid);
    std::string cmd;
    // Arguments joined by single spaces, stopping at the first null entry.
    for (int i = 0; i < argc && argv[i]; ++i) cmd += std::string(i ? " " : "") + argv[i];
    trace_line("command line: %s", cmd.c_str());
    return 0;
}

void trace_line(const char* format, ...)
{
    if (!trace_on) return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    // Text longer than 1023 characters is cut.
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::string line = prefix();
    append_escaped(line, text, std::strlen(text));
    put(line);
}

void trace_record(const char* what, const char* data, size_t len, char terminator)
{
    if (!trace_on) return;
    // Only one terminator is dropped, and only at the very end.
    if (len > 0 && data[len - 1] == terminator) --len;
    std::string line = prefix() + what + ": ";
    append_escaped(line, data, len);
    put(line);
}

void trace_set_summary(trace_summary_fn fn) { summary_fn = fn; }

int trace_exit(int status)
{
    if (!trace_on) return status;
    char counts[512] = "";
    if (summary_fn) summary_fn(counts, sizeof counts);
    // As the shell sees it: a negative status arrives as its low byte.
    trace_line("run summary: %lld ms, %s%sexit status %d (%d to the shell)", elapsed_ms(), counts,
               counts[0] ? ", " : "", status, status & 0xFF);
    os_append_close(trace_file);
    // Cleared so later hooks do nothing and a second trace_exit returns its status untouched.
    trace_on = false;
    return status;
}
