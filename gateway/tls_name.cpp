// The name the gateway's certificate must carry, as the options or -n give it.
#include <cctype>
#include <cstring>

#include "tls.h"

void tls_bare_name(const char* given, char* out, size_t size)
{
    size_t n = strnlen(given, size - 1);
    while (n > 0 && isspace((unsigned char)given[n - 1])) --n;
    if (n > 2 && given[0] == '[' && given[n - 1] == ']') {
        given += 1;
        n -= 2;
    }
    memcpy(out, given, n);
    out[n] = '\0';
}
