// The run's counts and the summary the trace ends with.
#include "run_counts.h"

#include <cstdio>

#include "link.h"

run_counts& counts_of_run()
{
    static run_counts counts;
    return counts;
}

void run_summary_text(char* out, size_t size)
{
    const run_counts& c = counts_of_run();
    const link_traffic& t = link_traffic_total();
    std::snprintf(out, size,
                  "requests %d, busy re-sends %d, reconnects %d, bytes sent %lld, received %lld",
                  c.requests, c.busy_resends, c.reconnects, t.sent, t.received);
}
