// The gateway simulator: a stand-in for the gateway task on the mainframe. It listens on
// 127.0.0.1 (or ::1), serves many connections at once (one thread each), speaks the opening block
// and the stream cipher, answers the eight commands from a scenario, and keeps the jobs it launched
// in one table for all connections.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "scenario.h"

struct gw_config {
    int port = 0;               // 0: any free port (gw_port tells which)
    bool ipv6 = false;          // listen on ::1 instead of 127.0.0.1
    char terminator = '\n';     // ends every record, both ways (the method's -T)
    std::string transcript_dir; // when set: one deciphered transcript per connection
    bool echo = false;          // print every record on standard output
    gw_scenario scenario;
};

// One request as received, deciphered, without its terminator.
struct gw_request {
    int conn;        // connection number, from 1
    bool enciphered; // the connection began with the opening block
    std::string text;
    std::chrono::steady_clock::time_point at; // when it arrived
};

// A job in the shared table.
struct gw_job {
    std::string id;
    std::string command; // "CJ", "CA" or "CO" (of the launch; "CJ" for a job first queried)
    std::string scheduler;
    std::string job_text;
    int queries = 0;       // "QJ" requests answered
    bool released = false; // an "FJ" named it
};

struct gw_server;

// Starts listening and serving. nullptr with *error on failure.
gw_server* gw_start(const gw_config& config, std::string* error);

// The port it listens on.
int gw_port(const gw_server* gw);

// Everything received so far, in order of arrival.
std::vector<gw_request> gw_requests(gw_server* gw);

// Copies of the jobs table.
std::vector<gw_job> gw_jobs(gw_server* gw);

// The number of connections accepted so far.
int gw_connections(gw_server* gw);

// The number of connections that the peer ended with an orderly close (no reset) after a
// whole record: a method that closed its link cleanly.
int gw_clean_closes(gw_server* gw);

// Stops listening, ends every connection and frees the server.
void gw_stop(gw_server* gw);
