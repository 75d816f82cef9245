#include "test_paths.h"

#include <cstdlib>

namespace {
std::string env_or(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}
} // namespace

std::string test_source_dir() { return env_or("VIDEVU_SOURCE_DIR", TESTSUPPORT_SOURCE_DIR); }
std::string test_build_dir() { return env_or("VIDEVU_BUILD_DIR", TESTSUPPORT_BUILD_DIR); }
