// Catalog files: every set and message the file claims, and others, read lazily and with
// load-all. Both ways must give the same texts, each a terminated string.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "catalog.h"
#include "catalog_format.h"
#include "fuzz_support.h"

namespace {

uint32_t get32(const std::string& f, uint64_t off)
{
    if (off + 4 > f.size()) return 0;
    return cat_get32((const unsigned char*)f.data() + off);
}

// The (set, message) pairs the file's chain of sets and their indexes name.
std::vector<std::pair<int, int>> claimed(const std::string& f)
{
    std::vector<std::pair<int, int>> ids;
    uint64_t off = get32(f, CATH_FIRST_SET);
    for (int sets = 0; sets < 64 && off && off + CAT_SET_SIZE <= f.size(); ++sets) {
        int set = (int)get32(f, off + CATS_NUMBER);
        uint32_t index = get32(f, off + CATS_INDEX), count = get32(f, off + CATS_COUNT);
        ids.push_back({set, 0});
        for (uint32_t m = 0; m < count && m < 256; ++m)
            ids.push_back({set, (int)get32(f, (uint64_t)index + m * CAT_ENTRY_SIZE + CATM_NUMBER)});
        ids.push_back({set, (int)(count + 1u)}); // one past the claimed count (any count)
        uint64_t next = get32(f, off + CATS_NEXT);
        if (next <= off) break;
        off = next;
    }
    return ids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static unsigned serial;
    std::string file((const char*)data, size);
    // A new name each time: an open catalog is cached by its path.
    std::string n = std::to_string(++serial);
    std::string lazy_path = fuzz_write("lazy" + n + ".cat", file);
    std::string all_path = fuzz_write("all" + n + ".cat", file);
    nlx::nl_catd lazy = nlx::catopen(lazy_path.c_str(), 0);
    nlx::nl_catd all = nlx::catopen(all_path.c_str(), nlx::CAT_LOAD_ALL);
    FUZZ_REQUIRE((lazy == nlx::CATD_FAILED) == (all == nlx::CATD_FAILED));

    std::vector<std::pair<int, int>> ids = claimed(file);
    for (size_t i = 0; i + 1 < size && i < 16; i += 2) ids.push_back({data[i] % 8, data[i + 1]});
    ids.push_back({-1, 1});
    ids.push_back({1, -1});
    static const char def[] = "default";
    for (auto [set, number] : ids) {
        const char* a = nlx::catgets(lazy, set, number, def);
        const char* b = nlx::catgets(all, set, number, def);
        FUZZ_REQUIRE(a && b);
        FUZZ_REQUIRE(std::strcmp(a, b) == 0);
        FUZZ_REQUIRE((a == def) == (b == def));
    }
    nlx::catclose(lazy);
    nlx::catclose(all);
    std::remove(lazy_path.c_str());
    std::remove(all_path.c_str());
    return 0;
}
