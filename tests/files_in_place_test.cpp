// What stands in place of a file the method reads: a FIFO or a device is taken as missing, at
// once, with the file's usual fallback; it never blocks the run nor floods it. A per-name
// options file passed over is said (EQK91000036), as for one that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gateway.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;

// One GS run that launches and ends at once.
run_result run_gs(const env_list& env)
{
    gateway gw("cj 2000 -- DONE", '\n');
    if (!gw.gw) return {};
    return run_method({"-t", "GS", "-n", "127.0.0.1", "-p", std::to_string(gw_port(gw.gw)), "-c",
                       "PLACED", "-s", "WS1", "-j", "PAYROLL,42", "-d", "0,7", "PAYJOB"},
                      env, 20);
}

TEST(FilesInPlaceE2E, FifoOrDeviceInAFilesPlaceIsTakenAsMissing)
{
    E2E_REQUIRE_INSTALL();
    if (e2e_under_wine()) GTEST_SKIP() << "FIFOs and devices are POSIX cases";
    std::string dir = scratch_dir("files-in-place");
    fs::create_directories(dir + "/codeset");
    std::string install = e2e_install_dir();
    struct row {
        std::string what;
        std::string path; // where the FIFO or the device goes
        env_list env;
        std::string warning = {}; // the one line the run adds on standard error
    } rows[] = {
        {"options file",
         install + "/methods/PLACED_videvu.opts",
         {},
         "EQK91000036W Cannot read the options file " + install +
             "/methods/PLACED_videvu.opts: not a regular file; the program's own options file "
             "is read instead.\n"},
        {"local options", install + "/localopts", {}},
        {"catalog through NLSPATH", dir + "/qzb.cat", {{"NLSPATH", dir + "/%N.cat"}}},
        {"code-set table",
         dir + "/codeset/PLACEDSET",
         {{"KVX_NLXDIR", dir}, {"NLX_CODESET", "PLACEDSET"}}},
        {"aliases", dir + "/codeset/aliases", {{"KVX_NLXDIR", dir}}},
        {"component database",
         dir + "/components",
         {{"GRENDIX_COMPONENT_FILE", dir + "/components"}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The installation's own file steps aside while its place is taken.
        std::string kept = r.path + ".kept";
        bool had = fs::exists(r.path);
        if (had) fs::rename(r.path, kept);
        run_result absent = run_gs(r.env);
        EXPECT_EQ(absent.status, 0) << absent.out << absent.err;
        for (bool fifo : {true, false}) {
            if (fifo)
                ASSERT_EQ(mkfifo(r.path.c_str(), 0600), 0);
            else
                ASSERT_EQ(symlink("/dev/zero", r.path.c_str()), 0);
            run_result placed = run_gs(r.env);
            fs::remove(r.path);
            EXPECT_EQ(placed.status, absent.status) << (fifo ? "FIFO" : "/dev/zero");
            EXPECT_EQ(placed.out, absent.out) << (fifo ? "FIFO" : "/dev/zero");
            std::string err = placed.err;
            size_t at = r.warning.empty() ? std::string::npos : err.find(r.warning);
            if (!r.warning.empty()) {
                EXPECT_NE(at, std::string::npos) << err;
                if (at != std::string::npos) err.erase(at, r.warning.size());
            }
            EXPECT_EQ(err, absent.err) << (fifo ? "FIFO" : "/dev/zero");
        }
        if (had) fs::rename(kept, r.path);
    }
}

} // namespace
