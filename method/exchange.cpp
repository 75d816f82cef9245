// Request and reply records: sending, receiving, the checks of a reply, and the file check.
#include "exchange.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "decimal.h"
#include "issuemsg.h"
#include "job_line.h"
#include "link.h"
#include "run_values.h"
#include "trace.h"

namespace {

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
} // namespace

void report_link_failure(int number, uint32_t cls, uint32_t code, bool close)
{
    gateway_link** link = process_link();
    char text[FORMATMSG_SIZE];
    link_error_text(*link, text, sizeof text, cls, code);
    if (trace_on)
        trace_line("link error: class %u, system code %u, step %u: %s", cls, code,
                   *link ? (*link)->last_error.err_where : 0u, text);
    if (close) link_close(link, nullptr, nullptr);
    char msg[FORMATMSG_SIZE];
    formatmsg(msg, nullptr, QZB_CATALOG, number, {arg_str(text)});
    job_line_message(msg);
    if (launching) job_line_plain(msg);
}

int send_request(char* buf)
{
    strcat(buf, record_terminator);
    size_t len = strlen(buf);
    if (trace_on) trace_record("request", buf, len, record_terminator[0]);
    gateway_link* link = *process_link();
    uint32_t cls = 0, code = 0;
    // A record too long for one send is refused by link_send; it is never enciphered.
    int n = len > (size_t)LINK_SEND_MAX ? -1 : (int)len;
    if (link && n > 0) cipher_apply(&link->cipher, buf, n);
    if (link_send(link, buf, n, &cls, &code) != 0) {
        report_link_failure(QZB_SEND_FAILED, cls, code, true);
        return -1;
    }
    return 0;
}

int receive_reply(char* buf, int size, int timeout)
{
    int remaining = size - 1;
    uint32_t cls = 0, code = 0;
    if (link_recv_line(*process_link(), buf, &remaining, record_terminator[0], timeout, 1, &cls,
                       &code) != 0) {
        report_link_failure(QZB_RECV_FAILED, cls, code, true);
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
    const char* s = record;
    std::string field;
    std::string expected = std::string(command) + "R";
    bool have = next_field(s, separators, field);
    upper(field);
    if (!have || field != expected) {
        issuemsg(MSG_STDERR, QZB_CATALOG, QZB_BAD_PREFIX, {arg_str(record)});
        return -1;
    }
    if (!next_field(s, separators, field)) {
        issuemsg(MSG_STDERR, QZB_CATALOG, QZB_NO_KEY, {arg_str(record)});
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

int exchange(char* buf, int size, const char* command, const char* key, int* code, char* reply_text)
{
    if (send_request(buf) != 0) return JOB_LINK_FAILED;
    if (receive_reply(buf, size, reply_timeout) != 0) return JOB_LINK_FAILED;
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
    int r = exchange(buf.get(), (int)size, mo.task.c_str(), key, &code, text);
    if (r < 0) return r;
    if (code == 3000) return JOB_DONE;
    if (code != 3001 && code != 3002) job_line_plain(text);
    return JOB_FAILED;
}

size_t reply_text_length(const char* text)
{
    size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == record_terminator[0]) --n;
    return n;
}
