// End-to-end harness: runs the installed method as a child process, natively or under wine,
// and collects its standard output, standard error and exit status.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gateway.h"
#include "scratch.h"
#include "text_lines.h"

struct run_result {
    int status = -1; // exit status as the shell sees it (0 to 255), -1 when killed
    std::string out; // standard output
    std::string err; // standard error
};

using env_list = std::vector<std::pair<std::string, std::string>>; // value "\x01" = unset

// The installation under test: VIDEVU_E2E_INSTALL, else the native installation that ctest's
// e2e_install makes. Under wine when VIDEVU_E2E_RUNNER=wine.
const std::string& e2e_install_dir();
bool e2e_under_wine();

// What starts a Windows program under wine: cmake/wine-run (the build tree's prefix; runs a
// program once more when wine did not start it).
const std::string& e2e_wine_runner();

// Path of the method inside the installation (methods/videvu or methods/videvu.exe).
std::string e2e_method_path();

// Runs a program of the installation (path relative to it, e.g. "methods/videvu.exe") with
// the arguments; env entries override or (value "\x01") remove variables. The child is killed
// after timeout_s seconds.
run_result run_installed(const std::string& relpath, const std::vector<std::string>& args,
                         const env_list& env = {}, int timeout_s = 60);

// Runs a command line as it is (the program found through this process's PATH), with the
// environment rules of run_installed.
run_result run_command(std::vector<std::string> argv, const env_list& env = {}, int timeout_s = 60);

// The method itself, its installation registered (registration.h) unless env names
// GRENDIX_COMPONENT_FILE.
run_result run_method(const std::vector<std::string>& args, const env_list& env = {},
                      int timeout_s = 60);

// run_method, with act called on another thread while the method runs, given the process that
// runs it (under wine the runner's; method_process finds the program's own).
run_result run_method_during(const std::vector<std::string>& args,
                             const std::function<void(int pid)>& act, const env_list& env = {},
                             int timeout_s = 60);

// The signal that stops the method under test: SIGTERM natively; under wine SIGINT, which wine
// hands to the program as a Ctrl+C event.
int e2e_stop_signal();

// The process of the method under test at or below pid (under wine the Windows program's, a
// child of the runner), waiting up to 30 s for it to start; -1 when none came.
int method_process(int pid);

// run_method, stopped with e2e_stop_signal once ready() holds (waited for up to 20 s) and
// after_ms more have passed.
run_result run_method_stopped(const std::vector<std::string>& args,
                              const std::function<bool()>& ready, int after_ms,
                              const env_list& env = {}, int timeout_s = 60);

// Skips the current test when the installation under test is missing (the Windows install
// in a Linux-only run), unless VIDEVU_REQUIRE_INSTALL is set, in which case it fails.
#define E2E_REQUIRE_INSTALL()                                                                      \
    do {                                                                                           \
        if (!e2e_install_present()) {                                                              \
            if (e2e_install_required()) FAIL() << "no installation at " << e2e_install_dir();      \
            GTEST_SKIP() << "no installation at " << e2e_install_dir();                            \
        }                                                                                          \
    } while (0)
bool e2e_install_present();
bool e2e_install_required();

// The job-manager lines after the version report that a run without a job id begins with.
std::vector<std::string> job_lines(const std::string& out);

// The gateway simulator for one run; port 0 takes a free one.
struct gateway {
    gw_server* gw = nullptr;
    gateway(const std::string& scenario, char terminator, int port = 0)
    {
        gw_config cfg;
        cfg.terminator = terminator;
        cfg.port = port;
        std::string error;
        EXPECT_EQ(gw_parse_scenario(scenario, &cfg.scenario, &error), 0) << error;
        gw = gw_start(cfg, &error);
        EXPECT_NE(gw, nullptr) << error;
    }
    ~gateway()
    {
        if (gw) gw_stop(gw);
    }
    std::vector<gw_request> requests() { return gw_requests(gw); }
};
