/*
 * Reads environment overrides, treating an empty value like an unset one, for the compiled-in
 * source and build folders.
 */
#include "test_paths.h"

#include <cstdlib>

std::string env_or(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::string test_source_dir() { return env_or("VIDEVU_SOURCE_DIR", TESTSUPPORT_SOURCE_DIR); }
std::string test_build_dir() { return env_or("VIDEVU_BUILD_DIR", TESTSUPPORT_BUILD_DIR); }
