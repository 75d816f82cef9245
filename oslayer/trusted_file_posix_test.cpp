// Which files a privileged process takes from the environment: owners and write bits of the
// file, the folders above it and the links on the way.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "oslayer.h"
#include "scratch.h"

namespace {

constexpr uid_t OTHER = 65534; // an account of no one, as a user who planted the file

// The verdict on a file; the file opened is closed at once.
os_trust judge(const std::string& path, char* why, size_t size)
{
    os_file_t f;
    uint64_t bytes;
    os_trust t = os_open_trusted(path.c_str(), &f, &bytes, why, size);
    EXPECT_EQ(f != OS_NO_FILE, t == OS_TRUSTED) << path;
    if (f != OS_NO_FILE) os_file_close(f);
    return t;
}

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
        EXPECT_EQ(judge(file, why, sizeof why), *p.why ? OS_REFUSED : OS_TRUSTED);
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
    EXPECT_EQ(judge(root + "/open_folder/x.cat", why, sizeof why), OS_REFUSED);
    EXPECT_EQ(std::string(why).find("folder " + root + "/open_folder "), 0u) << why;
    // Absent: nothing to use and nothing to report, also where another account could write.
    reported.clear();
    for (const char* missing : {"/own/missing", "/open_folder/missing", "/folder_of_other/x/y"}) {
        EXPECT_EQ(judge(root + missing, why, sizeof why), OS_ABSENT) << missing;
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
    EXPECT_EQ(judge(d + "/to_good", why, sizeof why), OS_TRUSTED) << why;
    EXPECT_EQ(judge(d + "/dirlink/../good/./x.cat", why, sizeof why), OS_TRUSTED) << why;
    EXPECT_EQ(judge(d + "/good/x.cat/", why, sizeof why), OS_ABSENT); // as open says: no folder
    EXPECT_EQ(judge(d + "/to_bad", why, sizeof why), OS_REFUSED);
    EXPECT_NE(std::string(why).find("folder " + d + "/bad "), std::string::npos) << why;
    // Another account's link could be turned to anything after the check.
    EXPECT_EQ(judge(d + "/planted/good/x.cat", why, sizeof why), OS_REFUSED);
    EXPECT_EQ(std::string(why), "link " + d + "/planted is owned by user 65534");
    // A name without a folder is in the working directory.
    std::filesystem::path old = std::filesystem::current_path();
    ASSERT_EQ(chdir((d + "/bad").c_str()), 0);
    EXPECT_EQ(judge("x.cat", why, sizeof why), OS_REFUSED);
    EXPECT_EQ(std::string(why), "folder . is writable by group or others and not sticky");
    ASSERT_EQ(chdir((d + "/good").c_str()), 0);
    EXPECT_EQ(judge("x.cat", why, sizeof why), OS_TRUSTED) << why;
    EXPECT_EQ(judge("../good/x.cat", why, sizeof why), OS_TRUSTED) << why;
    std::filesystem::current_path(old);
}

// What cannot be judged is refused: a working directory too deep for its name (relative names
// are judged through ".." all the same), too many links, a link of /proc to a deleted file.
TEST(TrustedFile, WhatCannotBeJudgedIsRefused)
{
    if (!os_privileged()) GTEST_SKIP() << "the rule applies to root only; this account is not";
    std::string d = scratch_dir("trusted_unjudged");
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    std::filesystem::path old = std::filesystem::current_path();
    ASSERT_EQ(chdir(d.c_str()), 0);
    // More than 4096 bytes of names: getcwd fails there.
    const std::string name(200, 'd');
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE(mkdir(name.c_str(), 0755) == 0 && chdir(name.c_str()) == 0);
    char cwd[4096];
    ASSERT_EQ(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(write_file("own", "x"), 0);
    ASSERT_EQ(write_file("comp", "x"), 0);
    ASSERT_EQ(chown("comp", OTHER, OTHER), 0);
    char why[256];
    EXPECT_EQ(judge("own", why, sizeof why), OS_TRUSTED) << why;
    EXPECT_EQ(judge("comp", why, sizeof why), OS_REFUSED);
    EXPECT_STREQ(why, "is owned by user 65534");
    // A folder of another account far above.
    ASSERT_EQ(chown((d + "/" + name).c_str(), OTHER, OTHER), 0);
    EXPECT_EQ(judge("own", why, sizeof why), OS_REFUSED);
    EXPECT_EQ(std::string(why).find("folder ../../"), 0u) << why;
    EXPECT_NE(std::string(why).find("is owned by user 65534"), std::string::npos) << why;
    ASSERT_EQ(chown((d + "/" + name).c_str(), 0, 0), 0);
    // Deeper than a walk goes.
    for (int i = 0; i < 260; ++i) ASSERT_TRUE(mkdir("e", 0755) == 0 && chdir("e") == 0);
    ASSERT_EQ(write_file("own", "x"), 0);
    EXPECT_EQ(judge("own", why, sizeof why), OS_REFUSED);
    EXPECT_STREQ(why, "the working directory lies too deep to be judged");
    std::filesystem::current_path(old);

    // Links: one beyond the kernel's own limit.
    ASSERT_EQ(write_file(d + "/x.cat", "x"), 0);
    ASSERT_EQ(symlink("x.cat", (d + "/l0").c_str()), 0);
    for (int i = 1; i <= 40; ++i)
        ASSERT_EQ(
            symlink(("l" + std::to_string(i - 1)).c_str(), (d + "/l" + std::to_string(i)).c_str()),
            0);
    EXPECT_EQ(judge(d + "/l39", why, sizeof why), OS_TRUSTED) << why;
    EXPECT_EQ(judge(d + "/l40", why, sizeof why), OS_REFUSED);
    EXPECT_NE(std::string(why).find("one link too many"), std::string::npos) << why;

    // /proc/self/fd of a deleted file, its own or another account's; of a file still there too.
    for (uid_t owner : {(uid_t)0, OTHER}) {
        std::string gone = d + "/gone";
        ASSERT_EQ(write_file(gone, "x"), 0);
        ASSERT_EQ(chown(gone.c_str(), owner, owner), 0);
        int fd = open(gone.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string via = "/proc/self/fd/" + std::to_string(fd);
        EXPECT_EQ(judge(via, why, sizeof why), OS_REFUSED) << owner;
        unlink(gone.c_str());
        EXPECT_EQ(judge(via, why, sizeof why), OS_REFUSED) << owner;
        EXPECT_NE(std::string(why).find("/proc"), std::string::npos) << why;
        close(fd);
    }
}

// Another account renames its file, or its folder that holds a file of root's, in and out of a
// folder that the judgement trusts (sticky, as /tmp) while the name is judged: whatever it
// manages, what it planted is never handed back.
TEST(TrustedFile, ARenameRaceNeverGetsThrough)
{
    if (!os_privileged()) GTEST_SKIP() << "the rule applies to root only; this account is not";
    std::string d = scratch_dir("trusted_race");
    ASSERT_EQ(chmod(d.c_str(), 01777), 0);
    ASSERT_EQ(write_file(d + "/dir.away/comp", "planted"), 0); // root's file, another's folder
    ASSERT_EQ(chown((d + "/dir.away").c_str(), OTHER, OTHER), 0);
    ASSERT_EQ(write_file(d + "/comp.away", "planted"), 0);
    ASSERT_EQ(chown((d + "/comp.away").c_str(), OTHER, OTHER), 0);
    const struct {
        const char *in, *away, *judged;
    } races[] = {{"/comp", "/comp.away", "/comp"}, {"/dir", "/dir.away", "/dir/comp"}};
    for (const auto& r : races) {
        SCOPED_TRACE(r.judged);
        std::string in = d + r.in, out = d + r.away;
        std::atomic<bool> stop{false};
        std::thread other([&] {
            while (!stop) {
                std::rename(out.c_str(), in.c_str());
                std::rename(in.c_str(), out.c_str());
            }
        });
        int trusted = 0, refused = 0, runs = 0;
        for (; runs < 200000 && refused < 500; ++runs) {
            char why[256];
            os_trust t = judge(d + r.judged, why, sizeof why);
            trusted += t == OS_TRUSTED;
            refused += t == OS_REFUSED;
        }
        stop = true;
        other.join();
        EXPECT_EQ(trusted, 0);
        EXPECT_GT(refused, 0) << "the race never met the planted name";
        std::printf("rename race on %s: %d of %d judgements met it, every one refused\n", r.judged,
                    refused, runs);
    }
}

} // namespace
