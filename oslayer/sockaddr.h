// Between os_address and the platform's socket addresses: the one place both platform files use.
#pragma once
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "oslayer.h"

// The socket address of an address and port (host byte order); its length.
int to_sockaddr(const os_address& a, int port, struct sockaddr_storage* ss);
// The address of a socket address; false for a family other than IPv4 and IPv6.
bool from_sockaddr(const struct sockaddr* sa, os_address* a);
// The port of a socket address, in host byte order.
int port_of(const struct sockaddr_storage& ss);
// The resolver's answer for a name: stream addresses of every family. getaddrinfo's result.
int stream_addresses(const char* name, struct addrinfo** list);
// The IPv4 and IPv6 addresses of a resolver's answer, up to max, in its order; their count.
int addresses_of(const struct addrinfo* list, os_address* addrs, int max);
