// Internet addresses of both families: parsing, text, and the platform's socket addresses.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif
#include <cstdio>
#include <cstring>

#include "oslayer.h"
#include "sockaddr.h"

// Zeroes the storage first, so padding and the IPv6 flow information are 0, then returns the
// length that fits the family. Any family other than OS_IPV6, 0 included, is written as IPv4.
int to_sockaddr(const os_address& a, int port, struct sockaddr_storage* ss)
{
    *ss = {};
    if (a.family == OS_IPV6) {
        auto* s6 = (struct sockaddr_in6*)ss;
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons((uint16_t)port);
        memcpy(&s6->sin6_addr, a.bytes, 16);
        s6->sin6_scope_id = a.scope;
        return (int)sizeof *s6;
    }
    auto* s4 = (struct sockaddr_in*)ss;
    s4->sin_family = AF_INET;
    s4->sin_port = htons((uint16_t)port);
    memcpy(&s4->sin_addr, a.bytes, 4);
    return (int)sizeof *s4;
}

// Clears *a first, so a family other than AF_INET6 or AF_INET leaves an empty address and returns
// false.
bool from_sockaddr(const struct sockaddr* sa, os_address* a)
{
    *a = {};
    if (sa->sa_family == AF_INET6) {
        const auto* s6 = (const struct sockaddr_in6*)sa;
        a->family = OS_IPV6;
        memcpy(a->bytes, &s6->sin6_addr, 16);
        a->scope = s6->sin6_scope_id;
        return true;
    }
    if (sa->sa_family != AF_INET) return false;
    a->family = OS_IPV4;
    memcpy(a->bytes, &((const struct sockaddr_in*)sa)->sin_addr, 4);
    return true;
}

int port_of(const struct sockaddr_storage& ss)
{
    // The family decides which structure's port field is read, and the port comes back in host
    // order.
    return ntohs(ss.ss_family == AF_INET6 ? ((const struct sockaddr_in6*)&ss)->sin6_port
                                          : ((const struct sockaddr_in*)&ss)->sin_port);
}

int stream_addresses(const char* name, struct addrinfo** list)
{
    struct addrinfo hints = {};
    // AF_UNSPEC asks for both families. SOCK_STREAM keeps one entry per address rather than one
    // per socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    *list = nullptr;
    return getaddrinfo(name, nullptr, &hints, list);
}

int addresses_of(const struct addrinfo* list, os_address* addrs, int max)
{
    int n = 0;
    // Entries of other families take no slot, so n counts only the addresses written, in the
    // resolver's order.
    for (const struct addrinfo* a = list; a && n < max; a = a->ai_next)
        if (from_sockaddr(a->ai_addr, &addrs[n])) ++n;
    return n;
}

bool os_inet_addr(const char* text, uint32_t* addr)
{
    uint8_t bytes[4];
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != '.') return false;
        size_t n = strspn(p, "0123456789");
        // A part with no digits, more than three digits, or a leading zero ("010") is refused,
        // which also keeps v at most 999.
        if (n == 0 || n > 3 || (n > 1 && *p == '0')) return false;
        int v = 0;
        for (size_t k = 0; k < n; ++k) v = v * 10 + (p[k] - '0');
        if (v > 255) return false;
        bytes[i] = (uint8_t)v;
        p += n;
    }
    if (*p) return false;
    memcpy(addr, bytes, 4);
    return true;
}

bool os_parse_address(const char* text, os_address* addr)
{
    *addr = {};
    uint32_t v4;
    // Only text that the strict IPv4 rule refuses goes on to inet_pton, and the scope stays 0.
    if (os_inet_addr(text, &v4)) {
        addr->family = OS_IPV4;
        memcpy(addr->bytes, &v4, 4);
        return true;
    }
    // A scoped address (fe80::1%eth0) needs the resolver, which knows the interface names.
    if (inet_pton(AF_INET6, text, addr->bytes) != 1) return false;
    addr->family = OS_IPV6;
    return true;
}

void os_address_text(const os_address& addr, char* buf, size_t size)
{
    if (size == 0) return;
    // The text stays empty if inet_ntop fails. A scope is appended as a number (fe80::1%3), and
    // snprintf truncates and terminates.
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(addr.family == OS_IPV6 ? AF_INET6 : AF_INET, (void*)addr.bytes, text, sizeof text);
    if (addr.family == OS_IPV6 && addr.scope)
        snprintf(buf, size, "%s%%%u", text, (unsigned)addr.scope);
    else
        snprintf(buf, size, "%s", text);
}
