// The gateway's certificate pinned by its SHA-256 fingerprint.
#include "tls_pin.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "link_transport.h"

namespace {

tls_facts presented;

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = (char)std::toupper((unsigned char)c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The entry of the list that starts at p and ends at the next comma (or the end) as a digest:
// its 32 bytes, each two hexadecimal digits, a colon allowed between two bytes; blanks around
// the entry are ignored. p moves past the entry's comma, or becomes null after the last entry
// (an empty entry after a last comma is one too: a list cut at a blank shows). False when the
// entry is no digest.
bool next_pin(const char*& p, unsigned char* digest)
{
    const char* end = std::strchr(p, ',');
    if (!end) end = p + std::strlen(p);
    const char* s = p;
    p = *end ? end + 1 : nullptr;
    while (s < end && std::isspace((unsigned char)*s)) ++s;
    const char* e = end;
    while (e > s && std::isspace((unsigned char)e[-1])) --e;
    int n = 0;
    while (s < e) {
        if (n > 0 && *s == ':') ++s;
        if (n == TLS_DIGEST_SIZE || e - s < 2) return false;
        int hi = hex_value(s[0]), lo = hex_value(s[1]);
        if (hi < 0 || lo < 0) return false;
        digest[n++] = (unsigned char)(hi * 16 + lo);
        s += 2;
    }
    return n == TLS_DIGEST_SIZE;
}

// The entry starting at p, as written, cut for a message.
void entry_text(const char* p, char* out, size_t size)
{
    size_t n = std::strcspn(p, ",");
    if (n > 40) n = 40;
    std::snprintf(out, size, "%.*s", (int)n, p);
}

} // namespace

void tls_fingerprint_text(const unsigned char* digest, char* out, size_t size)
{
    if (size == 0) return;
    out[0] = '\0';
    for (int i = 0; i < TLS_DIGEST_SIZE && (size_t)(3 * i + 3) <= size; ++i)
        std::snprintf(out + 3 * i, 4, i + 1 < TLS_DIGEST_SIZE ? "%02X:" : "%02X", digest[i]);
}

int tls_check_pin_list(gateway_link* link, const char* list)
{
    unsigned char digest[TLS_DIGEST_SIZE];
    for (const char* p = list; p;) {
        const char* entry = p;
        if (!next_pin(p, digest)) {
            char shown[48], detail[sizeof link->detail];
            entry_text(entry, shown, sizeof shown);
            std::snprintf(detail, sizeof detail, "entry \"%s\" is no SHA-256 fingerprint", shown);
            return link_fail(link, LINKERR_TLS, 0, LINKSTEP_TLS_PIN, detail);
        }
    }
    return 0;
}

int tls_match_pin(gateway_link* link, const char* list, const unsigned char* digest)
{
    unsigned char pin[TLS_DIGEST_SIZE];
    for (const char* p = list; p;)
        if (next_pin(p, pin) && std::memcmp(pin, digest, TLS_DIGEST_SIZE) == 0) return 0;
    // The fingerprint alone: the message around it must stay short enough to keep its
    // identifier.
    char text[TLS_FINGERPRINT_TEXT];
    tls_fingerprint_text(digest, text, sizeof text);
    return link_fail(link, LINKERR_TLS, 0, LINKSTEP_TLS_PIN, text);
}

void tls_keep_presented(const tls_facts& facts) { presented = facts; }

bool tls_presented(tls_facts& facts)
{
    if (!presented.fingerprint[0]) return false;
    facts = presented;
    return true;
}
