// Request and reply records exchanged with the gateway.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "job_results.h"
#include "method_options.h"
#include "qzb_messages.h"

constexpr int REPLY_TEXT_SIZE = 256; // reply_text: at most 255 characters
constexpr int REPLY_BUFFER_SIZE = 1024;

// Ends every record to and from the gateway: a newline, or the byte that -T names.
extern char record_terminator[2];

// 1 while the task is a launch (set once by the dispatcher): a link failure is then written
// twice (report_link_failure).
extern int16_t launching;

// A failed link operation: message `number` of the method's catalog with the text of the
// link's last error as a "%" line, again as a plain line while launching. Closes the link
// first when asked.
void report_link_failure(int number, bool close);

// True when a stop request came and may end waits (it is not held): a link failure is then
// the stop's doing, or of no more interest, and is not written.
bool stop_cut_link();

// While held, a reported link failure is kept instead of written: the follow cycle holds them
// while it may still connect again, so a failure it recovers from never reaches the job
// manager. Every call drops what was kept.
void hold_link_failures(bool hold);

// The transport's text of the last failure kept; "" when none was.
const char* held_link_failure_text();

// Where the text of a request's field came from: the refusal of a request that holds the
// record terminator names it. PART_KEY is the request key, whose own parts request_key.h tells.
enum request_part : uint8_t {
    PART_BLANK,     // the blank between two fields
    PART_COMMAND,   // the command code
    PART_KEY,       // the request key
    PART_SCHEDULER, // the Scheduler option
    PART_JOB_TEXT,  // the job text
    PART_JOB_ID,    // the job's id
};

struct request_field {
    const char* text = nullptr; // null: no field
    request_part part = PART_JOB_TEXT;
};

// A request: its fields joined by single blanks are the record's text, the command code and
// the request key first.
struct request {
    const char* command;
    const char* key;
    request_field more[2] = {};
};

// The one writer of request records: joins the fields into buf (size bytes), appends
// record_terminator (nothing for the byte 0), enciphers and sends. A text that already holds the
// terminator, whichever part brought it, is not sent: one message names the part, the link is
// closed, and the run's later requests are not sent either (request_refused). A text with no
// room left for the terminator is refused like a record too long for one send.
// Returns 0, or -1 after reporting the failure and closing the link.
int send_request(const method_options& mo, const request& rq, char* buf, size_t size);

// True once a request was refused for holding the terminator: the follow cycle then connects
// no more, as every later request would be refused the same way.
bool request_refused();

// Tests: forgets a refusal, as a new run would start.
void request_refusal_reset();

// Reads one reply record into buf (at most size - 1 bytes) and ends it with a NUL. The rest of
// a longer record is read and dropped.
// Returns 0, or -1 after reporting the failure and closing the link.
int receive_reply(char* buf, int size, int timeout);

// Checks fields 1 to 3 of a reply against the command code and the key sent. Returns
// reply_code (any number the gateway sent) and fills reply_text, or -1 after reporting.
int check_reply(const char* record, const char* command, const char* key, const char* separators,
                char* reply_text);

// Length of a reply text without the record terminator at its end. A text that becomes a value
// (the job's id, the gateway's version) must not carry it into later requests or lines.
size_t reply_text_length(const char* text);

// One exchange: the request rq, written into buf (size bytes); the reply replaces it, waited
// for as long as the BlockTime setting says. Returns 0 with *code set when the reply passed its
// checks, JOB_LINK_FAILED when the send or the receive failed (JOB_STOPPED when a stop request
// ended it: stop_cut_link), or the negative result of check_reply.
int exchange(const method_options& mo, const request& rq, char* buf, int size, int* code,
             char* reply_text);

// The buffer of a request that carries the job text, used first for the request and then for
// the reply: *size is the text's length plus REPLY_BUFFER_SIZE + 1. Null when memory is short.
std::unique_ptr<char[]> job_text_buffer(const method_options& mo, size_t* size);

// "CF": JOB_DONE the file check succeeded, JOB_FAILED it did not, JOB_LINK_FAILED or
// JOB_NO_MEMORY.
int check_file(method_options& mo, const char* key);
