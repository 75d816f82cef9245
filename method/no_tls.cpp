// TLS in the program without it (Linux videvu): a TLS run goes on in the program with TLS beside
// this one (tls.h says why), and the TLS start here only says why that did not happen.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmdline.h"
#include "fixed_text.h"
#include "link_transport.h"
#include "method_options.h"
#include "optfile.h"
#include "oslayer.h"
#include "tls.h"

namespace {

constexpr const char* TLS_PROGRAM = "videvu-tls";

std::string not_started = "the program with TLS was not started"; // why, for the TLS start

} // namespace

void hand_over_tls_run(int argc, char* argv[])
{
    fixed_text<PATH_MAX_CHARS> given;
    fixed_text<NAME_PART_MAX> name;
    // A TLS check goes on in the program with TLS as a run does.
    if (argc < 1 || !peek_options_file_name(argc, argv, given, name) ||
        !options_ask_tls(given.c_str(), name.c_str()))
        return;
    char own[1024], program[1024];
    if (os_program_file(own, sizeof own) < 0) {
        not_started = "the program's own file is not known";
        return;
    }
    copy_text(program, sizeof program, own);
    char* base = std::strrchr(program, '/');
    size_t used = base ? (size_t)(base + 1 - program) : 0;
    std::snprintf(program + used, sizeof program - used, "%s", TLS_PROGRAM);
    // argv[0] without a folder: this program's own file names the options file, so the
    // program with TLS is given it to read the same one.
    std::vector<char*> args(argv, argv + argc + 1);
    if (!std::strchr(argv[0], '/')) args[0] = own;
    os_exec_program(program, args.data());
    not_started = std::string(program) + ": " + std::strerror(errno);
}

int link_start_tls(gateway_link* link, const tls_settings&)
{
    return link_fail(link, LINKERR_TLS, 0, LINKSTEP_TLS_UNAVAILABLE, not_started.c_str());
}

int tls_describe(const gateway_link*, tls_facts&) { return -1; }
