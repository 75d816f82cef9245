#include "fuzz_support.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

const std::string& fuzz_scratch()
{
    // Never destroyed: the handler that removes the folder at exit still reads it.
    static const std::string* dir = [] {
        // In memory where there is such a folder: rewriting a file on disk costs a flush.
        std::error_code ec;
        fs::path base = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : fs::temp_directory_path();
        fs::path d = base / ("videvu-fuzz-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::atexit([] { fs::remove_all(fuzz_scratch()); });
        return new std::string(d.string());
    }();
    return *dir;
}

std::string fuzz_write(const std::string& name, const std::string& bytes)
{
    std::string path = fuzz_scratch() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}
