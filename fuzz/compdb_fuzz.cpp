// The component location database: every entry a lookup returns must be one real line of the
// file (its first COMPDB_LINE_MAX bytes, up to a NUL), and successive matches come from later
// lines.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "component_db.h"
#include "fuzz_support.h"

namespace {

struct entry {
    std::string name, version, dir, group;
};

// The file's lines split into fields, independently of the reader.
std::vector<entry> lines_of(const std::string& file)
{
    std::vector<entry> out;
    for (size_t at = 0; at < file.size();) {
        size_t nl = file.find('\n', at);
        if (nl == std::string::npos) nl = file.size();
        std::string line = file.substr(at, std::min(nl - at, (size_t)COMPDB_LINE_MAX));
        line = line.substr(0, std::strlen(line.c_str()));
        at = nl + 1;
        std::string f[4];
        size_t p = 0;
        for (auto& field : f) {
            p = line.find_first_not_of(" ,\t\r", p);
            if (p == std::string::npos) break;
            size_t e = line.find_first_of(" ,\t\r", p);
            field = line.substr(p, e == std::string::npos ? e : e - p);
            p = e;
        }
        out.push_back({f[0].substr(0, COMPDB_TEXT_MAX), f[1].substr(0, COMPDB_TEXT_MAX), f[2],
                       f[3].substr(0, COMPDB_TEXT_MAX)});
    }
    return out;
}

bool same_text(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_input in{data, size};
    const char* name = component_name(in.byte() % COMPONENT_COUNT + 1);
    std::string file = in.rest();
    std::string path = fuzz_write("components", file);
    std::vector<entry> lines = lines_of(file);

    component_query q;
    std::snprintf(q.db_path, sizeof q.db_path, "%s", path.c_str());
    q.name.assign(name);
    q.keep_open = 1;
    char dir[COMPDB_PATH_SIZE] = "";
    size_t next = 0; // a match must come from this line or a later one
    for (int restart = 1;; restart = 0) {
        int rc = component_lookup(q, dir, sizeof dir, restart);
        if (rc != COMPDB_OK) {
            FUZZ_REQUIRE(rc == COMPDB_NO_MATCH || rc == COMPDB_DIR_TOO_LONG);
            break;
        }
        entry got{q.name.c_str(), q.version.c_str(), dir, q.group.c_str()};
        FUZZ_REQUIRE(same_text(got.name, name));
        size_t i = next;
        while (i < lines.size() && !(lines[i].name == got.name && lines[i].version == got.version &&
                                     lines[i].dir == got.dir && lines[i].group == got.group))
            ++i;
        FUZZ_REQUIRE(i < lines.size());
        next = i + 1;
        q.name.assign(name); // the filters stay those of the restart; the name is copied back
    }
    component_lookup_close(q);
    return 0;
}
