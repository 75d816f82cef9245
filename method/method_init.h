// The start of the run: the command line, its checks, the identity banner and the settings from
// the options file.
#pragma once
#include <cstdint>

#include "method_options.h"

// Steps of the run up to the settings from the options file; 0, or -1 when the command line is
// rejected.
int method_init(int argc, char* argv[], method_options& mo, uint32_t kind);

// The same start for --check (parse_check_line): no job argument needed; the identity banner
// and the settings as a run without a job id has them.
int check_init(int argc, char* argv[], method_options& mo);
