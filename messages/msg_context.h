// The process-wide record of message issuing, created on first use and never freed.
#pragma once
#include <cstdint>

constexpr int MSG_PRODUCTS = 16;   // product numbers 0..15 select a catalog
constexpr int MSG_LINE_WIDTH = 78; // width of written lines
constexpr intptr_t MSG_CATALOG_UNOPENED = 0;
constexpr intptr_t MSG_CATALOG_FAILED = -1;
constexpr int16_t MSG_DATE_FORMAT_UNREAD = -1;

struct msg_context {
    int line_width = MSG_LINE_WIDTH;
    // One per product: not opened yet, the open catalog's handle, or the failure.
    intptr_t catalogs[MSG_PRODUCTS] = {};
    int16_t date_format = MSG_DATE_FORMAT_UNREAD; // kept by msg_context_date_format (msgtext.h)
};

// The one context. The first call sets the runtime locale from the user's locale name (every
// category "C", then collation, character classes and time).
msg_context& msg_context_get();

// Catalog file name of a product number ("" outside 0..15).
const char* catalog_name(int product);
