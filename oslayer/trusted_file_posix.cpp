// Opening a file that the environment or the working directory named, for a privileged process.
// Every folder on the way is judged by its name, from "/" down (or from the working directory,
// whose folders up to "/" are judged first, from "." up through ".."), before any name inside it
// is used: a folder that only trusted accounts may change (or a sticky one, where others cannot
// replace what they do not own) keeps the names in it as they were judged, so the path opened at
// the end goes through the very folders judged. Links are read one by one, judged and followed;
// the file itself is opened without following a link at its end and judged by its descriptor.
// One look per folder: the walk costs a system call for each folder, however deep, but none for
// the folders that lead to the running program (leads_to_program).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "oslayer.h"
#include "trusted_file.h"

namespace {

constexpr int LINKS_MAX = 40;       // as the kernel's own limit on links followed
constexpr int DEPTH_MAX = 256;      // folders above the working directory, and steps of one walk
constexpr long PROC_MAGIC = 0x9fa0; // /proc, whose links name open files, not paths

// The owner of the program, who could replace the program itself: looked at only when a file
// or folder belongs to neither root nor the running account.
uid_t program_owner()
{
    static const uid_t owner = [] {
        struct stat st;
        return stat("/proc/self/exe", &st) == 0 ? st.st_uid : (uid_t)0;
    }();
    return owner;
}

// The folder that holds the running program, as the system names it: from "/", without a link,
// "." or ".." in it. "" when it cannot be read.
const std::string& program_folder()
{
    static const std::string folder = [] {
        const char* path = os_program_path();
        const char* cut = path[0] == '/' ? std::strrchr(path, '/') : nullptr;
        return cut ? std::string(path, cut == path ? 1 : (size_t)(cut - path)) : std::string();
    }();
    return folder;
}

// Whether a folder of a walk from "/" leads to the running program (or is its folder): whoever
// could change such a folder could replace the program itself, and the installation's own files
// are read through it unjudged, so it counts as judged and is not looked at. Only a walk's name
// that is the start of the program's own (which has no "." or "..") can match.
bool leads_to_program(const std::string& path)
{
    const std::string& own = program_folder();
    if (own.empty() || path.empty() || own.compare(0, path.size(), path) != 0) return false;
    return path == "/" || own.size() == path.size() || own[path.size()] == '/';
}

bool trusted_owner(uid_t uid)
{
    return uid == 0 || uid == os_account_uid() || uid == program_owner();
}

// One walk: the folder reached, named as the kernel takes it from the working directory ("/..."
// from the root, "." or "./a" or "../.." from the working directory); the name in the reasons.
struct walk {
    std::string path;
    char* why;
    size_t size;
    os_trust refuse(const std::string& what, const char* fault)
    {
        std::snprintf(why, size, "%s%s%s", what.c_str(), what.empty() ? "" : " ", fault);
        return OS_REFUSED;
    }
};

// The name of an entry of the walk's folder.
std::string child(const walk& w, const std::string& name)
{
    return w.path + (w.path.back() == '/' ? "" : "/") + name;
}

const char* owner_fault(uid_t uid, char* text, size_t size)
{
    if (trusted_owner(uid)) return nullptr;
    std::snprintf(text, size, "is owned by user %u", (unsigned)uid);
    return text;
}

// The folder path, as lstat saw it. A folder's sticky bit keeps other accounts from replacing
// what they do not own in it.
os_trust judge_folder(walk& w, const std::string& path, const struct stat& st)
{
    char owner[48];
    w.path = path;
    if (const char* fault = owner_fault(st.st_uid, owner, sizeof owner))
        return w.refuse("folder " + path, fault);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        return w.refuse("folder " + path, "is writable by group or others and not sticky");
    return OS_TRUSTED;
}

// The working directory and every folder above it, up to "/" (the folder that is its own
// parent), through "..": no name of the working directory is needed, however deep it lies.
// The walk goes on from the working directory.
os_trust judge_working_dir(walk& w)
{
    struct stat below, st;
    std::string name = ".";
    if (lstat(name.c_str(), &below) != 0)
        return w.refuse("", "the working directory cannot be looked at");
    os_trust t = judge_folder(w, name, below);
    for (int depth = 1; t == OS_TRUSTED; ++depth) {
        if (depth > DEPTH_MAX)
            return w.refuse("the working directory", "lies too deep to be judged");
        name = depth == 1 ? ".." : name + "/..";
        if (lstat(name.c_str(), &st) != 0) return w.refuse("folder " + name, "cannot be looked at");
        t = judge_folder(w, name, st);
        if (st.st_dev == below.st_dev && st.st_ino == below.st_ino) break;
        below = st;
    }
    w.path = ".";
    return t;
}

// Follows the link path (st: what lstat saw of it): judged as its folder is, never one of
// /proc's, at most LINKS_MAX on one walk. Its target goes before the rest of the path.
os_trust follow_link(walk& w, const std::string& path, const struct stat& st, std::string& rest,
                     int& links)
{
    char owner[48];
    std::string named = "link " + path;
    if (const char* fault = owner_fault(st.st_uid, owner, sizeof owner))
        return w.refuse(named, fault);
    struct statfs fs;
    if (statfs(w.path.c_str(), &fs) != 0 || fs.f_type == PROC_MAGIC)
        return w.refuse(named, "is in /proc, whose links cannot be judged");
    if (++links > LINKS_MAX) return w.refuse(named, "is one link too many on the way");
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || n == (ssize_t)sizeof target) return w.refuse(named, "cannot be read");
    rest = std::string(target, (size_t)n) + "/" + rest;
    return OS_TRUSTED;
}

// Splits the first name off rest, with the slashes after it; "" when none is left. Only the path
// itself and a link's target can start rest with "/".
std::string next_name(std::string& rest)
{
    size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) {
        rest.clear();
        return "";
    }
    size_t end = rest.find('/', start);
    std::string name = rest.substr(start, end == std::string::npos ? end : end - start);
    size_t more = end == std::string::npos ? end : rest.find_first_not_of('/', end);
    rest = more == std::string::npos ? "" : rest.substr(more);
    return name;
}

os_trust judge_root(walk& w)
{
    struct stat st;
    if (leads_to_program("/")) {
        w.path = "/";
        return OS_TRUSTED;
    }
    if (lstat("/", &st) != 0) return w.refuse("", "/ cannot be looked at");
    return judge_folder(w, "/", st);
}

// The file named by path, judged by its descriptor (st: what fstat said of it).
os_trust judge_file(walk& w, int fd, struct stat* st)
{
    char owner[48];
    const char* fault = nullptr;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_size < 0) {
        close(fd); // what is no regular file is never read: its own fallback applies
        errno = EINVAL;
        return OS_ABSENT;
    }
    if (!(fault = owner_fault(st->st_uid, owner, sizeof owner))) {
        if (st->st_mode & (S_IWGRP | S_IWOTH))
            fault = "is writable by group or others";
        else if (st->st_nlink == 0)
            fault = "has been deleted";
    }
    if (!fault) return OS_TRUSTED;
    close(fd);
    return w.refuse("", fault);
}

// The walk to the file named by path, which it opens into *file; with want_folder, to the
// folder named by path, whose O_PATH descriptor it hands back.
os_trust walk_open(const char* path, int* file, struct stat* st, char* why, size_t why_size,
                   bool want_folder = false)
{
    walk w{"", why, why_size};
    std::string rest = path;
    os_trust t = rest[0] == '/' ? OS_TRUSTED : judge_working_dir(w); // "/": the first step
    int links = 0;
    for (int steps = 0; t == OS_TRUSTED; ++steps) {
        if (steps > DEPTH_MAX * 4) return w.refuse("", "lies too deep to be judged");
        bool from_root = !rest.empty() && rest[0] == '/';
        std::string name = next_name(rest);
        if (from_root && (t = judge_root(w)) != OS_TRUSTED) return t;
        if (name.empty() || name == ".") {
            if (!rest.empty()) continue;
            if (!want_folder) return OS_ABSENT; // a folder where the file should be
            *file = open(w.path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            return *file >= 0 && fstat(*file, st) == 0 ? OS_TRUSTED : OS_ABSENT;
        }
        std::string next = child(w, name);
        struct stat seen;
        if (!rest.empty() || name == ".." || want_folder) {
            if (rest.empty()) rest = "."; // the folder itself comes next
            if (leads_to_program(next)) {
                w.path = next;
                continue;
            }
            if (lstat(next.c_str(), &seen) != 0) return OS_ABSENT;
            if (S_ISDIR(seen.st_mode))
                t = judge_folder(w, next, seen);
            else if (S_ISLNK(seen.st_mode))
                t = follow_link(w, next, seen, rest, links);
            else
                return OS_ABSENT; // neither a folder nor a link: no way on
            continue;
        }
        // The file itself: never through a link at its end.
        int fd = open(next.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            t = judge_file(w, fd, st);
            if (t == OS_TRUSTED) *file = fd;
            return t;
        }
        int error = errno;
        if (lstat(next.c_str(), &seen) != 0) return OS_ABSENT;
        if (!S_ISLNK(seen.st_mode)) {
            errno = S_ISREG(seen.st_mode) ? error : EINVAL; // a socket, say: no regular file
            return OS_ABSENT;
        }
        t = follow_link(w, next, seen, rest, links);
    }
    return t;
}

} // namespace

// The walk first: on the common path (a trusted file) nothing else is looked at. What is not
// there is absent, and nothing is said of the folders on the way: a refusal stands only for a
// name that is there.
os_trust judge_open(const char* path, os_file_t* file, uint64_t* size, char* why, size_t why_size)
{
    struct stat st;
    int fd = -1;
    size_t n = std::strlen(path);
    if (n > 0 && path[n - 1] == '/') {
        errno = ENOTDIR; // a folder is named, as open says of a file named so
        return OS_ABSENT;
    }
    os_trust t = walk_open(path, &fd, &st, why, why_size);
    if (t == OS_REFUSED) {
        if (lstat(path, &st) != 0) {
            t = OS_ABSENT;
        } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            errno = EINVAL; // there, but no regular file: never read
            t = OS_ABSENT;
        }
    }
    if (t == OS_ABSENT) why[0] = '\0';
    if (t != OS_TRUSTED) return t;
    *file = fd;
    *size = (uint64_t)st.st_size;
    return OS_TRUSTED;
}

int os_append_open_in(const char* folder, const char* name,
                      bool (*ours)(const char* start, size_t len), os_file_t* file, char* why,
                      size_t why_size)
{
    int dir = -1;
    struct stat st;
    os_trust t = walk_open(folder, &dir, &st, why, why_size, true);
    if (t == OS_ABSENT) std::snprintf(why, why_size, "no folder %s", folder);
    if (t != OS_TRUSTED) return -1;
    // The site's folder for traces: the account's or root's, writable by nobody else.
    if ((st.st_uid != 0 && st.st_uid != os_account_uid()) || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        close(dir);
        std::snprintf(why, why_size, "folder %s is not the account's or root's alone", folder);
        return -1;
    }
    // Never through a symbolic link, never blocking on a FIFO, never taking a terminal.
    const int flags = O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        fd = openat(dir, name, O_RDWR | flags);
        const char* refused = nullptr;
        char start[128];
        ssize_t n = 0;
        if (fd < 0)
            refused = nullptr;
        else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            refused = "not a regular file";
        else if (st.st_uid != os_account_uid() || st.st_nlink != 1 ||
                 (st.st_mode & (S_IWGRP | S_IWOTH)))
            refused = "not the account's own private file";
        else if ((n = pread(fd, start, sizeof start, 0)) < 0 || !ours(start, (size_t)n))
            refused = "not a trace of this program";
        if (refused) {
            close(fd);
            close(dir);
            std::snprintf(why, why_size, "%s", refused);
            return -1;
        }
    }
    if (fd < 0) std::snprintf(why, why_size, "%s", std::strerror(errno));
    close(dir);
    if (fd < 0) return -1;
    *file = fd;
    return 0;
}
