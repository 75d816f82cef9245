// The version lines of the method and of the gateway.
#pragma once
#include <string>

#include "method_options.h"

// The method's revision, "$Revision: 1.22.1.2.1.4 $": set when the run starts (method_init).
extern const char* revision_string;

// "Program patch revision: " and the revision.
std::string patch_revision_line(const char* revision);

// The method's two version lines for the job manager: "KVX for UNIX <program> (<revision>)"
// and "Program patch revision: <revision>".
void write_method_versions(const char* program_path);

// After the handshake without a job id: the gateway's revision on standard error, then the
// method's lines and the gateway's revision for the job manager.
void report_versions(const method_options& mo);
