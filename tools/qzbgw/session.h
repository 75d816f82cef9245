// One connection of the gateway simulator, served in its own thread.
#pragma once

struct gw_server;

// Serves the connection on fd (number: from 1) until the peer closes it, an answer of the
// scenario ends it or the server stops: the opening block, then every request answered from
// the scenario, with a transcript when the configuration asks for one. The caller closes fd.
void gw_session_run(gw_server* gw, int fd, int number);
