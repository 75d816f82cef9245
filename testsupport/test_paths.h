// The trees a test program was built from and into, compiled in so that a test program runs
// the same from ctest and by itself; VIDEVU_SOURCE_DIR and VIDEVU_BUILD_DIR override them.
#pragma once
#include <string>

std::string test_source_dir();
std::string test_build_dir();

// A variable's value, or the fallback when it is unset or empty.
std::string env_or(const char* name, const std::string& fallback);
