#include "environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "test_paths.h"

namespace {

// The guide's table of variables names exactly the ones a run keeps (a test build also keeps
// the variable of its injected failures).
TEST(MethodEnvironment, TheGuidesTableIsTheList)
{
    std::ifstream text(test_source_dir() + "/docs/videvu.md", std::ios::binary);
    ASSERT_TRUE(text);
    std::set<std::string> guide;
    bool in_table = false;
    const std::regex name("`([A-Z_]+)`");
    for (std::string line; std::getline(text, line);) {
        if (line == "| variable | read for |") in_table = true;
        if (!in_table) continue;
        if (line.empty()) break;
        std::string first = line.substr(0, line.find(" | ", 2));
        for (std::sregex_iterator m(first.begin(), first.end(), name), end; m != end; ++m)
            guide.insert((*m)[1]);
    }
    std::set<std::string> kept;
    for (size_t i = 0; i < METHOD_ENVIRONMENT_COUNT; ++i)
        if (std::string(METHOD_ENVIRONMENT[i].name) != "VIDEVU_INJECT")
            kept.insert(METHOD_ENVIRONMENT[i].name);
    EXPECT_EQ(guide, kept);
}

} // namespace
