// What one run did, counted for the trace's last line: the requests sent, the re-sends to a
// busy gateway and the reconnects of a followed job (the bytes are the link's own count).
#pragma once
#include <cstddef>

struct run_counts {
    int requests = 0;     // records sent to the gateway, re-sends included
    int busy_resends = 0; // requests sent again after a busy answer
    int reconnects = 0;   // connections made again while a job was followed
};

// The run's one record.
run_counts& counts_of_run();

// The summary's middle for trace_exit (trace_set_summary): the counts and the link's bytes.
void run_summary_text(char* out, size_t size);
