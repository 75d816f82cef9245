// The version report after the handshake: the method's and the gateway's revisions.
#include <cstdio>

#include "identity.h"
#include "job_line.h"

void report_versions(const method_options& mo)
{
    fprintf(stderr, "QZB GATEWAY: Program patch revision: %s\n", mo.gateway_version.c_str());
    fflush(stderr);
    char line[1200];
    snprintf(line, sizeof line, "KVX for UNIX %s (%s)\n", mo.program_path.c_str(), revision_string);
    job_line_plain(line);
    snprintf(line, sizeof line, "Program patch revision: %s\n", revision_string);
    job_line_plain(line);
    snprintf(line, sizeof line, "QZB GATEWAY : Program patch revision: %s\n",
             mo.gateway_version.c_str());
    job_line_plain(line);
}
