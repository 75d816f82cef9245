// Opening a file that the environment or the working directory named, for a privileged process:
// the walk opens every folder from "/" (or from the working directory, whose folders up to "/"
// are judged first), each one relative to the folder before it, so that what is judged is what
// the next step and the final open go through; links are read one by one, judged and followed.
// The file is opened first, by its name, and again at the walk's end from the folder that holds
// it: both must be the same file (device and inode), judged by its descriptor.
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

// Root, the running account and the owner of the program, who could replace the program itself.
bool trusted_owner(uid_t uid)
{
    static const uid_t program_owner = [] {
        struct stat st;
        return stat("/proc/self/exe", &st) == 0 ? st.st_uid : (uid_t)0;
    }();
    return uid == 0 || uid == os_account_uid() || uid == program_owner;
}

// One walk: the folder reached (an O_PATH descriptor) and its name for the reasons.
struct walk {
    int dir = -1;
    std::string at;
    char* why;
    size_t size;
    ~walk()
    {
        if (dir >= 0) close(dir);
    }
    void move_to(int fd, std::string name)
    {
        if (dir >= 0) close(dir);
        dir = fd;
        at = std::move(name);
    }
    os_trust refuse(const char* what)
    {
        std::snprintf(why, size, "%s%s%s", at.c_str(), at.empty() ? "" : " ", what);
        return OS_REFUSED;
    }
};

// Takes fd as the walk's folder and judges it; *seen (when given) receives what fstat said. A
// folder's sticky bit keeps other accounts from replacing what they do not own in it.
os_trust judge_folder(walk& w, int fd, const std::string& name, struct stat* seen = nullptr)
{
    struct stat st;
    w.move_to(fd, name);
    if (fstat(fd, &st) != 0) return w.refuse("cannot be looked at");
    if (seen) *seen = st;
    if (!trusted_owner(st.st_uid)) {
        char owner[48];
        std::snprintf(owner, sizeof owner, "is owned by user %u", (unsigned)st.st_uid);
        return w.refuse(owner);
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        return w.refuse("is writable by group or others and not sticky");
    return OS_TRUSTED;
}

int open_folder(int at, const char* name)
{
    return openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The working directory and every folder above it, up to "/" (the folder that is its own
// parent), through "..": no name of the working directory is needed, however deep it lies.
// The walk goes on from the working directory.
os_trust judge_working_dir(walk& w)
{
    int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return w.refuse("the working directory cannot be opened");
    struct stat below, st;
    os_trust t = judge_folder(w, fd, "folder .", &below);
    walk up{-1, "", w.why, w.size};
    std::string name = "folder ..";
    for (int depth = 1; t == OS_TRUSTED; ++depth, name += "/..") {
        if (depth > DEPTH_MAX) {
            w.at = "the working directory";
            return w.refuse("lies too deep to be judged");
        }
        int parent = openat(depth == 1 ? w.dir : up.dir, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0) return up.refuse("cannot be opened");
        t = judge_folder(up, parent, name, &st);
        if (st.st_dev == below.st_dev && st.st_ino == below.st_ino) break;
        below = st;
    }
    return t;
}

// The name of an entry of the walk's folder.
std::string child(const walk& w, const std::string& name)
{
    size_t blank = w.at.find(' ');
    std::string base = blank == std::string::npos ? "" : w.at.substr(blank + 1);
    return base + (!base.empty() && base.back() == '/' ? "" : "/") + name;
}

// Follows the link `name` in the walk's folder: judged as its folder is, never one of /proc's,
// at most LINKS_MAX on one walk. Its target goes before the rest of the path.
os_trust follow_link(walk& w, const std::string& name, std::string& rest, int& links)
{
    struct stat st;
    if (fstatat(w.dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return OS_ABSENT;
    if (!S_ISLNK(st.st_mode)) return OS_ABSENT; // neither a folder nor a link: no way on
    walk named{-1, "link " + child(w, name), w.why, w.size};
    if (!trusted_owner(st.st_uid)) {
        char owner[48];
        std::snprintf(owner, sizeof owner, "is owned by user %u", (unsigned)st.st_uid);
        return named.refuse(owner);
    }
    struct statfs fs;
    if (fstatfs(w.dir, &fs) != 0 || fs.f_type == PROC_MAGIC)
        return named.refuse("is in /proc, whose links cannot be judged");
    if (++links > LINKS_MAX) return named.refuse("is one link too many on the way");
    char target[4096];
    ssize_t n = readlinkat(w.dir, name.c_str(), target, sizeof target);
    if (n <= 0 || n == (ssize_t)sizeof target) return named.refuse("cannot be read");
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
    int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return w.refuse("/ cannot be opened");
    return judge_folder(w, fd, "folder /");
}

// The walk to the file named by path, which it opens into *file; with want_folder, to the
// folder named by path, whose O_PATH descriptor it hands back.
os_trust walk_open(const char* path, int* file, struct stat* st, char* why, size_t why_size,
                   bool want_folder = false)
{
    walk w{-1, "", why, why_size};
    std::string rest = path;
    os_trust t = rest[0] == '/' ? OS_TRUSTED : judge_working_dir(w); // "/": the first step
    int links = 0;
    for (int steps = 0; t == OS_TRUSTED; ++steps) {
        if (steps > DEPTH_MAX * 4) {
            w.at = "";
            return w.refuse("lies too deep to be judged");
        }
        bool from_root = !rest.empty() && rest[0] == '/';
        std::string name = next_name(rest);
        if (from_root && (t = judge_root(w)) != OS_TRUSTED) return t;
        if (name.empty() || name == ".") {
            if (!rest.empty()) continue;
            if (!want_folder) return OS_ABSENT; // a folder where the file should be
            *file = w.dir;
            w.dir = -1;
            return fstat(*file, st) == 0 ? OS_TRUSTED : OS_ABSENT;
        }
        if (!rest.empty() || name == ".." || want_folder) {
            if (rest.empty()) rest = "."; // the folder itself comes next
            int fd = open_folder(w.dir, name.c_str());
            if (fd >= 0) {
                t = judge_folder(w, fd, "folder " + child(w, name));
                continue;
            }
            if (errno != ENOTDIR && errno != ELOOP) return OS_ABSENT;
            t = follow_link(w, name, rest, links);
            continue;
        }
        // The file itself, from the folder that holds it: never through a link at its end.
        int fd =
            openat(w.dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            if (errno != ELOOP) return OS_ABSENT;
            t = follow_link(w, name, rest, links);
            continue;
        }
        w.at = "";
        const char* fault = nullptr;
        char owner[48];
        if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_size < 0) {
            close(fd); // what is no regular file is never read: its own fallback applies
            errno = EINVAL;
            return OS_ABSENT;
        }
        if (!trusted_owner(st->st_uid)) {
            std::snprintf(owner, sizeof owner, "is owned by user %u", (unsigned)st->st_uid);
            fault = owner;
        } else if (st->st_mode & (S_IWGRP | S_IWOTH)) {
            fault = "is writable by group or others";
        } else if (st->st_nlink == 0) {
            fault = "has been deleted";
        }
        if (fault) {
            close(fd);
            return w.refuse(fault);
        }
        *file = fd;
        return OS_TRUSTED;
    }
    return t;
}

} // namespace

// What is not there is absent, and nothing is said of the folders on the way: one look at the
// name first. Then the walk, which opens the file from the folder it judged last: the file
// judged is the file read, by construction.
os_trust judge_open(const char* path, os_file_t* file, uint64_t* size, char* why, size_t why_size)
{
    struct stat st;
    if (fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return OS_ABSENT;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        errno = EINVAL; // there, but no regular file: never read
        return OS_ABSENT;
    }
    int fd = -1;
    os_trust t = walk_open(path, &fd, &st, why, why_size);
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
