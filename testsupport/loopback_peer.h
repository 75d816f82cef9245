// Tests: a peer on 127.0.0.1 (or ::1) that accepts one connection and plays a script on it in a
// thread.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "oslayer.h"

struct loopback_peer {
    using script = std::function<void(os_socket_t conn)>;

    os_socket_t listener = OS_NO_SOCKET;
    int port = 0;
    std::atomic<bool> accepted{false};
    std::thread thread;

    // port: 0 for any free one.
    explicit loopback_peer(script play, int family = OS_IPV4, int at_port = 0)
    {
        port = at_port;
        listener = os_socket_listen_loopback(&port, family);
        thread = std::thread([this, play] {
            os_socket_t conn = os_socket_accept(listener);
            accepted = true;
            if (conn == OS_NO_SOCKET) return;
            play(conn);
            os_socket_shutdown(conn);
            os_socket_close(conn);
        });
    }
    // Waits for the script to end. A peer that nobody connected to gives up its accept after
    // a few seconds.
    void finish()
    {
        if (!thread.joinable()) return;
        for (int i = 0; i < 300 && !accepted; ++i) pause_ms(10);
        os_socket_shutdown(listener);
        os_socket_close(listener);
        thread.join();
    }
    ~loopback_peer() { finish(); }

    static void put(os_socket_t s, const std::string& bytes)
    {
        os_socket_send(s, bytes.data(), (int)bytes.size());
    }
    // Bytes up to and including the delimiter, or up to the peer's close.
    static std::string get_line(os_socket_t s, char delimiter = '\n')
    {
        std::string line;
        char c;
        while (os_socket_recv(s, &c, 1) == 1) {
            line += c;
            if (c == delimiter) break;
        }
        return line;
    }
    // Everything until the peer closes.
    static std::string get_all(os_socket_t s)
    {
        std::string all;
        char buf[4096];
        int n;
        while ((n = os_socket_recv(s, buf, sizeof buf)) > 0) all.append(buf, (size_t)n);
        return all;
    }
    static void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// A port on 127.0.0.1 where nothing listens (taken, then let go).
inline int refused_port()
{
    int port = 0;
    os_socket_t s = os_socket_listen_loopback(&port);
    os_socket_close(s);
    return port;
}
