#include "oslayer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scratch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

constexpr const char* LETTERS = ":c:n:p:r:s:d:l:o:j:q:t:w:S:T:D:vVuU";

// Every os_getopt result of an argument vector as "letter[=value]" items, the error cases as
// ":x" and "?x" (x the error out-value), and the index where the options ended.
struct getopt_run {
    std::vector<std::string> seen;
    int index;
};

getopt_run run_getopt(std::vector<std::string> args)
{
    args.insert(args.begin(), "videvu");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    getopt_run r;
    const char* value = nullptr;
    int index = 1, pos = 0, bad = 0, c;
    while ((c = os_getopt((int)args.size(), argv.data(), LETTERS, &value, &index, &pos, &bad)) !=
           -1) {
        std::string item(1, (char)c);
        if (c == ':' || c == '?') {
            item.push_back((char)bad);
        } else if (value) {
            item.push_back('=');
            item.append(value);
        }
        r.seen.push_back(item);
    }
    r.index = index;
    return r;
}

TEST(OsGetopt, OptionsValuesAndErrors)
{
    struct row {
        std::vector<std::string> args;
        std::vector<std::string> seen;
        int index;
    } rows[] = {
        {{}, {}, 1},
        {{"JOB"}, {}, 1},
        {{"-t", "LJ", "-cA,B", "JOB", "-n", "x"}, {"t=LJ", "c=A,B"}, 4},
        {{"-uv", "-U", "JOB"}, {"u", "v", "U"}, 3},
        {{"-uTn", "JOB"}, {"u", "T=n"}, 2},      // a value-taking letter takes the rest
        {{"-t", "-n", "JOB"}, {"t=-n"}, 3},      // the next argument is the value, whatever it is
        {{"-t", "LJ", "-p"}, {"t=LJ", ":p"}, 4}, // value missing at the end
        {{"-x", "-t", "LJ", "JOB"}, {"?x", "t=LJ"}, 4},
        {{"-ux", "JOB"}, {"u", "?x"}, 2},
        {{"-:", "JOB"}, {"?:"}, 2},
        {{"-t", "LJ", "-", "JOB"}, {"t=LJ"}, 3},   // "-" alone is not an option
        {{"-t", "LJ", "--", "-JOB"}, {"t=LJ"}, 4}, // "--" ends the options and is skipped
    };
    for (const auto& r : rows) {
        getopt_run got = run_getopt(r.args);
        std::string line;
        for (auto& a : r.args) line += a + " ";
        EXPECT_EQ(got.seen, r.seen) << line;
        EXPECT_EQ(got.index, r.index) << line;
    }
}

TEST(SleepSeconds, ZeroAndNegativeReturnAtOnce)
{
    auto start = std::chrono::steady_clock::now();
    sleep_seconds(0);
    sleep_seconds(-5);
    sleep_seconds(-2147483647 - 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    start = std::chrono::steady_clock::now();
    sleep_seconds(1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST(Platform, SocketWaitWithNoTimeLeftReturnsAtOnce)
{
    int port = 0;
    os_socket_t listener = os_socket_listen_loopback(&port);
    ASSERT_NE(listener, OS_NO_SOCKET);
    os_address addr;
    ASSERT_TRUE(os_parse_address("127.0.0.1", &addr));
    os_socket_t s = os_socket_tcp();
    ASSERT_EQ(os_socket_connect(s, addr, port, 5), 0);
    os_socket_t peer = os_socket_accept(listener);
    ASSERT_NE(peer, OS_NO_SOCKET);
    // A byte that comes late ends a wait that took no time left for "forever": it would give 1.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        os_socket_send(peer, "x", 1);
    });
    for (int seconds : {0, -1, -2147483647 - 1})
        EXPECT_EQ(os_socket_wait_readable(s, seconds), 0) << seconds;
    late.join();
    EXPECT_EQ(os_socket_wait_readable(s, 5), 1);
    os_socket_close(peer);
    os_socket_close(s);
    os_socket_close(listener);
}

TEST(Platform, AddressesOfBothFamilies)
{
    struct {
        const char* text;
        int family; // 0: not an address
        const char* shown;
    } cases[] = {
        {"127.0.0.1", OS_IPV4, "127.0.0.1"},
        {"0.0.0.0", OS_IPV4, "0.0.0.0"},
        {"255.255.255.255", OS_IPV4, "255.255.255.255"},
        // Only the strict dotted form: the C library's parsers take these as other addresses.
        {"0177.0.0.1", 0, ""},
        {"0x7f.0.0.1", 0, ""},
        {"127.1", 0, ""},
        {"2130706433", 0, ""},
        {"127.0.0.1 x", 0, ""},
        {"127.0.0.1.", 0, ""},
        {"256.0.0.1", 0, ""},
        {"1.2.3.4.5", 0, ""},
        {"1.2..4", 0, ""},
        {"::1", OS_IPV6, "::1"},
        {"2001:DB8:0:0::7", OS_IPV6, "2001:db8::7"},
        {"::ffff:10.1.2.3", OS_IPV6, "::ffff:10.1.2.3"},
        {"[::1]", 0, ""}, // brackets are the link's to take off
        {"gateway", 0, ""},
        {"1:2:3:4:5:6:7:8:9", 0, ""},
        {"", 0, ""},
    };
    for (const auto& k : cases) {
        os_address a;
        EXPECT_EQ(os_parse_address(k.text, &a), k.family != 0) << k.text;
        if (!k.family) continue;
        EXPECT_EQ(a.family, k.family) << k.text;
        char text[OS_ADDRESS_TEXT_MAX];
        os_address_text(a, text, sizeof text);
        EXPECT_STREQ(text, k.shown);
    }
    // The resolver gives the loopback of a name from the hosts file, and a literal of either
    // family as itself.
    os_address found[8];
    int error = 0;
    ASSERT_GE(os_resolve("localhost", found, 8, &error), 1) << error;
    ASSERT_EQ(os_resolve("::1", found, 8, &error), 1) << error;
    EXPECT_EQ(found[0].family, OS_IPV6);
}

TEST(Platform, TokenDuplicateAndWindowsTest)
{
    uint32_t a = 0, b = 0;
    void* dup = reinterpret_cast<void*>(1);
    uint32_t code = 0;
#ifdef _WIN32
    EXPECT_NE(os_is_windows_nt(&a, &b), 0);
    // An invalid handle cannot be duplicated; the failure carries a code.
    EXPECT_EQ(os_duplicate_token(nullptr, &dup, &code, nullptr), 0);
    EXPECT_EQ(dup, nullptr);
    EXPECT_NE(code, 0u);
    // The process's own token gives a real duplicate.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &token));
    EXPECT_NE(os_duplicate_token(token, &dup, &code, nullptr), 0);
    EXPECT_EQ(code, 0u);
    ASSERT_NE(dup, nullptr);
    TOKEN_TYPE type = TokenPrimary;
    DWORD got = 0;
    EXPECT_TRUE(GetTokenInformation((HANDLE)dup, TokenType, &type, sizeof type, &got));
    EXPECT_EQ(type, TokenImpersonation);
    CloseHandle((HANDLE)dup);
    CloseHandle(token);
#else
    EXPECT_EQ(os_is_windows_nt(&a, &b), 0);
    EXPECT_EQ(os_duplicate_token(nullptr, &dup, &code, nullptr), 0);
    EXPECT_EQ(dup, nullptr);
    EXPECT_NE(code, 0u);
#endif
}

TEST(Platform, ProgramFile)
{
    char buf[1025];
    int n = os_program_file(buf, sizeof buf);
    ASSERT_GT(n, 0);
    std::string path(buf, (size_t)n);
    EXPECT_NE(path.find("oslayer_tests"), std::string::npos) << path;
    char tiny[4];
    EXPECT_EQ(os_program_file(tiny, sizeof tiny), -1);
}

TEST(Platform, LoadedAndReadFiles)
{
    namespace fs = std::filesystem;
    fs::path dir = scratch_dir("oslayer_load");
    auto write = [&](const char* name, const std::string& text) {
        std::string p = (dir / name).string();
        write_file(p, text);
        return p;
    };
    std::string full = write("full", std::string(5000, 'x') + "end");
    std::string empty = write("empty", "");

    uint64_t size = 0;
    os_file_t f = os_file_open(full.c_str(), &size);
    ASSERT_NE(f, OS_NO_FILE);
    EXPECT_EQ(size, 5003u);
    char part[4] = {};
    EXPECT_EQ(os_file_read_at(f, 4999, part, 4), 0);
    EXPECT_EQ(std::string(part, 4), "xend");
    EXPECT_EQ(os_file_read_at(f, 5000, part, 4), -1); // past the end
    os_file_close(f);
    f = os_file_open(empty.c_str(), &size);
    ASSERT_NE(f, OS_NO_FILE);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(os_file_read_at(f, 0, part, 0), 0);
    os_file_close(f);
    EXPECT_EQ(os_file_open(dir.string().c_str(), &size), OS_NO_FILE);
    EXPECT_EQ(os_file_open((dir / "missing").string().c_str(), &size), OS_NO_FILE);

    char buf[8];
    EXPECT_EQ(os_read_file_start(full.c_str(), buf, sizeof buf), 8);
    EXPECT_EQ(std::string(buf, 8), "xxxxxxxx");
    EXPECT_EQ(os_read_file_start(empty.c_str(), buf, sizeof buf), 0);
    EXPECT_EQ(os_read_file_start((dir / "missing").string().c_str(), buf, sizeof buf), -1);
    fs::remove_all(dir);
}

// Whatever stands in a file's place, every way of reading a file returns at once and takes it
// as missing: a FIFO without a writer (a blocking open would hang), a device that never ends,
// a directory, a file over the cap. A regular file at the cap is read whole.
TEST(Platform, OnlyRegularFilesWithinTheCapAreRead)
{
    namespace fs = std::filesystem;
    fs::path dir = scratch_dir("oslayer_regular");
    std::string at_cap = (dir / "at-cap").string(), over = (dir / "over").string();
    write_file(at_cap, std::string(OS_TEXT_FILE_MAX, 'x'));
    write_file(over, std::string(OS_TEXT_FILE_MAX + 1, 'x'));
    std::vector<std::string> refused = {dir.string()};
#ifndef _WIN32
    std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    refused.insert(refused.end(), {fifo, "/dev/zero"});
#else
    refused.push_back("NUL");
#endif
    char buf[8];
    uint64_t size = 0;
    std::string text;
    for (const std::string& path : refused) {
        const char* p = path.c_str();
        EXPECT_EQ(os_read_file_start(p, buf, sizeof buf), -1) << path;
        EXPECT_EQ(os_file_open(p, &size), OS_NO_FILE) << path;
        EXPECT_EQ(os_read_file(p, text), -1) << path;
    }
    EXPECT_EQ(os_read_file(over.c_str(), text), -1);
    ASSERT_EQ(os_read_file(at_cap.c_str(), text), 0);
    EXPECT_EQ(text.size(), OS_TEXT_FILE_MAX);
    // A file that grew after it was opened (its size then smaller) is read whole all the same,
    // up to the cap given.
    for (uint64_t then : {uint64_t(0), uint64_t(5000), OS_TEXT_FILE_MAX}) {
        for (uint64_t cap : {OS_TEXT_FILE_MAX, uint64_t(100)}) {
            os_file_t f = os_file_open(at_cap.c_str(), &size);
            ASSERT_NE(f, OS_NO_FILE);
            ASSERT_EQ(os_file_read_text(f, text, cap, then), 0);
            EXPECT_EQ(text, std::string(cap, 'x')) << then << " " << cap;
        }
    }
    fs::remove_all(dir);
}

} // namespace

// The trace is appended only to a file of the account's own that nothing else names: a new one,
// or the same one again; a second link to it (another name that could be read or changed
// elsewhere) or a folder is refused with the reason.
TEST(Platform, AppendOpensOnlyTheAccountsOwnSingleFile)
{
    namespace fs = std::filesystem;
    fs::path dir = scratch_dir("oslayer_append");
    std::string trace = (dir / "run.trace").string(), twin = (dir / "twin.trace").string();
    os_file_t f = OS_NO_FILE;
    char why[256] = "";
    for (const char* text : {"new ", "again"}) {
        ASSERT_EQ(os_append_open(trace.c_str(), &f, why, sizeof why), 0) << why;
        EXPECT_EQ(os_append_write(f, text, std::strlen(text)), 0);
        os_append_close(f);
    }
    std::string kept;
    ASSERT_EQ(os_read_file(trace.c_str(), kept), 0);
    EXPECT_EQ(kept, "new again");

    fs::create_hard_link(trace, twin);
    for (const std::string& name : {trace, twin}) {
        EXPECT_EQ(os_append_open(name.c_str(), &f, why, sizeof why), -1) << name;
        EXPECT_STREQ(why, "a file with more than one link") << name;
    }
    why[0] = '\0';
    EXPECT_EQ(os_append_open(dir.string().c_str(), &f, why, sizeof why), -1);
    EXPECT_STRNE(why, "");
    fs::remove_all(dir);
}
