/*
 * Checks path resolution under install_dir, the directory found from the program's own file, and
 * the decimal reading of environment variables. The fixture sets a fixed directory for each
 * platform and puts back the previous one afterwards.
 */
#include "install_paths.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "env_guard.h"
#include "oslayer.h"

namespace {

#ifdef _WIN32
const char* const DIR = "C:\\kvx";
const std::string SEP = "\\";
#else
const char* const DIR = "/opt/kvx";
const std::string SEP = "/";
#endif

// The tests that run later (messages, catalogs) see the directory they had before.
struct InstallPath : testing::Test {
    // Initialised when the fixture is built, before SetUp replaces the directory, so TearDown can
    // put the earlier one back.
    std::string saved = install_dir();
    void SetUp() override { set_install_dir(DIR); }
    void TearDown() override { set_install_dir(saved.c_str()); }
};

// Trailing blanks and tabs are dropped in every row. An empty path becomes the directory plus a
// separator, and only the current platform's absolute forms stay as they are.
TEST_F(InstallPath, RelativeAndAbsolute)
{
    const std::string dir = DIR;
    struct row {
        std::string in;
        std::string out;
    } rows[] = {
        {"localopts", dir + SEP + "localopts"},
        {"catalog/C/qzb.cat \t ", dir + SEP + "catalog/C/qzb.cat"},
        {"", dir + SEP},
        {"/etc/kvx  ", "/etc/kvx"},
#ifdef _WIN32
        {"D:\\kvx\\localopts", "D:\\kvx\\localopts"},
        {"\\\\host\\share", "\\\\host\\share"},
        {"d:/x", "d:/x"},
        {"D:x", dir + SEP + "D:x"}, // a drive without a separator is relative
#else
        {"D:\\kvx", dir + SEP + "D:\\kvx"}, // no drive letters on POSIX
        {"\\kvx", dir + SEP + "\\kvx"},
#endif
    };
    for (const auto& r : rows) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s", r.in.c_str());
        EXPECT_EQ(install_path(buf, sizeof buf), (int)r.out.size()) << r.in;
        EXPECT_EQ(std::string(buf), r.out) << r.in;
    }
}

TEST_F(InstallPath, ResultThatDoesNotFitLeavesTheBuffer)
{
    // Room for the directory, a separator, "localopts" and the NUL. One byte less fails and leaves
    // even the trailing blanks in place, while the exact size returns a length one below it.
    const size_t need = std::strlen(DIR) + 1 + std::strlen("localopts") + 1;
    char buf[64] = "localopts  ";
    EXPECT_EQ(install_path(buf, need - 1), -1);
    EXPECT_STREQ(buf, "localopts  ");
    EXPECT_EQ(install_path(buf, need), (int)need - 1);

    // Already absolute, so nothing is prefixed, but with no byte left for the NUL it still counts
    // as too small.
    char full[4] = {'/', 'a', 'b', 'c'}; // no room for the NUL
    EXPECT_EQ(install_path(full, sizeof full), -1);
    EXPECT_EQ(std::memcmp(full, "/abc", 4), 0);
}

TEST_F(InstallPath, DirectoryIsTheProgramFileWithoutItsLastTwoComponents)
{
    char exe[INSTALL_DIR_SIZE];
    ASSERT_GT(os_program_file(exe, sizeof exe), 0);
    find_install_dir();
    std::string dir = install_dir(), file = exe;
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(file.compare(0, dir.size(), dir), 0);
    // With the program at <dir>/site/site_tests, the remainder holds exactly two separators and
    // begins with one.
    std::string rest = file.substr(dir.size()); // "/site/site_tests"
    int separators = 0;
    for (char c : rest) separators += c == '/' || c == os_path_separator();
    EXPECT_EQ(separators, 2) << rest;
    EXPECT_TRUE(rest[0] == '/' || rest[0] == os_path_separator());
}

TEST(GetenvNumber, SetAndUnset)
{
    short value = 77;
    int status = -1;
    env_guard number("VIDEVU_TEST_NUMBER", nullptr);
    getenv_number("VIDEVU_TEST_NUMBER", &value, &status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(value, 77);
    struct row {
        const char* text;
        short value;
    } rows[] = {{"42", 42}, {"-7x", -7}, {"abc", 0}, {"70000", 4464}};
    for (const auto& r : rows) {
        test_setenv("VIDEVU_TEST_NUMBER", r.text);
        getenv_number("VIDEVU_TEST_NUMBER", &value, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(value, r.value) << r.text;
    }
}

} // namespace
