// Every shipped converter, both directions, on any bytes (see convert_check.h).
#include <string>
#include <vector>

#include "convert_check.h"
#include "fuzz_support.h"

namespace {

// The tables the build wrote (UCV_DIR), and UTF-8, which needs none.
const std::vector<cs_converter*>& converters()
{
    // Kept for the whole process, like the method keeps its converters.
    static const std::vector<cs_converter*>* all = [] {
        static const char* const names[] = {
            "ASCII", "1250",  "1251", "1252", "437",  "850", "ISO88591", "ISO885915", "037",
            "273",   "500",   "1047", "1140", "1141", "932", "936",      "949",       "950",
            "EUCJP", "EUCKR", "939",  "1399", "933",  "935", "937",      "GB18030"};
        auto* v = new std::vector<cs_converter*>;
        for (const char* n : names) {
            cs_converter* cv = cs_open((std::string(UCV_DIR) + "/" + n).c_str());
            if (!cv) fuzz_fail(__FILE__, __LINE__, n); // the build's tables must open
            v->push_back(cv);
        }
        v->push_back(cs_open("UTF-8"));
        return v;
    }();
    return *all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 512) return 0;
    const auto& all = converters();
    check_converter(*all[data[0] % all.size()], std::string((const char*)data + 1, size - 1));
    return 0;
}
