// Which files a privileged process takes from the environment: owners and write bits of the
// file, the folders above it and the links on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "oslayer.h"
#include "scratch.h"

namespace {

constexpr uid_t OTHER = 65534; // an account of no one, as a user who planted the file

std::vector<std::string> reported;
void remember(const char* path, const char* why)
{
    reported.push_back(std::string(path) + ": " + why);
}

struct place {
    const char* name;
    mode_t dir_mode;
    uid_t dir_owner;
    mode_t file_mode;
    uid_t file_owner;
    const char* why; // "" when trusted
};

TEST(TrustedFile, OwnersAndWriteBitsOfTheFileAndItsFolders)
{
    if (!os_privileged()) GTEST_SKIP() << "the rule applies to root only; this account is not";
    const place places[] = {
        {"own", 0755, 0, 0644, 0, ""},
        {"other_owner", 0755, 0, 0644, OTHER, "is owned by user 65534"},
        {"group_writable", 0755, 0, 0664, 0, "is writable by group or others"},
        {"other_writable", 0755, 0, 0646, 0, "is writable by group or others"},
        {"open_folder", 0777, 0, 0644, 0, "is writable by group or others and not sticky"},
        {"sticky_folder", 01777, 0, 0644, 0, ""},
        {"folder_of_other", 0755, OTHER, 0644, 0, "is owned by user 65534"},
        {"group_folder", 0775, 0, 0644, 0, "and not sticky"},
    };
    std::string root = scratch_dir("trusted_file");
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    os_set_untrusted_report(remember);
    for (const place& p : places) {
        SCOPED_TRACE(p.name);
        std::string dir = root + "/" + p.name, file = dir + "/x.cat";
        ASSERT_EQ(write_file(file, "text"), 0);
        ASSERT_EQ(chmod(file.c_str(), p.file_mode), 0);
        ASSERT_EQ(chown(file.c_str(), p.file_owner, 0), 0);
        ASSERT_EQ(chmod(dir.c_str(), p.dir_mode), 0);
        ASSERT_EQ(chown(dir.c_str(), p.dir_owner, 0), 0);
        reported.clear();
        char why[256] = "stale";
        bool trusted = os_trusted_file(file.c_str(), why, sizeof why);
        EXPECT_EQ(trusted, !*p.why);
        EXPECT_NE(std::string(why).find(p.why), std::string::npos) << why;
        if (*p.why) {
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0], file + ": " + why);
        } else {
            EXPECT_TRUE(reported.empty());
            EXPECT_STREQ(why, "");
        }
    }
    // A folder's fault names the folder.
    char why[256];
    EXPECT_FALSE(os_trusted_file((root + "/open_folder/x.cat").c_str(), why, sizeof why));
    EXPECT_EQ(std::string(why).find("folder " + root + "/open_folder "), 0u) << why;
    // Absent: nothing to use and nothing to report, also where another account could write.
    reported.clear();
    for (const char* missing : {"/own/missing", "/open_folder/missing", "/folder_of_other/x/y"}) {
        EXPECT_FALSE(os_trusted_file((root + missing).c_str(), why, sizeof why)) << missing;
        EXPECT_STREQ(why, "") << missing;
    }
    EXPECT_TRUE(reported.empty());
    os_set_untrusted_report(nullptr);
}

TEST(TrustedFile, LinksAreCheckedOnTheWayAndWhatTheyNameToo)
{
    if (!os_privileged()) GTEST_SKIP() << "the rule applies to root only; this account is not";
    std::string d = scratch_dir("trusted_links");
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    ASSERT_EQ(write_file(d + "/good/x.cat", "text"), 0);
    ASSERT_EQ(write_file(d + "/bad/x.cat", "text"), 0);
    ASSERT_EQ(chmod((d + "/good").c_str(), 0755), 0);
    ASSERT_EQ(chmod((d + "/good/x.cat").c_str(), 0644), 0);
    ASSERT_EQ(chmod((d + "/bad").c_str(), 0777), 0);
    ASSERT_EQ(symlink("good/x.cat", (d + "/to_good").c_str()), 0);
    ASSERT_EQ(symlink("bad/x.cat", (d + "/to_bad").c_str()), 0);
    ASSERT_EQ(symlink(d.c_str(), (d + "/planted").c_str()), 0);
    ASSERT_EQ(lchown((d + "/planted").c_str(), OTHER, OTHER), 0);
    ASSERT_EQ(symlink("good", (d + "/dirlink").c_str()), 0);
    char why[256];
    EXPECT_TRUE(os_trusted_file((d + "/to_good").c_str(), why, sizeof why)) << why;
    EXPECT_TRUE(os_trusted_file((d + "/dirlink/../good/./x.cat").c_str(), why, sizeof why)) << why;
    EXPECT_FALSE(os_trusted_file((d + "/to_bad").c_str(), why, sizeof why));
    EXPECT_NE(std::string(why).find("folder " + d + "/bad "), std::string::npos) << why;
    // Another account's link could be turned to anything after the check.
    EXPECT_FALSE(os_trusted_file((d + "/planted/good/x.cat").c_str(), why, sizeof why));
    EXPECT_EQ(std::string(why), "link " + d + "/planted is owned by user 65534");
    // A name without a folder is in the working directory.
    std::filesystem::path old = std::filesystem::current_path();
    ASSERT_EQ(chdir((d + "/bad").c_str()), 0);
    EXPECT_FALSE(os_trusted_file("x.cat", why, sizeof why));
    ASSERT_EQ(chdir((d + "/good").c_str()), 0);
    EXPECT_TRUE(os_trusted_file("x.cat", why, sizeof why)) << why;
    std::filesystem::current_path(old);
}

} // namespace
