// The identity step: for now the version request of the first argument.
#include "identity.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The first argument asks for the version when, 1 to 15 characters long and upper-cased, it
// reads "VERSION" or "-V".
bool version_asked(int argc, char* const argv[])
{
    if (argc < 2 || !argv[1]) return false;
    size_t len = std::strlen(argv[1]);
    if (len < 1 || len > 15) return false;
    char upper[16];
    for (size_t i = 0; i <= len; ++i) upper[i] = (char)std::toupper((unsigned char)argv[1][i]);
    return std::strcmp(upper, "VERSION") == 0 || std::strcmp(upper, "-V") == 0;
}

} // namespace

void program_identity_step(const char*, const char*, uint32_t, int argc, char* const argv[])
{
    bool asked = version_asked(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    if (asked) std::exit(0);
}
