/*
 * Finds the build's code-set tables, writes table bytes into scratch folders, and gathers the
 * reference conversions of a set. On Windows these come from length-prefixed case files, and
 * elsewhere from the host's iconv.
 */
#include "codeset_fixture.h"

#include <gtest/gtest.h>

#include "scratch.h"
#include "test_paths.h"

namespace {
#ifdef _WIN32
// u8 length, bytes, u8 length, bytes ... (see ucv_write_cases).
bool load_cases(const std::string& path, std::vector<ucv_case>& out)
{
    std::string d = read_file(path);
    size_t i = 0;
    while (i < d.size()) {
        ucv_case c;
        size_t n = (uint8_t)d[i++];
        // The check is >= rather than >, because one more byte, the output's length, must remain
        // after the n input bytes. For example, size 4 with n 3 at i 1 leaves no byte and fails.
        if (i + n >= d.size()) return false;
        c.in = d.substr(i, n);
        i += n;
        n = (uint8_t)d[i++];
        if (i + n > d.size()) return false;
        c.out = d.substr(i, n);
        i += n;
        out.push_back(c);
    }
    // A file that is empty or cannot be read yields no cases, so it counts as a failure.
    return !out.empty();
}
#endif
} // namespace

std::string ucv_dir() { return env_or("VIDEVU_UCV_DIR", test_build_dir() + "/codeset"); }

std::string ucv_table(const std::string& file)
{
    std::string bytes = read_file(ucv_dir() + "/" + file);
    // read_file gives "" for a file it cannot read, so an empty table file is reported as missing
    // too.
    if (bytes.empty()) ADD_FAILURE() << "no code-set table " << ucv_dir() << "/" << file;
    return bytes;
}

std::string write_table(const std::string& name, const std::string& bytes)
{
    std::string path = scratch_dir("table-" + name) + "/" + name;
    write_file(path, bytes);
    return path;
}

bool ucv_set_cases(const ucv_set& set, std::vector<ucv_case>& to_utf8,
                   std::vector<ucv_case>& from_utf8)
{
#ifdef _WIN32
    std::string base =
        env_or("VIDEVU_UCV_CASES", test_build_dir() + "/codeset-cases") + "/" + set.file;
    if (load_cases(base + ".to", to_utf8) && load_cases(base + ".from", from_utf8)) return true;
    ADD_FAILURE() << "no readable case files " << base << ".to/.from";
    return false;
#else
    ucv_map m;
    if (ucv_read_map(set, m) != 0) {
        ADD_FAILURE() << "iconv does not know " << set.iconv;
        return false;
    }
    ucv_cases(set, m, to_utf8, from_utf8);
    return true;
#endif
}
