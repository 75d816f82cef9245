// The gateway simulator's server: listener, one thread per connection, the jobs table.
#include "gateway.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "server.h"
#include "session.h"

namespace {
void serve(gw_server* gw, gw_connection* conn, int number)
{
    // The session runs without the lock; closing and marking done happen under mu, so gw_stop
    // never shuts down a descriptor already closed and reap sees done only once the fd is gone.
    gw_session_run(gw, conn->fd, number);
    std::lock_guard<std::mutex> lock(gw->mu);
    shutdown(conn->fd, SHUT_RDWR);
    close(conn->fd);
    conn->fd = -1;
    conn->done = true;
}

// Joins the threads of connections that have ended. Under mu.
void reap(gw_server* gw, std::vector<std::unique_ptr<gw_connection>>& finished)
{
    // Finished connections are moved out so their threads can be joined after mu is released.
    auto& v = gw->conns;
    for (auto it = v.begin(); it != v.end();) {
        if ((*it)->done) {
            finished.push_back(std::move(*it));
            it = v.erase(it);
        } else {
            ++it;
        }
    }
}

void accept_loop(gw_server* gw)
{
    for (;;) {
        int fd = accept(gw->listen_fd, nullptr, nullptr);
        int accept_errno = errno; // before the lock and the joins change it
        std::vector<std::unique_ptr<gw_connection>> finished;
        {
            std::lock_guard<std::mutex> lock(gw->mu);
            // Checked under the same lock gw_stop takes, so no connection is added once stopping
            // begins; a descriptor accepted too late is closed.
            if (gw->stopping) {
                if (fd >= 0) close(fd);
                return;
            }
            reap(gw, finished);
            if (fd >= 0) {
                auto conn = std::make_unique<gw_connection>();
                conn->fd = fd;
                // Numbers start at 1; the thread starts while mu is held, so serve's final lock
                // waits until the entry is in conns.
                int number = ++gw->connections;
                conn->thread = std::thread(serve, gw, conn.get(), number);
                gw->conns.push_back(std::move(conn));
            }
        }
        // Joined outside mu so other users of the lock are not held up while threads end.
        for (auto& c : finished) c->thread.join();
        // A failing accept other than an interrupt or an aborted connection, such as running out
        // of descriptors, would otherwise repeat at once; the pause keeps the loop from spinning.
        if (fd < 0 && accept_errno != EINTR && accept_errno != ECONNABORTED)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
} // namespace

gw_server* gw_start(const gw_config& config, std::string* error)
{
    // Transcripts are what -o asks for: a folder that cannot take them is an error at once,
    // not a run that silently writes none.
    if (!config.transcript_dir.empty()) {
        // Creating and removing a probe file checks that the folder is writable before anything
        // listens.
        std::string probe = config.transcript_dir + "/.qzbgw-probe";
        FILE* f = fopen(probe.c_str(), "w");
        if (!f) {
            if (error)
                *error = "cannot write transcripts into " + config.transcript_dir + ": " +
                         strerror(errno);
            return nullptr;
        }
        fclose(f);
        remove(probe.c_str());
    }
    auto gw = std::make_unique<gw_server>();
    gw->config = config;
    const char* where = config.ipv6 ? "::1" : "127.0.0.1";
    int fd = socket(config.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + strerror(errno);
        return nullptr;
    }
    int one = 1;
    // SO_REUSEADDR lets a restarted server bind the same port while old connections linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_storage ss = {};
    socklen_t len;
    if (config.ipv6) {
        auto* s6 = (struct sockaddr_in6*)&ss;
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons((uint16_t)config.port);
        s6->sin6_addr = in6addr_loopback;
        len = sizeof *s6;
    } else {
        auto* s4 = (struct sockaddr_in*)&ss;
        s4->sin_family = AF_INET;
        s4->sin_port = htons((uint16_t)config.port);
        s4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *s4;
    }
    // getsockname reads back the port the system chose when config.port is 0.
    if (bind(fd, (struct sockaddr*)&ss, len) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, (struct sockaddr*)&ss, &len) != 0) {
        if (error) *error = std::string("listen on ") + where + ": " + strerror(errno);
        close(fd);
        return nullptr;
    }
    gw->listen_fd = fd;
    gw->port = ntohs(config.ipv6 ? ((struct sockaddr_in6*)&ss)->sin6_port
                                 : ((struct sockaddr_in*)&ss)->sin_port);
    gw->acceptor = std::thread(accept_loop, gw.get());
    // The caller owns the server from here; gw_stop frees it.
    return gw.release();
}

int gw_port(const gw_server* gw) { return gw->port; }

std::vector<gw_request> gw_requests(gw_server* gw)
{
    std::lock_guard<std::mutex> lock(gw->mu);
    return gw->requests;
}

std::vector<gw_job> gw_jobs(gw_server* gw)
{
    std::lock_guard<std::mutex> lock(gw->mu);
    std::vector<gw_job> out;
    for (const auto& [id, e] : gw->jobs) out.push_back(e.job);
    return out;
}

int gw_connections(gw_server* gw)
{
    std::lock_guard<std::mutex> lock(gw->mu);
    return gw->connections;
}

int gw_clean_closes(gw_server* gw)
{
    std::lock_guard<std::mutex> lock(gw->mu);
    return gw->clean_closes;
}

void gw_stop(gw_server* gw)
{
    if (!gw) return;
    {
        std::lock_guard<std::mutex> lock(gw->mu);
        gw->stopping = true;
        // Wakes the accept and every read.
        shutdown(gw->listen_fd, SHUT_RDWR);
        for (auto& c : gw->conns)
            if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
    }
    gw->wake.notify_all();
    // The acceptor is joined first because it alone adds to and removes from conns; after that
    // conns can be walked without the lock.
    gw->acceptor.join();
    // The listening descriptor is closed only after the acceptor has returned, so accept never
    // runs on a closed descriptor.
    close(gw->listen_fd);
    for (auto& c : gw->conns) c->thread.join();
    delete gw;
}
