#include "scratch.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "oslayer.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {
// Whether a privileged process trusts the files of a folder (os_open_trusted): every folder
// from the root (on Windows the drive's) down. An unprivileged one trusts any.
bool trusted_root(const fs::path& root)
{
    std::error_code ec;
    fs::create_directories(root, ec);
    fs::path probe = root / ("probe-" + std::to_string(os_process_id()));
    if (write_file(probe.string(), "probe") != 0) return false;
    os_file_t f;
    uint64_t size;
    char why[256];
    os_trust t = os_open_trusted(probe.string().c_str(), &f, &size, why, sizeof why);
    if (f != OS_NO_FILE) os_file_close(f);
    fs::remove(probe, ec);
    return t == OS_TRUSTED;
}

// The root of every test's files: VIDEVU_TEST_SCRATCH, else the build tree's test-scratch when
// the judgement of files trusts it, else one of this process in the system's temporary folder
// (under wine that lies on the prefix's own C: drive, judged from that drive's root, wherever
// the tree lies).
// Tests that need a refusal make the folder or file for it themselves.
const fs::path& scratch_root()
{
    static const fs::path root = [] {
        std::string named = env_or("VIDEVU_TEST_SCRATCH", "");
        if (!named.empty()) return fs::path(named);
        // The end-to-end tests of the Windows program hand it their files by a Windows path.
        if (env_or("VIDEVU_E2E_RUNNER", "") == "wine")
            return fs::path(scratch_wine_drive()) / "vt"; // short: messages carry these paths
        fs::path tree = fs::path(test_build_dir()) / "test-scratch";
        if (trusted_root(tree)) return tree;
        // This process's own: a shared name there could be another account's folder.
        std::error_code ec;
        fs::path temp = fs::temp_directory_path(ec) /
                        ("videvu-test-scratch-" + std::to_string(os_process_id()));
        return !ec && trusted_root(temp) ? temp : tree;
    }();
    return root;
}

fs::path process_root() { return scratch_root() / std::to_string(os_process_id()); }
} // namespace

std::string scratch_wine_drive()
{
    return env_or("WINEPREFIX", test_source_dir() + "/build/wineprefix") + "/drive_c";
}

std::string scratch_dir(const std::string& name)
{
    fs::path dir = process_root() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.generic_string();
}

void scratch_remove_all()
{
    std::error_code ec;
    fs::remove_all(process_root(), ec);
    fs::remove(scratch_root(), ec); // when it is empty: the temporary folder's is this process's
}

int write_file(const std::string& path, const std::string& bytes)
{
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
    f.close();
    return f ? 0 : -1;
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
