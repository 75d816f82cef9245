/*
 * Implements the shared test helpers: the scoped variable saves the old value and whether it
 * existed before setting the new one, and puts it back on destruction, while the file helpers
 * write and read bytes unaltered in binary mode.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "codeset_testenv.h"

scoped_env::scoped_env(const char* n, const char* value) : name(n)
{
    const char* v = std::getenv(n);
    had = v != nullptr;
    // A variable set to an empty string counts as present, so it is restored as empty rather than
    // removed.
    if (v) old = v;
    test_setenv(n, value);
}

scoped_env::~scoped_env() { test_setenv(name.c_str(), had ? old.c_str() : nullptr); }

std::string ucv_dir()
{
    // Unset, the tables are looked for in a codeset folder relative to the working directory.
    const char* d = std::getenv("VIDEVU_UCV_DIR");
    return d ? d : "codeset";
}

std::string fresh_dir(const std::string& name)
{
    namespace fs = std::filesystem;
    fs::path p = fs::temp_directory_path() / ("videvu-codeset-" + name);
    // Clears what an earlier run left behind, so every test starts empty.
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

void put_file(const std::string& path, const std::string& content)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

std::string get_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
