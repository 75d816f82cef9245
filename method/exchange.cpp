// Request and reply records: sending, receiving, the checks of a reply, and the file check.
#include "exchange.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "decimal.h"
#include "job_line.h"
#include "link.h"
#include "message.h"
#include "qzb_messages.h"
#include "trace.h"
#include "visible_text.h"

char record_terminator[2] = {'\n', '\0'};
int16_t launching;

namespace {

// "CF" reply codes: the check succeeded; it did not, and the reply text goes to standard error,
// not to the job manager (any other code shows it there).
constexpr int CF_SUCCEEDED = 3000;
constexpr int CF_FAILED_QUIET[] = {3001, 3002};

// The next field of s (split at runs of separators), copied into field; s moves past it.
bool next_field(const char*& s, const char* separators, std::string& field)
{
    s += strspn(s, separators);
    if (!*s) return false;
    size_t n = strcspn(s, separators);
    field.assign(s, n);
    s += n;
    return true;
}

void upper(std::string& s)
{
    for (char& c : s) c = (char)toupper((unsigned char)c);
}

// The code starts the field: white space before it means no digits.
int reply_code(const std::string& field)
{
    return std::isspace((unsigned char)field[0]) ? 0 : decimal_number(field.c_str());
}
// Reads and drops the rest of a reply longer than the room, up to its terminator and within
// one time-out: left in the socket, its tail would pass for the next reply, and the cipher would
// fall out of step with the gateway's for the rest of the conversation.
int drop_rest(int timeout)
{
    time_t deadline = time(nullptr) + timeout;
    char scratch[REPLY_BUFFER_SIZE];
    for (;;) {
        int room = (int)sizeof scratch;
        if (link_recv_line(*process_link(), scratch, &room, record_terminator[0],
                           (int)(deadline - time(nullptr)), /*decipher=*/true) != 0)
            return -1;
        if (room > 0 || scratch[sizeof scratch - 1] == record_terminator[0]) return 0;
    }
}
// A record as a message shows it: its controls as escapes, a newline that ends it kept.
std::string shown_record(const char* record)
{
    size_t n = std::strlen(record);
    bool newline = n > 0 && record[n - 1] == '\n';
    std::string shown;
    append_visible(shown, record, newline ? n - 1 : n);
    if (newline) shown.push_back('\n');
    return shown;
}

bool holding_failures;
char held_failure[FORMATMSG_SIZE]; // the transport's text of the last failure kept
} // namespace

void hold_link_failures(bool hold)
{
    holding_failures = hold;
    held_failure[0] = '\0';
}

const char* held_link_failure_text() { return held_failure; }

void report_link_failure(int number, bool close)
{
    gateway_link** link = process_link();
    char text[FORMATMSG_SIZE];
    link_error_text(*link, text, sizeof text);
    if (trace_on) {
        const link_error& e = link_last_error(*link);
        trace_line("link error: class %u, system code %u, step %u: %s", e.err_class, e.err_code,
                   e.err_where, text);
    }
    if (close) link_close(link);
    if (holding_failures) {
        copy_text(held_failure, sizeof held_failure, text);
        return;
    }
    char msg[FORMATMSG_SIZE];
    formatmsg(msg, nullptr, QZB_CATALOG, number, {arg_str(text)});
    job_line_message(msg);
    if (launching) job_line_plain(msg);
}

int send_request(char* buf, size_t size)
{
    size_t len = strnlen(buf, size);
    // A record without room for its terminator, or too long for one send, is refused by
    // link_send as a length it cannot send; it is never enciphered.
    int n = -1;
    if (len + 1 < size) {
        buf[len++] = record_terminator[0];
        buf[len] = '\0';
        if (len <= (size_t)LINK_SEND_MAX) n = (int)len;
    }
    if (trace_on) trace_record("request", buf, len, record_terminator[0]);
    gateway_link* link = *process_link();
    if (link && n > 0) cipher_apply(&link->cipher, buf, n);
    if (link_send(link, buf, n) != 0) {
        report_link_failure(QZB_SEND_FAILED, true);
        return -1;
    }
    return 0;
}

int receive_reply(char* buf, int size, int timeout)
{
    int remaining = size - 1;
    int rc = link_recv_line(*process_link(), buf, &remaining, record_terminator[0], timeout,
                            /*decipher=*/true);
    if (rc == 0 && remaining == 0 && size > 1 && buf[size - 2] != record_terminator[0])
        rc = drop_rest(timeout);
    if (rc != 0) {
        report_link_failure(QZB_RECV_FAILED, true);
        return -1;
    }
    buf[size - 1 - remaining] = '\0';
    if (trace_on) trace_record("reply  ", buf, size - 1 - remaining, record_terminator[0]);
    return 0;
}

int check_reply(const char* record, const char* command, const char* key, const char* separators,
                char* reply_text)
{
    reply_text[0] = '\0';
    // The terminator ends the record; it is no part of its last field.
    const std::string fields(record, reply_text_length(record));
    const char* s = fields.c_str();
    std::string field;
    std::string expected = std::string(command) + "R";
    bool have = next_field(s, separators, field);
    upper(field);
    if (!have || field != expected) {
        issuemsg(MSG_STDERR, QZB_CATALOG, QZB_BAD_PREFIX, {arg_str(shown_record(record).c_str())});
        return -1;
    }
    if (!next_field(s, separators, field)) {
        issuemsg(MSG_STDERR, QZB_CATALOG, QZB_NO_KEY, {arg_str(shown_record(record).c_str())});
        return -1;
    }
    // Both sides upper-cased: a key sent with lower-case letters must still match.
    upper(field);
    std::string sent = key;
    upper(sent);
    char msg[FORMATMSG_SIZE];
    if (field != sent) {
        formatmsg(msg, nullptr, QZB_CATALOG, QZB_KEY_MISMATCH,
                  {arg_str(key), arg_str(field.c_str())});
        job_line_message(msg);
        return -1;
    }
    if (!next_field(s, separators, field)) {
        formatmsg(msg, nullptr, QZB_CATALOG, QZB_NO_CODE, {arg_str(record)});
        job_line_message(msg);
        return -1;
    }
    int code = reply_code(field);
    if (const char* dash = strstr(record, "--")) copy_text(reply_text, REPLY_TEXT_SIZE, dash + 2);
    return code;
}

int exchange(const method_options& mo, char* buf, int size, const char* command, const char* key,
             int* code, char* reply_text)
{
    if (send_request(buf, (size_t)size) != 0) return JOB_LINK_FAILED;
    if (receive_reply(buf, size, mo.settings.row[OPT_BLOCKTIME].number) != 0)
        return JOB_LINK_FAILED;
    int r = check_reply(buf, command, key, " ", reply_text);
    if (r < 0) return r;
    *code = r;
    return 0;
}

std::unique_ptr<char[]> job_text_buffer(const method_options& mo, size_t* size)
{
    *size = mo.job_text.size() + REPLY_BUFFER_SIZE + 1;
    return std::unique_ptr<char[]>(new (std::nothrow) char[*size]);
}

int check_file(method_options& mo, const char* key)
{
    size_t size;
    std::unique_ptr<char[]> buf = job_text_buffer(mo, &size);
    if (!buf) return JOB_NO_MEMORY;
    snprintf(buf.get(), size, "%s %s %s", mo.task.c_str(), key, mo.job_text.c_str());
    int code = 0;
    char text[REPLY_TEXT_SIZE];
    int r = exchange(mo, buf.get(), (int)size, mo.task.c_str(), key, &code, text);
    if (r < 0) return r;
    if (code == CF_SUCCEEDED) return JOB_DONE;
    if (std::find(std::begin(CF_FAILED_QUIET), std::end(CF_FAILED_QUIET), code) ==
        std::end(CF_FAILED_QUIET)) {
        job_line_plain(text);
        return JOB_FAILED;
    }
    // The administrator still learns why: the text, or the whole reply when it has none.
    const char* why = text[0] ? text : buf.get();
    std::string shown;
    append_visible(shown, why, reply_text_length(why));
    std::fprintf(stderr, "%s\n", shown.c_str());
    std::fflush(stderr);
    return JOB_FAILED;
}

size_t reply_text_length(const char* text)
{
    size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == record_terminator[0]) --n;
    return n;
}
