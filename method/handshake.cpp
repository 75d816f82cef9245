// Opening the conversation with the gateway: connect, the opening block that starts the
// cipher, the gateway's version ("CV") and whether it serves the scheduler ("QS").
#include "handshake.h"

#include <cstdio>
#include <ctime>
#include <iterator>

#include "busy_resend.h"
#include "exchange.h"
#include "job_line.h"
#include "job_outcome.h"
#include "link.h"
#include "message.h"
#include "optfile.h"
#include "report_versions.h"
#include "tls.h"
#include "trace.h"

namespace {
constexpr int OPENING_ANSWER_TIMEOUT = 60; // seconds
constexpr int CV_VERSION = 6000;           // "CV" answered: the reply text is the version

int status_retries; // consecutive "QS" re-sends

// The host goes to the link as given: the link drops trailing blanks that a -n value may carry.
static_assert(decltype(method_options::gateway_host)::capacity <= LINK_HOST_MAX);

// "QS": 2 the gateway serves the scheduler; 4 and an error 3 write the text, any other code
// the whole reply. Busy answers are sent again as launches and queries do.
// clang-format off
const outcome_codes status_codes[] = {
    {OUT_SUCCESS, {2}},
    {OUT_ERROR,   {4}},
    {OUT_CODE3,   {3}},
    {OUT_BUSY,    {9}},
};
// clang-format on
const outcome_table status_table = {status_codes, std::size(status_codes), OUT_OTHER_REPLY};

// Reports a failure of the opening as a message line; closes the link when asked.
int opening_failure(int number, bool close)
{
    report_link_failure(number, close);
    return JOB_FAILED;
}

// Sends the opening block in the clear, starts the cipher from it and waits for the answer.
int start_cipher()
{
    gateway_link* link = *process_link();
    uint8_t block[CIPHER_BLOCK_SIZE];
    cipher_make_block(block, (long)time(nullptr));
    if (link_send(link, block, block[0] + 1) != 0) return opening_failure(QZB_SEND_FAILED, true);
    cipher_start(&link->cipher, block);
    if (trace_on) trace_line("opening block sent in the clear; the records are enciphered");
    // The answer's contents do not matter, only that it comes.
    int remaining = CIPHER_BLOCK_SIZE;
    if (link_recv_line(link, (char*)block, &remaining, '\0', OPENING_ANSWER_TIMEOUT,
                       /*decipher=*/false) != 0)
        return opening_failure(QZB_RECV_FAILED, true);
    if (trace_on) trace_line("opening block answered");
    return 0;
}

// Encryption = TLS: the handshake over the new connection, the gateway verified by the options'
// TLS rows. A failure closes the link before any request goes out.
int start_tls(const method_options& mo)
{
    const option_setting* row = mo.settings.row;
    // A file's failure names the option that named it.
    auto file = [row](option_row opt) {
        return tls_file{row[opt].text.c_str(), option_table[opt].key};
    };
    tls_settings t;
    t.ca = file(OPT_TLSCAFILE);
    t.server_name = row[OPT_TLSSERVERNAME].text.empty() ? mo.gateway_host.c_str()
                                                        : row[OPT_TLSSERVERNAME].text.c_str();
    t.cert = file(OPT_TLSCERTFILE);
    t.key = file(OPT_TLSKEYFILE);
    t.fingerprints = row[OPT_TLSFINGERPRINT].text.c_str();
    if (link_start_tls(*process_link(), t) != 0) return opening_failure(QZB_TLS_FAILED, true);
    return 0;
}

// Connect and, as Encryption asks, the opening block or the TLS handshake: 0, or JOB_FAILED after
// reporting.
int connect_gateway(method_options& mo)
{
    if (connect_tcp(mo) != 0) return JOB_FAILED;
    return start_session(mo);
}
} // namespace

int connect_tcp(method_options& mo)
{
    if (trace_on) trace_line("connecting to %s port %d", mo.gateway_host.c_str(), mo.gateway_port);
    // Only NO turns the probes off: another word is warned about and leaves them on.
    const link_params params = {mo.settings.row[OPT_CONNECTTIME].number,
                                mo.settings.row[OPT_KEEPALIVE].text != "NO"};
    if (link_connect(process_link(), mo.gateway_host.c_str(), mo.gateway_port, params) != 0)
        return opening_failure(QZB_CONNECT_FAILED, false);
    if (trace_on) trace_line("connected");
    return 0;
}

int start_session(method_options& mo)
{
    if (mo.settings.row[OPT_ENCRYPTION].text == "YES") return start_cipher();
    if (mo.settings.row[OPT_ENCRYPTION].text == "TLS") return start_tls(mo);
    return 0;
}

int open_gateway(method_options& mo, const char* key)
{
    if (connect_gateway(mo) != 0) return JOB_FAILED;
    // Whatever "CV" brings, "QS" follows: a gateway without a version is still asked whether
    // it serves the scheduler (and a link failure shows there again).
    check_gateway_version(mo, key);
    if (mo.job_id.empty()) report_versions(mo);
    return query_gateway_status(mo, key);
}

int reopen_gateway(method_options& mo, const char* key)
{
    if (connect_gateway(mo) != 0) return JOB_LINK_FAILED;
    check_gateway_version(mo, key);
    return query_gateway_status(mo, key);
}

int check_gateway_version(method_options& mo, const char* key)
{
    const request rq = {"CV", key};
    char buf[REPLY_BUFFER_SIZE];
    int code = 0;
    char text[REPLY_TEXT_SIZE];
    int r = exchange(mo, rq, buf, sizeof buf, &code, text);
    if (r == JOB_LINK_FAILED) return JOB_LINK_FAILED;
    if (r < 0) return JOB_FAILED;
    if (code == CV_VERSION) {
        mo.gateway_version.assign(text, reply_text_length(text));
        return JOB_DONE;
    }
    job_line_plain(buf);
    return JOB_FAILED;
}

int query_gateway_status(method_options& mo, const char* key)
{
    char buf[REPLY_BUFFER_SIZE];
    char text[REPLY_TEXT_SIZE] = ""; // filled by a busy answer before it is read
    int out = send_until_not_busy(mo, &status_retries, GIVE_UP_MESSAGE, REPORT_FOLLOW, text, [&] {
        const request rq = {"QS", key, {{mo.scheduler.c_str(), PART_SCHEDULER}}};
        int code = 0;
        int r = exchange(mo, rq, buf, sizeof buf, &code, text);
        if (r == JOB_LINK_FAILED) return JOB_LINK_FAILED;
        if (r < 0) return JOB_FAILED;
        return (int)find_outcome(status_table, code, mo);
    });
    if (out < 0) return out;
    if (out == OUT_SUCCESS) return JOB_DONE;
    job_line_plain(out == OUT_ERROR ? text : buf);
    return JOB_FAILED;
}
