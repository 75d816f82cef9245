// The simulator's shared state, seen by the listener (gateway.cpp) and by the session of each
// connection (session.cpp).
#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway.h"

// Where a connection or a job stands in a script.
struct gw_cursor {
    size_t index = 0;
    int used = 0;
};

struct gw_job_entry {
    gw_job job;
    int rule = -1; // index into scenario.jobs, -1 for none
    gw_cursor queries;
};

struct gw_connection {
    int fd = -1;
    bool done = false;
    std::thread thread;
};

struct gw_server {
    gw_config config;
    int listen_fd = -1;
    int port = 0;
    std::thread acceptor;

    std::mutex mu; // guards everything below
    std::condition_variable wake;
    bool stopping = false;
    std::vector<gw_request> requests;
    std::map<std::string, gw_job_entry> jobs;
    int next_job = 1;
    int connections = 0;
    int clean_closes = 0; // connections the peer ended with an orderly close, nothing unread
    std::vector<std::unique_ptr<gw_connection>> conns;
};
