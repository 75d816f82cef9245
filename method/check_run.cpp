// videvu --check: the link to the gateway tried without a job.
#include "check_run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "exchange.h"
#include "finish_job.h"
#include "handshake.h"
#include "job_line.h"
#include "job_results.h"
#include "link.h"
#include "method_init.h"
#include "optfile.h"
#include "oslayer.h"
#include "request_key.h"
#include "tls.h"

namespace {

// The lines the method's own operations write while a step runs (for a person: without the
// job manager's "%"): kept, then shown under the step's line.
struct step_lines {
    std::string text;
    step_lines() { job_line_capture(&text); }
    ~step_lines() { job_line_capture(nullptr); }
    void show()
    {
        job_line_capture(nullptr);
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            if (nl == std::string::npos) nl = text.size();
            std::string line = text.substr(at, nl - at);
            if (!line.empty()) job_line_plain(("    " + line).c_str());
            at = nl + 1;
        }
        text.clear();
    }
};

void line(const std::string& text) { job_line_plain(text.c_str()); }

// A step's line: its name, then passed or FAILED with the exit status that a run would give.
// It ends what the step keeps: the kept lines follow it.
void step(const char* name, int status, const std::string& detail)
{
    job_line_capture(nullptr);
    char head[64];
    if (status == 0)
        std::snprintf(head, sizeof head, "%-13s passed", name);
    else
        std::snprintf(head, sizeof head, "%-13s FAILED (status %d)", name, status);
    line(detail.empty() ? head : std::string(head) + ": " + detail);
}

const char* origin_name(const run_settings& s, option_source from)
{
    return from == FROM_INHERITED ? s.origin.inherited.c_str() : s.origin.file.c_str();
}

void show_options(const method_options& mo)
{
    const run_settings& s = mo.settings;
    line("options file: " +
         std::string(s.origin.file.empty() ? "none, the defaults stand" : s.origin.file.c_str()));
    line("  looked for: " + std::string(s.origin.first.c_str()) + ", then " +
         s.origin.fallback.c_str());
    if (!s.origin.inherited.empty())
        line("  inherits:   " + std::string(s.origin.inherited.c_str()));
    for (int i = 0; i < OPTION_ROWS; ++i) {
        const option_setting& row = s.row[i];
        char text[OPTION_VALUE_MAX + 200], from[PATH_MAX_CHARS + 40], used[48] = "";
        const char* value = row.text.empty() ? "(none)" : row.text.c_str();
        if (row.from == FROM_DEFAULT)
            std::snprintf(from, sizeof from, "default");
        else
            std::snprintf(from, sizeof from, "%s line %d", origin_name(s, row.from), row.line);
        // Minutes as the run uses them: whole seconds, or milliseconds for the pause.
        if (option_table[i].unit == UNIT_MINUTES)
            std::snprintf(used, sizeof used, "; %d s", row.number);
        else if (option_table[i].unit == UNIT_PAUSE)
            std::snprintf(used, sizeof used, "; %d.%03d s", row.number / 1000, row.number % 1000);
        std::snprintf(text, sizeof text, "  %-14s = %s   (%s%s)", option_table[i].key, value, from,
                      used);
        line(text);
    }
    // What the command line gives a run beside the file.
    unsigned char end = (unsigned char)record_terminator[0];
    char given[HOST_MAX + STATION_MAX + 120],
        ends[64] = "requests end with nothing, replies with byte 0";
    if (end) std::snprintf(ends, sizeof ends, "records end with byte %u", end);
    std::snprintf(given, sizeof given, "command line: gateway %s port %d, station %s, %s",
                  mo.gateway_host.c_str(), mo.gateway_port,
                  mo.station.empty() ? "(none)" : mo.station.c_str(), ends);
    line(given);
}

// The session's facts after a TLS handshake.
std::string tls_detail()
{
    tls_facts f;
    if (tls_describe(*process_link(), f) != 0) return "";
    std::string d = std::string(f.version) + ", " + f.suite;
    return d;
}

void show_certificate()
{
    tls_facts f;
    if (tls_describe(*process_link(), f) != 0) return;
    line("    gateway certificate: " + std::string(f.subject));
    line("    SHA-256: " + std::string(f.fingerprint));
    if (f.dated) {
        char days[64];
        std::snprintf(days, sizeof days, "    expires in %d days%s", f.days_left,
                      f.days_left < 30 ? " (renew it soon)" : "");
        line(days);
    }
}

// The end of the check: the link closed (a TLS session with its close notice), one last line.
int finish(int status)
{
    link_close(process_link());
    line(status == 0 ? "check passed: nothing was launched or queried"
                     : "check FAILED: the first step marked FAILED gives the status");
    return status;
}

// A step that failed: its line and what it kept (and the certificate that the gateway
// presented, to pin or to mend), then the end. A stop request that ended the step's wait is
// said as such, with a stopped run's status.
int failed(const char* name, int status, const std::string& detail, step_lines& lines,
           bool certificate = false)
{
    if (const char* by = os_stop_check()) {
        step(name, 4, std::string("stopped by ") + by);
        return finish(4);
    }
    step(name, status, detail);
    lines.show();
    if (certificate) show_certificate();
    return finish(status);
}

} // namespace

int run_check(int argc, char* argv[])
{
    job_line_for_person(true);
    method_options mo;
    int status = 0; // of the first step that failed
    // Not kept: -U and -v end the process in the parse, with their lines written.
    if (check_init(argc, argv, mo) != 0) {
        step("command line", 2, "");
        return finish(2);
    }
    show_options(mo);
    char key[REQUEST_KEY_SIZE];
    build_request_key(key, mo, KEY_FULL);

    char where[160];
    std::snprintf(where, sizeof where, "%s port %d", mo.gateway_host.c_str(), mo.gateway_port);
    {
        step_lines lines;
        if (connect_tcp(mo) != 0) return failed("connect", 2, where, lines);
        step("connect", 0, std::string(where) + " (address " + (*process_link())->address + ")");
    }
    const char* encryption = mo.settings.row[OPT_ENCRYPTION].text.c_str();
    bool tls = mo.settings.row[OPT_ENCRYPTION].text == "TLS";
    bool cipher = mo.settings.row[OPT_ENCRYPTION].text == "YES";
    {
        step_lines lines;
        const char* name = tls ? "TLS" : "opening";
        if (start_session(mo) != 0)
            return failed(name, 2, std::string("Encryption = ") + encryption, lines, tls);
        if (tls) {
            step(name, 0, tls_detail());
            show_certificate();
        } else {
            step(name, 0,
                 cipher ? "Encryption = YES: opening block answered, the records enciphered"
                        : std::string("Encryption = ") + encryption + ": the records go plain");
        }
    }
    {
        step_lines lines;
        int r = check_gateway_version(mo, key);
        if (r == JOB_DONE) {
            std::string version = mo.gateway_version.c_str();
            step("CV", 0,
                 "gateway version " + version +
                     (gateway_takes_finish(version.c_str())
                          ? "; it gets the finish notice (FJ)"
                          : "; before V1R3M2: no finish notice (FJ)"));
        } else {
            // A run goes on without the version (no finish notice); a lost link ends it.
            const char* unknown = "version unknown: no finish notice";
            if (r == JOB_LINK_FAILED || os_stop_requested()) return failed("CV", 2, unknown, lines);
            step("CV", 1, unknown);
            lines.show();
            status = 1;
        }
    }
    {
        step_lines lines;
        int r = query_gateway_status(mo, key);
        std::string scheduler = mo.scheduler.c_str();
        if (r != JOB_DONE) // its answers follow: busy ones while it sent again, a refusal
            return failed("QS", 2,
                          r == JOB_LINK_FAILED
                              ? "the link failed before the gateway answered for the scheduler " +
                                    scheduler
                              : "the gateway did not say that it serves the scheduler " + scheduler,
                          lines);
        step("QS", 0, "the gateway serves the scheduler " + scheduler);
        lines.show(); // busy answers before the one that says so
    }
    return finish(status);
}
