// Code-set table files as cs_open finds them: through the aliases file and links, in the
// NLX directory. A table that opens must convert like any shipped one (convert_check.h).
//   input: name \n aliases \0 link \0 table
#include <cstdlib>
#include <filesystem>
#include <string>

#include "convert_check.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string nlx = [] {
        std::string d = fuzz_scratch() + "/nlx";
        std::filesystem::create_directories(d + "/codeset");
        setenv("NLXDIR", d.c_str(), 1);
        return d;
    }();
    if (size > 200000) return 0;
    fuzz_input in{data, size};
    std::string name = in.until('\n');
    fuzz_write("nlx/codeset/aliases", in.until('\0'));
    fuzz_write("nlx/codeset/LINK", in.until('\0'));
    fuzz_write("nlx/codeset/TAB", in.rest());

    cs_converter* cv = cs_open(name.c_str());
    if (cv) {
        // The table's own first bytes make a sample that reaches its lead bytes.
        check_converter(*cv, std::string((const char*)data, size < 64 ? size : 64));
        cs_close(cv);
    }
    return 0;
}
