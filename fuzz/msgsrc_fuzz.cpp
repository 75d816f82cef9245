// The catalog-source compiler: source -> catalog -> listing -> catalog must be stable, and the
// listing of any bytes as a catalog must not fail in any other way than with its error.
#include <string>

#include "fuzz_support.h"
#include "msgsrc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input((const char*)data, size);
    std::string listing, error;
    catalog_list(data, size, listing, error);

    msg_catalog cat;
    if (msgsrc_parse(input, "fuzz.msg", cat, error) != 0) return 0;
    std::string bytes = catalog_bytes(cat);
    std::string list1;
    FUZZ_REQUIRE(catalog_list((const unsigned char*)bytes.data(), bytes.size(), list1, error) == 0);
    msg_catalog again;
    FUZZ_REQUIRE(msgsrc_parse(list1, "listing.msg", again, error) == 0);
    FUZZ_REQUIRE(catalog_bytes(again) == bytes);
    return 0;
}
