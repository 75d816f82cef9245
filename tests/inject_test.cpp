// Failure injection at the platform seam (oslayer/inject.h): a whole enciphered "LJ" run is
// repeated with the Nth call of each platform service failing, N = 1, 2, 3, ... until a run
// sees no injected failure. Every run must end by itself without a sanitizer report; a run
// whose failure struck before the job's final answer never exits 0; a failed options file,
// catalog or code-set table takes its fallback and the run ends as the clean one does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "harness.h"
#include "inject.h"
#include "registration.h"

namespace {

// The run: the launch's answer is the job's final one, so that a failure of the options file
// (whose fallback polls every two minutes) costs no waiting.
const char* const SCENARIO = "cj 2000 -- DONE\n";
const char* const FAST_OPTIONS = "CheckInterval = 0\nEncryption = YES\nBlockTime = 0.05\n";

// The installation's own options file, the fallback, made fast for the test and put back.
struct fast_fallback {
    std::string path = e2e_install_dir() + "/methods/videvu.opts";
    std::string saved = path + ".saved";
    fast_fallback()
    {
        std::filesystem::rename(path, saved);
        write_file(path, FAST_OPTIONS);
    }
    ~fast_fallback() { std::filesystem::rename(saved, path); }
};

// A failure in one of these files has a documented fallback: the run goes on as before.
bool has_fallback(const std::string& what)
{
    auto ends = [&](const std::string& tail) {
        return what.size() >= tail.size() &&
               what.compare(what.size() - tail.size(), tail.size(), tail) == 0;
    };
    return ends("videvu.opts") || ends("localopts") || ends(".cat") ||
           what.find("/codeset/") != std::string::npos;
}

TEST(FailureInjection, EveryCallOfEveryServiceFailsOnce)
{
    E2E_REQUIRE_INSTALL();
    if (!std::getenv("VIDEVU_E2E_INJECT")) GTEST_SKIP() << "the method under test injects nothing";
    fast_fallback fallback;
    std::string opts = e2e_install_dir() + "/methods/INJ_videvu.opts";
    write_file(opts, FAST_OPTIONS);
    // A code set with a table, so that the run loads one.
    env_list env = with_registration(
        {{"NLXDIR", e2e_install_dir()}, {"KVX_NLXDIR", "\x01"}, {"NLX_CODESET", "ISO-8859-1"}});
    env.emplace_back("VIDEVU_INJECT", "");
    int points = 0;
    std::string counts;
    for (int s = 0; s < OS_SERVICE_COUNT; ++s) {
        int before = points;
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 500) << "no end to the calls of " << OS_SERVICE_NAMES[s];
            std::string inject = std::string(OS_SERVICE_NAMES[s]) + ":" + std::to_string(n);
            env.back().second = inject;
            gateway gw(SCENARIO, '\n');
            run_result r =
                run_method({"-t", "LJ", "-n", "127.0.0.1", "-p", std::to_string(gw_port(gw.gw)),
                            "-c", "INJ", "-s", "WS1", "-j", "PAYROLL,42", "-d", "0,7", "PAYJOB"},
                           env, 60);
            std::string context = inject + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
            EXPECT_NE(r.status, -1) << "killed after a minute: " << context;
            for (const char* report : {"Sanitizer", "runtime error:"})
                EXPECT_EQ(r.err.find(report), std::string::npos) << context;
            bool final_answer = r.out.find("\n%JS DONE") != std::string::npos;
            size_t at = r.err.find("videvu-inject: ");
            if (at == std::string::npos) { // past the run's last call: the clean run
                EXPECT_EQ(r.status, 0) << context;
                EXPECT_TRUE(final_answer) << context;
                break;
            }
            if (std::getenv("VIDEVU_INJECT_SHOW"))
                std::printf("%s: exit %d%s\n", inject.c_str(), r.status,
                            final_answer ? " after the final answer" : "");
            ++points;
            if (!final_answer) {
                EXPECT_NE(r.status, 0) << context;
            }
            size_t b = r.err.find('[', at), e = r.err.find(']', at);
            std::string what = r.err.substr(b + 1, e - b - 1);
            if (has_fallback(what)) {
                EXPECT_EQ(r.status, 0) << context;
                EXPECT_TRUE(final_answer) << context;
            }
        }
        counts += " " + std::string(OS_SERVICE_NAMES[s]) + " " + std::to_string(points - before);
    }
    std::remove(opts.c_str());
    std::printf("%d distinct failure points reached:%s\n", points, counts.c_str());
    EXPECT_GT(points, OS_SERVICE_COUNT);
}

} // namespace
