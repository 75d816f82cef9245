// Whether a privileged process may use a file that the environment or the working directory
// named: every step of the path, links followed one by one, must be out of other accounts' reach.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "oslayer.h"
#include "trusted_file.h"

namespace {

constexpr int LINKS_MAX = 40; // as the kernel's own limit on links followed

// Root, the running account and the owner of the program, who could replace the program itself.
bool trusted_owner(uid_t uid)
{
    static const uid_t program_owner = [] {
        struct stat st;
        return stat("/proc/self/exe", &st) == 0 ? st.st_uid : (uid_t)0;
    }();
    return uid == 0 || uid == geteuid() || uid == program_owner;
}

// The reason an entry on the way makes the file untrusted, into why; false when there is none.
// A folder's sticky bit keeps other accounts from replacing what they do not own in it.
bool untrusted(const struct stat& st, const std::string& at, bool file, char* why, size_t size)
{
    const char* kind = file ? "" : S_ISLNK(st.st_mode) ? "link " : "folder ";
    const char* where = file ? "" : at.empty() ? "/" : at.c_str();
    const char* sep = file ? "" : " ";
    // What is no regular file is never read (open_regular): its own fallback applies.
    if (file && !S_ISREG(st.st_mode)) return false;
    if (!trusted_owner(st.st_uid)) {
        std::snprintf(why, size, "%s%s%sis owned by user %u", kind, where, sep,
                      (unsigned)st.st_uid);
        return true;
    }
    bool others = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (S_ISLNK(st.st_mode) || !others || (!file && (st.st_mode & S_ISVTX))) return false;
    std::snprintf(why, size, "%s%s%sis writable by group or others%s", kind, where, sep,
                  file ? "" : " and not sticky");
    return true;
}

} // namespace

int judge_file(const char* path, char* why, size_t why_size)
{
    struct stat st;
    if (stat(path, &st) != 0) return 0; // absent: nothing to use, nor to warn about
    std::string rest = path;
    if (rest[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return 0;
        rest = std::string(cwd) + "/" + rest;
    }
    std::string at; // the folder reached so far, links resolved; "" is the root
    if (lstat("/", &st) != 0) return 0;
    bool bad = untrusted(st, at, false, why, why_size);
    int links = 0;
    for (size_t pos = 0; !bad;) {
        pos = rest.find_first_not_of('/', pos);
        if (pos == std::string::npos) break;
        size_t end = rest.find('/', pos);
        if (end == std::string::npos) end = rest.size();
        std::string name = rest.substr(pos, end - pos);
        pos = end;
        bool last = rest.find_first_not_of('/', pos) == std::string::npos;
        if (name == ".") continue;
        if (name == "..") {
            at.erase(at.empty() ? 0 : at.rfind('/'));
            continue;
        }
        std::string next = at + "/" + name;
        if (lstat(next.c_str(), &st) != 0) return 0; // absent: nothing to use
        bad = untrusted(st, next, last && !S_ISLNK(st.st_mode), why, why_size);
        if (bad || !S_ISLNK(st.st_mode)) {
            at = next;
            continue;
        }
        char target[4096];
        ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
        if (n <= 0 || ++links > LINKS_MAX) return 0;
        rest = std::string(target, (size_t)n) + "/" + rest.substr(pos);
        pos = 0;
        if (target[0] == '/') at.clear();
    }
    return bad ? -1 : 1;
}
