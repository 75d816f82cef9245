// The one writer of job-manager lines.
#include "job_line.h"

#include <cstdio>
#include <cstring>

namespace {
std::string* capture_sink;

// Writes prefix and text up to the text's first newline, one newline, and flushes.
void write_line(const char* prefix, const char* text)
{
    if (!text) text = "";
    size_t n = std::strcspn(text, "\n");
    if (capture_sink) {
        capture_sink->append(prefix);
        capture_sink->append(text, n);
        capture_sink->push_back('\n');
        return;
    }
    std::fputs(prefix, stdout);
    std::fwrite(text, 1, n, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

void job_line_plain(const char* text) { write_line("", text); }
void job_line_message(const char* text) { write_line("%", text); }
void job_line_success(const char* text) { write_line("%JS ", text); }

void job_line_state(const char* word, const char* id)
{
    char line[128];
    std::snprintf(line, sizeof line, "%%CJ %s %s", word, id ? id : "");
    write_line("", line);
}

void job_line_unsupported() { write_line("", "%UT"); }

void job_line_capture(std::string* sink) { capture_sink = sink; }
