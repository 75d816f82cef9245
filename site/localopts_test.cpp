/*
 * Checks key lookup in an open localopts file, reusing one stream for every key.
 */
#include "localopts.h"

#include <gtest/gtest.h>

#include <string>

#include "scratch.h"

namespace {

// Lines starting with '#' or '*' are skipped, and "x" assigns nothing. "Date Format" joins to
// dateformat and beats the later line, keeping only its first word.
TEST(LocalOptions, KeyLookup)
{
    std::string dir = scratch_dir("localopts_get");
    write_file(dir + "/opts", "# dateformat = 9\n"
                              "* dateformat = 8\n"
                              "x\n"
                              "Date Format = Ymd extra # comment\n"
                              "dateformat = 2\n"
                              "Owner=Mixed Case\n");
    std::FILE* f = std::fopen((dir + "/opts").c_str(), "r");
    ASSERT_TRUE(f);
    char value[64];
    struct {
        const char* key;
        int found;
        const char* value;
    } rows[] = {
        {"dateformat", 1, "Ymd"}, // words before "=" are joined; the first line wins
        {"DATEFORMAT", 1, "Ymd"},
        {"owner", 1, "Mixed"}, // case kept, first word only
        {"missing", 0, ""},
    };
    for (const auto& r : rows) {
        // One stream serves every row because the lookup rewinds it first.
        EXPECT_EQ(localopts_get(f, r.key, value, sizeof value), r.found) << r.key;
        EXPECT_STREQ(value, r.value) << r.key;
    }
    std::fclose(f);
}

} // namespace
