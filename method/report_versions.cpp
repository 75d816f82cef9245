// The version lines of the method and of the gateway.
#include "report_versions.h"

#include <cstdio>
#include <string>

#include "job_line.h"
#include "visible_text.h"

// Stays empty until method_init sets it, so any version line written before then shows an empty
// revision.
const char* revision_string = "";

std::string patch_revision_line(const char* revision)
{
    return std::string("Program patch revision: ") + revision;
}

void write_method_versions(const char* program_path)
{
    std::string line = std::string("KVX for UNIX ") + program_path + " (" + revision_string + ")";
    job_line_plain(line.c_str());
    line = patch_revision_line(revision_string);
    job_line_plain(line.c_str());
}

// The gateway line goes to standard error first and is flushed there. The job lines are then held
// and released together, so the method's two lines and the gateway's line reach the job manager as
// one block.
void report_versions(const method_options& mo)
{
    std::string gateway = patch_revision_line(mo.gateway_version.c_str());
    std::fprintf(stderr, "QZB GATEWAY: %s\n", visible_text(gateway.c_str()).c_str());
    std::fflush(stderr);
    job_lines_hold();
    write_method_versions(mo.program_path.c_str());
    job_line_plain(("QZB GATEWAY : " + gateway).c_str());
    job_lines_release();
}
