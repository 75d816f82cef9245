#include "scratch.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "oslayer.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {
fs::path process_root()
{
    return fs::path(env_or("VIDEVU_TEST_SCRATCH", test_build_dir() + "/test-scratch")) /
           std::to_string(os_process_id());
}
} // namespace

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
