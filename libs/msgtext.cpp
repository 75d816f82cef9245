// The catalog-dependent services of message issuing. Until the catalog files are read every
// lookup gives the fallback text, as for a missing catalog in the C locale.
#include "msgtext.h"

#include <cstdio>

#include "msg_context.h"

void msg_find_text(int product, int set, int number, char* text, size_t size)
{
    if (size == 0) return;
    if (product < 0 || product >= MSG_PRODUCTS) {
        std::snprintf(text, size, "%s [product > MAX] ", MSG_FALLBACK_TEXT);
        return;
    }
    std::snprintf(text, size, "%s", MSG_FALLBACK_TEXT);
}

int msg_date_format() { return 1; }

int msg_render_date(long, int, char* out, size_t size)
{
    if (size) out[0] = '\0';
    return 0;
}
