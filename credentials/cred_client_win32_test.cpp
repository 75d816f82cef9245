// The credential client against credsvc, our test credential service, installed with
// "sc create" and started from this process, so that it lives as long as the tests.
// Paths that end the process run in a child: this program again, with one disabled test.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "cred_client.h"
#include "message.h"

#ifndef CREDSVC_PATH
#define CREDSVC_PATH ""
#endif

namespace {
constexpr int FAST_WAIT_MS = 1500; // the service's time on the reply pipe in fault cases
constexpr const char* CHILD_TEST = "CredentialChild.DISABLED_Run";

bool under_wine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The build gives the service's path as the build host sees it; wine shows "/" as drive Z.
std::string credsvc_path()
{
    std::string p = CREDSVC_PATH;
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string temp_file(const std::string& name)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + name;
}

std::string read_text(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs a command line with its output into `out_path` (or nowhere); returns its exit status.
DWORD run(const std::string& cmdline, const std::string& out_path = "NUL")
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi = {};
    std::string line = cmdline;
    BOOL ok =
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(out);
    if (!ok) return (DWORD)-1;
    DWORD status = (DWORD)-1;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &status);
    else
        TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return status;
}

struct child_run {
    DWORD status;
    std::string out; // standard output and error, lines joined by blanks
};

// This program again, running only the child test with `what` as its task.
child_run run_child(const std::string& what)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    SetEnvironmentVariableA("VIDEVU_CRED_CHILD", what.c_str());
    std::string out_path = temp_file("credchild_" + std::to_string(GetCurrentProcessId()));
    DWORD status = run(std::string("\"") + self + "\" --gtest_also_run_disabled_tests " +
                           "--gtest_brief=1 --gtest_filter=" + CHILD_TEST,
                       out_path);
    SetEnvironmentVariableA("VIDEVU_CRED_CHILD", nullptr);
    std::string out = read_text(out_path);
    DeleteFileA(out_path.c_str());
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return {status, out};
}

std::string msg_id(int number)
{
    char id[16];
    std::snprintf(id, sizeof id, "EQK1120%04d", number);
    return id;
}

bool thread_has_token()
{
    HANDLE t = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &t)) return false;
    CloseHandle(t);
    return true;
}

// A made-up account of this run.
std::string test_account(const std::string& suffix)
{
    return "vt" + std::to_string(GetCurrentProcessId()) + "_" + suffix;
}

// A running or merely installed credsvc for one account.
struct test_service {
    std::string account, log;
    credential_peer peer;

    test_service(const std::string& acct, const char* mode, bool start = true)
        : account(acct), log(temp_file("credsvc_" + acct + ".log"))
    {
        credential_peer_init(peer, account.c_str(), find_install_owner());
        DeleteFileA(log.c_str());
        std::string bin = "\\\"" + credsvc_path() + "\\\" --account " + account + " --mode " +
                          mode + " --log \\\"" + log + "\\\"";
        EXPECT_EQ(run("sc create " + name() + " binPath= \"" + bin + "\""), 0u);
        if (start) {
            EXPECT_EQ(run("sc start " + name()), 0u);
            uint32_t code = 0;
            for (int i = 0; i < 100 && service_state(name().c_str(), &code) != 0; ++i) Sleep(100);
            EXPECT_EQ(service_state(name().c_str(), &code), 0) << name() << " does not run";
        }
    }
    ~test_service()
    {
        run("sc stop " + name());
        run("sc delete " + name());
        DeleteFileA(log.c_str());
    }
    std::string name() const { return peer.service.c_str(); }
    std::string events() const { return read_text(log); }
    // The log once it shows `text` (the service writes it after acting), or as it is after
    // five seconds.
    std::string events_with(const char* text) const
    {
        std::string e = events();
        for (int i = 0; i < 50 && e.find(text) == std::string::npos; ++i) {
            Sleep(100);
            e = events();
        }
        return e;
    }
};

// The reply pipe that the service was asked to use, from its log.
std::string requested_pipe(const std::string& events)
{
    std::smatch m;
    if (!std::regex_search(events, m, std::regex("request (\\\\\\S+)"))) return "";
    return m[1];
}

bool pipe_exists(const std::string& name)
{
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND;
}

PSID local_system()
{
    static PSID sid = nullptr;
    if (!sid) ConvertStringSidToSidA("S-1-5-18", &sid);
    return sid;
}
} // namespace

// The child's part: runs one path that may end the process and says how it returned.
TEST(CredentialChild, DISABLED_Run)
{
    const char* what = std::getenv("VIDEVU_CRED_CHILD");
    if (!what) GTEST_SKIP() << "runs only as a child of the credential tests";
    char task[32] = "", account[128] = "", owner[16] = "", instances[8] = "";
    int wait_ms = CRED_WAIT_MS;
    std::sscanf(what, "%31s %127s %15s %d %7s", task, account, owner, &wait_ms, instances);
    int result = -99;
    if (std::strcmp(task, "start-up") == 0) {
        result = adopt_install_owner();
    } else if (std::strcmp(task, "prepare") == 0) {
        result = prepare_process_token();
    } else {
        credential_peer peer;
        bool system = std::strcmp(owner, "system") == 0;
        credential_peer_init(peer, account, system ? local_system() : find_install_owner());
        peer.wait_ms = wait_ms;
        if (std::strcmp(task, "squat") == 0) {
            // Someone holds the reply pipe's name for the next few seconds.
            for (int t = 0; t < 5; ++t) {
                char name[MAX_PATH];
                std::snprintf(name, sizeof name, "\\\\.\\pipe\\credentials_tests.exe_%d_%d_pipe",
                              (int)std::time(nullptr) + t, (int)GetCurrentProcessId());
                DWORD max = std::strcmp(instances, "1") == 0 ? 1 : PIPE_UNLIMITED_INSTANCES;
                CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, max, 512, 512, 0,
                                 nullptr);
            }
        }
        result = adopt_owner_token(peer);
    }
    std::printf("child result %d thread-token %s\n", result, thread_has_token() ? "held" : "none");
    std::fflush(stdout);
}

TEST(Credential, OwnerOfTheProgramFileIsTheProcessUser)
{
    // Under wine every file belongs to the one user, and the program's drive is "NTFS".
    const void* owner = find_install_owner();
    const void* user = find_process_user();
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(EqualSid((PSID)owner, (PSID)user));
    // The owner's service is named after the logged-on account, "domain_user".
    credential_peer peer;
    credential_error err;
    ASSERT_EQ(credential_peer_for_owner(peer, err), 0);
    char domain[256] = "", name[256] = "";
    GetEnvironmentVariableA("USERDOMAIN", domain, sizeof domain);
    GetEnvironmentVariableA("USERNAME", name, sizeof name);
    EXPECT_STREQ(peer.service.c_str(), (std::string("CREDHOST_") + domain + "_" + name).c_str());
}

TEST(Credential, StartUpAsTheOwnerLeavesTheServiceAlone)
{
    // The owner's own service runs; a start-up that is already the owner must not ask it.
    credential_peer own;
    credential_error err;
    ASSERT_EQ(credential_peer_for_owner(own, err), 0);
    test_service svc(own.account.c_str(), "serve");
    child_run r = run_child("start-up");
    EXPECT_EQ(r.status, 0u) << r.out;
    EXPECT_NE(r.out.find("child result 0 thread-token none"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("EQK1120"), std::string::npos) << r.out;
    // Nobody opened the service's pipe.
    EXPECT_EQ(svc.events().find("request"), std::string::npos) << svc.events();
}

TEST(Credential, ServiceNotInstalledOpensNoPipeAndWritesNothing)
{
    credential_peer peer;
    std::string account = test_account("missing");
    credential_peer_init(peer, account.c_str(), find_install_owner());
    // A listener where the service's pipe would be: nobody may connect to it.
    HANDLE listener = CreateNamedPipeA(peer.pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_MESSAGE, 1, 512, 512, 0, nullptr);
    ASSERT_NE(listener, INVALID_HANDLE_VALUE);
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ConnectNamedPipe(listener, &ov);

    credential_error err;
    EXPECT_EQ(get_owner_token(peer, 1, CRED_TOKEN_ACCESS, err), 1);
    EXPECT_EQ(err.number, 0);
    EXPECT_EQ(held_owner_token(), nullptr);
    child_run r = run_child("adopt " + account + " self");
    EXPECT_EQ(r.status, 0u) << r.out;
    EXPECT_NE(r.out.find("child result 1 thread-token none"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("EQK"), std::string::npos) << r.out;

    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), (DWORD)WAIT_TIMEOUT) << "the pipe was opened";
    CancelIo(listener);
    CloseHandle(ov.hEvent);
    CloseHandle(listener);
}

TEST(Credential, InstalledButStoppedServiceEndsTheRun)
{
    test_service svc(test_account("stopped"), "serve", false);
    credential_error err;
    EXPECT_EQ(get_owner_token(svc.peer, 1, CRED_TOKEN_ACCESS, err), -1);
    EXPECT_EQ(err.number, CREDMSG_NOT_RUNNING);
    EXPECT_EQ(err.flags, MSG_FATAL);
    EXPECT_EQ(err.catalog, CRED_CATALOG);
    // The file of the failed step, from the top of the tree: no build path in the message.
    EXPECT_STREQ(err.source.c_str(), "./credentials/cred_client_pipe_win32.cpp");
    EXPECT_GT(err.line, 0);

    child_run r = run_child("adopt " + svc.account + " self");
    EXPECT_EQ(r.status, 1u) << r.out;
    EXPECT_NE(r.out.find(msg_id(CREDMSG_NOT_RUNNING)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("./credentials/cred_client_pipe_win32.cpp"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("child result"), std::string::npos) << r.out;
}

// Each way a running service can answer, through the exchange in this process (the error
// record) and through the adoption in a child (what is written, how the run ends).
struct service_case {
    const char* mode;
    const char* owner;  // who may answer: "self" (the owner) or "system" (someone else)
    int number;         // the failure of the exchange (0: none)
    uint32_t code;      // its system code
    unsigned flags;     // its message flags
    DWORD status;       // the child's exit status
    const char* event;  // what the service's log must show
    const char* absent; // what it must not show
    bool wine_only;     // the outcome holds where wine lacks a call or a check
};

void PrintTo(const service_case& c, std::ostream* os)
{
    *os << c.mode << "/" << c.owner << " -> message " << c.number << ", code " << c.code;
}

class CredentialService : public ::testing::TestWithParam<service_case> {};

TEST_P(CredentialService, Exchange)
{
    const service_case& c = GetParam();
    if (c.wine_only && !under_wine()) GTEST_SKIP() << "outcome of wine";
    test_service svc(test_account(std::string(c.mode) + "_" + c.owner), c.mode);
    credential_peer peer = svc.peer;
    if (std::strcmp(c.owner, "system") == 0) peer.owner_sid = local_system();
    peer.wait_ms = FAST_WAIT_MS;

    credential_error err;
    int result = get_owner_token(peer, 1, CRED_TOKEN_ACCESS, err);
    EXPECT_EQ(result, c.number ? -1 : 0);
    EXPECT_EQ(err.number, c.number);
    EXPECT_EQ(err.code, c.code);
    EXPECT_EQ(err.flags, c.flags);
    EXPECT_FALSE(thread_has_token()) << "the thread still runs under the client's token";
    EXPECT_EQ(held_owner_token(), nullptr);
    EXPECT_EQ(held_owner_token_copy(), nullptr);

    // The reply pipe was named from this program, the time and the process id, and is gone.
    std::string events = svc.events_with(c.event);
    std::string reply = requested_pipe(events);
    EXPECT_TRUE(std::regex_match(
        reply, std::regex("\\\\\\\\\\.\\\\pipe\\\\credentials_tests\\.exe_[0-9]+_" +
                          std::to_string(GetCurrentProcessId()) + "_pipe")))
        << events;
    EXPECT_FALSE(pipe_exists(reply)) << reply;
    EXPECT_NE(events.find(c.event), std::string::npos) << events;
    if (c.absent) {
        EXPECT_EQ(events.find(c.absent), std::string::npos) << events;
    }

    child_run r =
        run_child("adopt " + svc.account + " " + c.owner + " " + std::to_string(FAST_WAIT_MS));
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(msg_id(c.number)), std::string::npos) << r.out;
    if (c.status == 0) {
        EXPECT_NE(r.out.find("child result -1 thread-token none"), std::string::npos) << r.out;
    }
}

// Under wine every process runs as the same user, and SetTokenInformation cannot set a
// token's owner (error 1): the exchange gets the owner's token but fails on its owner.
INSTANTIATE_TEST_SUITE_P(
    UnderWine, CredentialService,
    ::testing::Values(
        service_case{"serve", "self", CREDMSG_TOKEN_OWNER, ERROR_INVALID_FUNCTION, MSG_FATAL, 1,
                     "got OK 3", nullptr, true},
        service_case{"keep-open", "self", CREDMSG_PIPE_NOT_CLOSED, 0, 0, 0, "kept open", nullptr,
                     false},
        // Without a word on the pipe, the wait for its end runs out: the same as above.
        service_case{"hold", "self", CREDMSG_PIPE_NOT_CLOSED, WAIT_TIMEOUT, 0, 0, "kept open",
                     nullptr, false},
        service_case{"no-connect", "self", CREDMSG_CONNECT, WAIT_TIMEOUT, MSG_FATAL, 1,
                     "not connecting", "connected", false},
        service_case{"silent", "self", CREDMSG_PIPE_READ, WAIT_TIMEOUT, MSG_FATAL, 1,
                     "answering nothing", nullptr, false},
        // The pipe's access list would keep another account out; wine does not check it, so
        // the client's user is checked after impersonating it, before "OK".
        service_case{"serve", "system", CREDMSG_IMPERSONATE, ERROR_ACCESS_DENIED, MSG_FATAL, 1,
                     "answered", "got OK", true}),
    [](const ::testing::TestParamInfo<service_case>& info) {
        std::string n = std::string(info.param.mode) + "_" + info.param.owner;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

TEST(Credential, ReplyPipeNameHeldByAnotherEndsTheRun)
{
    // Instances held under the reply pipe's coming names, allowing one or any number of them.
    test_service svc(test_account("squat"), "serve");
    for (const char* instances : {"1", "any"}) {
        child_run r = run_child("squat " + svc.account + " self " + std::to_string(FAST_WAIT_MS) +
                                " " + instances);
        EXPECT_EQ(r.status, 1u) << instances << ": " << r.out;
        EXPECT_NE(r.out.find(msg_id(CREDMSG_REPLY_CREATE)), std::string::npos) << r.out;
    }
    // The service never heard of a reply pipe.
    EXPECT_EQ(requested_pipe(svc.events()), "") << svc.events();
}

TEST(Credential, PreparingTheProcessTokenStopsAtItsOwnerUnderWine)
{
    if (!under_wine()) GTEST_SKIP() << "wine only";
    child_run r = run_child("prepare");
    EXPECT_EQ(r.status, 1u) << r.out;
    EXPECT_NE(r.out.find(msg_id(CREDMSG_TOKEN_OWNER)), std::string::npos) << r.out;
}
