/*
 * Runs the installed method, or any command line, as a child process with an edited environment,
 * and gathers its standard output, standard error and exit status under a deadline. run_method
 * adds the registration and calls run_installed, which puts the wine runner first when wine is in
 * use, and that calls run_command, which forks, execs and drains both pipes. run_method_during
 * sets the file-scope while_running hook for one run so that run_command hands the child's pid to
 * the caller's action on a thread. run_method_stopped builds on this and signals the program that
 * method_process finds.
 */
#include "harness.h"
#include "registration.h"
#include "test_paths.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
// While set, run_command calls it on a thread of its own with the child's process id.
const std::function<void(int)>* while_running;
} // namespace

const std::string& e2e_install_dir()
{
    // A function-local static: the variable is read on the first call only, so later changes to
    // VIDEVU_E2E_INSTALL in this process are not seen.
    static std::string dir = env_or("VIDEVU_E2E_INSTALL", E2E_NATIVE_INSTALL);
    return dir;
}

bool e2e_under_wine() { return env_or("VIDEVU_E2E_RUNNER", "") == "wine"; }

const std::string& e2e_wine_runner()
{
    static std::string path = test_source_dir() + "/cmake/wine-run";
    return path;
}

namespace {
const char* method_relpath() { return e2e_under_wine() ? "methods/videvu.exe" : "methods/videvu"; }
} // namespace

std::string e2e_method_path() { return e2e_install_dir() + "/" + method_relpath(); }

bool e2e_install_present() { return std::filesystem::exists(e2e_method_path()); }
bool e2e_install_required() { return !env_or("VIDEVU_REQUIRE_INSTALL", "").empty(); }

run_result run_installed(const std::string& relpath, const std::vector<std::string>& args,
                         const env_list& env, int timeout_s)
{
    std::vector<std::string> argv_s;
    if (e2e_under_wine()) argv_s.push_back(e2e_wine_runner());
    argv_s.push_back(e2e_install_dir() + "/" + relpath);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    return run_command(argv_s, env, timeout_s);
}

run_result run_command(std::vector<std::string> argv_s, const env_list& env, int timeout_s)
{
    std::vector<std::string> env_s;
    // An inherited variable is dropped when env names its key, which is the text before the first
    // '='. For example, PATH=/bin with {"PATH", "\x01"} leaves the child with no PATH at all.
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        std::string key = kv.substr(0, kv.find('='));
        bool overridden = false;
        for (auto& [k, v] : env)
            if (k == key) overridden = true;
        if (!overridden) env_s.push_back(kv);
    }
    // Entries set to "\x01" only remove a variable. The other entries are appended after the
    // inherited ones.
    for (auto& [k, v] : env)
        if (v != "\x01") env_s.push_back(k + "=" + v);

    // These pointers point into argv_s and env_s, which are not changed again, so the pointers
    // stay valid through execvpe.
    std::vector<char*> argv_p, env_p;
    for (auto& s : argv_s) argv_p.push_back(s.data());
    argv_p.push_back(nullptr);
    for (auto& s : env_s) env_p.push_back(s.data());
    env_p.push_back(nullptr);

    // Close-on-exec: the child keeps only the copies on 1 and 2, and a child started meanwhile
    // by another thread keeps none, so end of file comes when this child ends.
    int outp[2], errp[2];
    // A failed pipe or fork returns a default run_result: status -1 and no output, the same as a
    // killed run.
    if (pipe2(outp, O_CLOEXEC) != 0) return {};
    if (pipe2(errp, O_CLOEXEC) != 0) {
        close(outp[0]);
        close(outp[1]);
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // its own group, so that a timeout also ends what it started
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        execvpe(argv_p[0], argv_p.data(), env_p.data());
        // This line is reached only when exec failed. _exit leaves the stdio buffers copied by
        // fork unflushed.
        _exit(127);
    }
    if (pid < 0) {
        for (int fd : {outp[0], outp[1], errp[0], errp[1]}) close(fd);
        return {};
    }
    // The parent closes its write ends, so read returns 0 once the child and its own children have
    // closed theirs.
    close(outp[1]);
    close(errp[1]);
    std::thread actor;
    if (while_running) actor = std::thread(*while_running, (int)pid);

    run_result r;
    struct pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_fds = 2;
    time_t deadline = time(nullptr) + timeout_s;
    bool killed = false;
    while (open_fds > 0) {
        // The time left is worked out again on each pass, in whole seconds from time(). With
        // timeout_s 20 and 19 s gone, poll waits at most 1000 ms.
        int left = (int)(deadline - time(nullptr));
        if (left <= 0) {
            // The negative pid signals the process group that the child set up with setpgid, so
            // anything it started, such as wine's processes, is killed too.
            kill(-pid, SIGKILL);
            killed = true;
            break;
        }
        int n = poll(fds, 2, left * 1000);
        if (n < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            // End of file, or an error, closes that pipe. The loop ends when both pipes are
            // closed.
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                sinks[i]->append(buf, (size_t)got);
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int st = 0;
    waitpid(pid, &st, 0);
    if (actor.joinable()) actor.join();
    // A kill or an end by signal gives -1. Otherwise the exit code is reported as 0 to 255.
    r.status = killed ? -1 : WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

run_result run_method(const std::vector<std::string>& args, const env_list& env, int timeout_s)
{
    // The installation under test is registered unless the test says otherwise.
    return run_installed(method_relpath(), args, with_registration(env), timeout_s);
}

run_result run_method_during(const std::vector<std::string>& args,
                             const std::function<void(int pid)>& act, const env_list& env,
                             int timeout_s)
{
    while_running = &act;
    run_result r = run_method(args, env, timeout_s);
    while_running = nullptr;
    return r;
}

namespace {
// The parent of a process, from /proc; -1 when it is gone.
int parent_of(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return -1;
    size_t end = line.rfind(')'); // the name may hold blanks and parentheses
    if (end == std::string::npos) return -1;
    char state;
    int ppid = -1;
    // After the last ')' come the state field and then the parent's pid. For "7 (a) b) S 99 ...",
    // this gives 'S' and 99.
    std::sscanf(line.c_str() + end + 1, " %c %d", &state, &ppid);
    return ppid;
}

// Whether the process is the Windows program itself: wine shows it with the program as its
// first argument (the runner and wine's loader name it later).
bool runs_method(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline");
    std::string first;
    std::getline(f, first, '\0');
    const std::string name = "videvu.exe";
    return first.size() >= name.size() &&
           first.compare(first.size() - name.size(), name.size(), name) == 0;
}
} // namespace

int e2e_stop_signal() { return e2e_under_wine() ? SIGINT : SIGTERM; }

int method_process(int pid)
{
    if (!e2e_under_wine()) return pid;
    // This makes 300 tries of 100 ms, about 30 s. On each try, every process that runs videvu.exe
    // is checked for pid among its ancestors. The walk stops at 1 or when parent_of returns -1.
    for (int tries = 0; tries < 300; ++tries) {
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            int p = std::atoi(e.path().filename().c_str());
            if (p <= 0 || !runs_method(p)) continue;
            for (int up = p; up > 1; up = parent_of(up))
                if (up == pid) return p;
        }
        usleep(100000);
    }
    return -1;
}

run_result run_method_stopped(const std::vector<std::string>& args,
                              const std::function<bool()>& ready, int after_ms, const env_list& env,
                              int timeout_s)
{
    return run_method_during(
        args,
        [&](int pid) {
            int target = method_process(pid);
            // ready is checked every 50 ms, up to 400 times (20 s). The signal follows even when
            // ready never held.
            for (int i = 0; i < 400 && !ready(); ++i) usleep(50000);
            usleep((useconds_t)after_ms * 1000);
            // When no program was found, target is -1 and no signal is sent. The run then ends by
            // itself or at its timeout.
            if (target > 0) kill(target, e2e_stop_signal());
        },
        env, timeout_s);
}

std::vector<std::string> job_lines(const std::string& out)
{
    std::vector<std::string> lines = lines_of(out);
    // Lines after the first version-report line are returned. When there is no such line, all
    // lines are returned.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("QZB GATEWAY : Program patch revision:", 0) == 0)
            return {lines.begin() + i + 1, lines.end()};
    }
    return lines;
}
