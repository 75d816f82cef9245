// The method looks host names up only through the services built into the C library: an
// nsswitch.conf that names another service, with a module planted where LD_LIBRARY_PATH points,
// loads nothing into it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// A name-service module that leaves a mark when it is loaded.
const char* PLANTED_MODULE = R"(#include <stdio.h>
#include <stdlib.h>
__attribute__((constructor)) static void mark(void)
{
    FILE* f = fopen(getenv("PLANTED_MARK"), "w");
    if (f) fclose(f);
}
)";

TEST(NameServicesE2E, NoModuleIsLoadedWhateverNsswitchNames)
{
    E2E_REQUIRE_INSTALL();
    if (e2e_under_wine()) GTEST_SKIP() << "name-service modules are a glibc matter";
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    if (std::system("command -v cc >/dev/null && command -v unshare >/dev/null") != 0)
        GTEST_SKIP() << "needs cc and unshare";
    std::string dir = scratch_dir("name-services");
    write_file(dir + "/planted.c", PLANTED_MODULE);
    ASSERT_EQ(
        std::system(
            ("cc -shared -fPIC -o " + dir + "/libnss_planted.so.2 " + dir + "/planted.c").c_str()),
        0);
    write_file(dir + "/nsswitch.conf", "hosts: planted missing files dns\n");
    std::string mark = dir + "/loaded";

    // The planted module is loaded by a program that follows nsswitch.conf (getent), so the
    // setting is sound; then the method, given the same, must not load it.
    auto in_namespace = [&](const std::string& command) {
        std::string script = "mount --bind " + dir + "/nsswitch.conf /etc/nsswitch.conf && " +
                             "exec env LD_LIBRARY_PATH=" + dir + " PLANTED_MARK=" + mark + " " +
                             command;
        return run_command({"unshare", "-m", "sh", "-c", script}, {}, 30);
    };
    run_result shown = in_namespace("getent hosts localhost");
    if (!fs::exists(mark)) GTEST_SKIP() << "getent loaded no planted module here: " << shown.err;
    fs::remove(mark);

    run_result r = in_namespace(e2e_method_path() + " -t CF -n localhost -p 1 -c X SYS1.DATA");
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("EQK91000001"), std::string::npos) << r.out; // refused, not unresolved
    EXPECT_FALSE(fs::exists(mark)) << "the method loaded the planted module";
}

} // namespace
