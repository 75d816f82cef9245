// Which options file a run started through a link, or with exec -a, reads: as root, one in
// another account's folder is not read (one warning) and the real program's is; one in root's
// own folder is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "registration.h"

namespace {

namespace fs = std::filesystem;

TEST(OptionsLinkE2E, PrivilegedRunReadsOptionsBesideALinkOnlyWhenItTrustsThem)
{
    E2E_REQUIRE_INSTALL();
    if (e2e_under_wine()) GTEST_SKIP() << "links, exec -a and owners are POSIX cases";
    if (geteuid() != 0) GTEST_SKIP() << "the rule applies to root only; this account is not";
    std::string real = e2e_install_dir() + "/methods/videvu";
    std::string folder = scratch_dir("options-link");
    // Read, this value is warned about (EQK91000028): the sign that the file was read.
    write_file(folder + "/videvu.opts", "KeepAlive = MAYBE\n");
    ASSERT_EQ(symlink(real.c_str(), (folder + "/videvu").c_str()), 0);
    const std::vector<std::string> job = {"-t", "LJ",  "-n",    "127.0.0.1", "-p",
                                          "1",  "-s",  "WS1",   "-j",        "PAYROLL,42",
                                          "-d", "0,7", "PAYJOB"};
    struct launcher {
        const char* what;
        std::vector<std::string> argv;
    } launchers[] = {
        {"link", {folder + "/videvu"}},
        {"exec -a", {"bash", "-c", "exec -a \"$0\" \"$@\"", folder + "/videvu", real}},
    };
    for (uid_t owner : {(uid_t)65534, (uid_t)0}) {
        ASSERT_EQ(chown(folder.c_str(), owner, owner), 0);
        for (const launcher& l : launchers) {
            SCOPED_TRACE(std::string(l.what) + (owner ? ", another account's folder" : ", root's"));
            std::vector<std::string> argv = l.argv;
            argv.insert(argv.end(), job.begin(), job.end());
            run_result r = run_command(argv, with_registration(), 30);
            bool read = r.err.find("EQK91000028") != std::string::npos;
            bool refused = r.err.find("EQK91000043") != std::string::npos &&
                           r.err.find(folder + "/videvu.opts") != std::string::npos;
            EXPECT_EQ(read, owner == 0) << r.err;
            EXPECT_EQ(refused, owner != 0) << r.err;
            EXPECT_EQ(r.status, 2) << r.out << r.err; // nothing listens on port 1
        }
    }
}

} // namespace
