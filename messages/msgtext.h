// The catalog-dependent services of message issuing: the text of a message, the configured
// date format and the rendering of a date. The catalog files and the local options fill them.
#pragma once
#include <cstddef>

// The fallback text of every message that has no catalog text.
constexpr const char* MSG_FALLBACK_TEXT = "NO MSG: !1,!2,!3,!4,!5";

// The text of message (set, number) of a product's catalog, cut to size - 1 characters.
// A product outside 0..15 gives the fallback text followed by " [product > MAX] ".
void msg_find_text(int product, int set, int number, char* text, size_t size);

// The date format number from the local options (its "dateformat" value), 1 when missing.
// Read on every call, while a message is being formatted: it must not issue messages itself.
int msg_date_format();

// The date format the messages use: msg_date_format, read when a message first shows a date
// and then kept in the message context.
int msg_context_date_format();

// Writes a date value in the given date format into out; returns its length ("" and 0 for a
// value that is no date).
int msg_render_date(long date, int format, char* out, size_t size);
