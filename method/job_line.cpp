// The one writer of job-manager lines.
#include "job_line.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "oslayer.h"
#include "visible_text.h"

namespace {
std::string* capture_sink;
bool for_person;
bool holding;
std::string held; // lines of a group not yet written

void emit(const std::string& lines)
{
    if (capture_sink)
        capture_sink->append(lines);
    else
        os_write_stdout(lines.data(), lines.size());
}

// Writes the parts as one line, cut at its first newline, its controls shown as escapes; ends
// it with one newline and flushes.
void write_line(std::initializer_list<const char*> parts)
{
    std::string whole;
    bool first = true;
    for (const char* p : parts) {
        if (!p) continue;
        if (first && for_person && *p == '%') ++p;
        first = false;
        size_t n = std::strcspn(p, "\n");
        whole.append(p, n);
        if (p[n] == '\n') break;
    }
    // No other control reaches the job manager: a reader splitting at CR or NEL, or a
    // terminal, would take what follows one for a line of its own.
    std::string line;
    append_visible(line, whole.data(), whole.size());
    line.push_back('\n');
    if (holding)
        held.append(line);
    else
        emit(line);
}
} // namespace

void job_line_plain(const char* text) { write_line({text}); }
void job_line_message(const char* text) { write_line({"%", text}); }
void job_line_success(const char* text) { write_line({"%JS ", text}); }
void job_line_state(const char* word, const char* id) { write_line({"%CJ ", word, " ", id}); }
void job_line_unsupported() { write_line({"%UT"}); }

void job_lines_hold() { holding = true; }

void job_lines_release()
{
    holding = false;
    if (!held.empty()) emit(held);
    held.clear();
}

void job_line_for_person(bool on) { for_person = on; }

void job_line_capture(std::string* sink) { capture_sink = sink; }
