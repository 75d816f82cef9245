/*
 * Tests the reading of local options: a key looked up in an open options file, and the date format
 * read from the localopts file of the installation directory together with the number
 * msg_date_format gives for it. The second test points the installation directory at a scratch
 * directory and sets it back to "" at its end.
 */
#include "localopts.h"

#include <gtest/gtest.h>

#include <string>

#include "install_paths.h"
#include "msgtext.h"
#include "scratch.h"

namespace {

TEST(LocalOptions, KeyLookup)
{
    std::string dir = scratch_dir("localopts_get");
    // The lines starting with "#" or "*" and the line without "=" are passed over, so the first
    // match is "Date Format", whose words join to dateformat.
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
        EXPECT_EQ(localopts_get(f, r.key, value, sizeof value), r.found) << r.key;
        EXPECT_STREQ(value, r.value) << r.key;
    }
    std::fclose(f);
}

TEST(LocalOptions, DateFormatNumber)
{
    std::string dir = scratch_dir("localopts_install");
    set_install_dir(dir.c_str());
    char value[32];
    EXPECT_EQ(localopts_dateformat(value, sizeof value), -1); // no file
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(msg_date_format(), 1);
    struct {
        const char* file;
        const char* value;
        int number;
    } rows[] = {
        {"dateformat = 2\n", "2", 2},
        {"DateFormat=2b\n", "2b", 2},
        {"dateformat = ymd\n", "ymd", 0},
        {"dateformat = 3\n", "3", 3},
        {"# nothing here\n", "1", 1},
        {"dateformat =\n", "1", 1}, // an empty value keeps the default
        {"dateformat = 99999999999\n", "99999999999", 32767},
    };
    // Each row rewrites the file; the text is kept whole, the number is its leading digits ("2b"
    // gives 2, "ymd" 0), capped at 32767.
    for (const auto& r : rows) {
        write_file(dir + "/localopts", r.file);
        EXPECT_EQ(localopts_dateformat(value, sizeof value), 0) << r.file;
        EXPECT_STREQ(value, r.value) << r.file;
        EXPECT_EQ(msg_date_format(), r.number) << r.file;
    }
    set_install_dir("");
}

} // namespace
