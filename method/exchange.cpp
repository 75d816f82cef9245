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

#include "codeset.h"
#include "decimal.h"
#include "job_line.h"
#include "link.h"
#include "message.h"
#include "oslayer.h"
#include "qzb_messages.h"
#include "request_key.h"
#include "run_counts.h"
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
bool refused;                      // a request held the terminator: nothing more is sent

// The request's fields joined by single blanks, as composed into a buffer: each field present
// with its offset in the text.
struct composed_text {
    request_field field[4];
    size_t start[4] = {};
    int count = 0;
    size_t len = 0;   // the length kept
    bool cut = false; // the text was cut to the room: it cannot go out whole, whatever it holds
};

composed_text compose(const request& rq, char* buf, size_t size)
{
    const request_field fields[] = {
        {rq.command, PART_COMMAND}, {rq.key, PART_KEY}, rq.more[0], rq.more[1]};
    composed_text c;
    for (const request_field& f : fields) {
        if (!f.text) continue;
        int w = snprintf(buf + c.len, size - c.len, c.count ? " %s" : "%s", f.text);
        if (w < 0 || (size_t)w >= size - c.len) {
            c.len = size - 1;
            c.cut = true;
            return c;
        }
        c.field[c.count] = f;
        c.start[c.count] = c.len + (c.count ? 1 : 0);
        ++c.count;
        c.len += (size_t)w;
    }
    return c;
}

// Where the terminator stands in a record's text: its offset, and the field that holds it
// (text null for a blank between two fields) with the field's start.
struct terminator_place {
    size_t at = 0;
    request_field field = {nullptr, PART_BLANK};
    size_t start = 0;
};

// Whether the composed text in buf holds the terminator, and where.
bool find_terminator(const composed_text& c, const char* buf, terminator_place* where)
{
    if (record_terminator[0] == '\0') return false; // no text holds it
    const char* hit = static_cast<const char*>(memchr(buf, record_terminator[0], c.len));
    if (!hit) return false;
    where->at = (size_t)(hit - buf);
    for (int i = c.count - 1; i >= 0; --i)
        if (where->at >= c.start[i]) {
            // Before a field's start lies the blank that joins it to the one before.
            if (where->at < c.start[i] + strlen(c.field[i].text)) {
                where->field = c.field[i];
                where->start = c.start[i];
            }
            break;
        }
    return true;
}

// The catalog's name of a part (a text without identifier), in UTF-8 for a message argument.
void part_name(const method_options& mo, request_part part, const char* text, size_t offset,
               char* out, int size)
{
    static const int numbers[] = {QZB_PART_BLANK,     QZB_PART_COMMAND,  QZB_PART_OPTIONS_NAME,
                                  QZB_PART_SCHEDULER, QZB_PART_JOB_TEXT, QZB_PART_JOB_ID};
    static_assert(std::size(numbers) == PART_JOB_ID + 1, "one name per part");
    int number = numbers[part];
    if (part == PART_KEY) {
        key_part k = key_part_at(mo, text, offset);
        number = k == KEY_PART_COUNT ? (int)QZB_PART_JOB_ID : (int)QZB_PART_OPTIONS_NAME + (int)k;
    }
    char msg[FORMATMSG_SIZE];
    formatmsg(msg, nullptr, QZB_CATALOG, number);
    if (cs_str_to_utf8(nullptr, msg, -1, out, size) <= 0) out[0] = '\0';
}

// One "%" line: the request, the byte and the part it came from. The link is closed and later
// requests stay unsent: each would hold the same byte, or go on a conversation already broken.
void refuse_request(const method_options& mo, const request& rq, const terminator_place& where)
{
    refused = true;
    char byte[8], part_utf8[3 * FORMATMSG_SIZE], msg[FORMATMSG_SIZE];
    snprintf(byte, sizeof byte, "0x%02X", (unsigned char)record_terminator[0]);
    part_name(mo, where.field.part, where.field.text, where.at - where.start, part_utf8,
              sizeof part_utf8);
    if (trace_on)
        trace_line("request %s not sent: it holds the terminator %s at %d", rq.command, byte,
                   (int)(where.at + 1));
    formatmsg(msg, nullptr, QZB_CATALOG, QZB_REQUEST_HOLDS_TERMINATOR,
              {arg_str(rq.command), arg_str(byte), arg_str(part_utf8)});
    job_line_message(msg);
    link_close(process_link());
}
} // namespace

bool stop_cut_link() { return os_stop_requested() && os_stop_wakes(); }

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
    // A failure that a stop request caused or met is not written: the stop's line tells.
    if (stop_cut_link()) return;
    if (holding_failures) {
        copy_text(held_failure, sizeof held_failure, text);
        return;
    }
    char msg[FORMATMSG_SIZE];
    formatmsg(msg, nullptr, QZB_CATALOG, number, {arg_str(text)});
    job_line_message(msg);
    if (launching) job_line_plain(msg);
}

int send_request(const method_options& mo, const request& rq, char* buf, size_t size)
{
    if (refused) return -1; // the refusal was the run's one word on it
    composed_text text = compose(rq, buf, size);
    terminator_place where;
    if (!text.cut && find_terminator(text, buf, &where)) {
        refuse_request(mo, rq, where);
        return -1;
    }
    // A record cut to the room, without room for its terminator, or too long for one send, is
    // refused by link_send as a length it cannot send; it is never enciphered. The byte 0 ends
    // a reply but is not appended to a request.
    const bool appended = record_terminator[0] != '\0';
    size_t len = text.len;
    int n = -1;
    if (!text.cut && len + (appended ? 1 : 0) < size) {
        if (appended) buf[len++] = record_terminator[0];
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
    ++counts_of_run().requests;
    return 0;
}

bool request_refused() { return refused; }

void request_refusal_reset() { refused = false; }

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
    // The text after "--", without the record's terminator (any byte -T names, not only the
    // newline at which a job line ends).
    if (const char* dash = strstr(record, "--"))
        copy_text(reply_text, REPLY_TEXT_SIZE, dash + 2, reply_text_length(dash + 2));
    return code;
}

int exchange(const method_options& mo, const request& rq, char* buf, int size, int* code,
             char* reply_text)
{
    if (send_request(mo, rq, buf, (size_t)size) != 0 ||
        receive_reply(buf, size, mo.settings.row[OPT_BLOCKTIME].number) != 0)
        return stop_cut_link() ? JOB_STOPPED : JOB_LINK_FAILED;
    int r = check_reply(buf, rq.command, rq.key, " ", reply_text);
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
    const request rq = {mo.task.c_str(), key, {{mo.job_text.c_str(), PART_JOB_TEXT}}};
    int code = 0;
    char text[REPLY_TEXT_SIZE];
    int r = exchange(mo, rq, buf.get(), (int)size, &code, text);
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
