// Local options and dates: the "dateformat" lookup on any file, and every date value in every
// format and output size.
#include <cstring>
#include <string>

#include "dates.h"
#include "fuzz_support.h"
#include "localopts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_input in{data, size};
    long date = (long)(int32_t)in.u32();
    // Two input bytes make a signed 16-bit year, so year_expand_from also meets negative years and
    // years past 99.
    int year = (int)(int16_t)(in.byte() << 8 | in.byte());
    std::string file = in.rest();

    char value[256];
    // An empty file still gets a one-byte stream, and the byte is read away at once so the lookup
    // starts at end of file.
    FILE* f = fmemopen(file.data(), file.size() ? file.size() : 1, "r");
    if (f) {
        if (file.empty()) std::fgetc(f);
        int found = localopts_get(f, "dateformat", value, sizeof value);
        std::fclose(f);
        FUZZ_REQUIRE(found == 0 || found == 1);
        // Whether or not the key was found, value must end within its 256 bytes.
        FUZZ_REQUIRE(strnlen(value, sizeof value) < sizeof value);
    }

    FUZZ_REQUIRE(date_valid(date) == 0 || date_valid(date) == 1);
    date_integer(date);
    date_day_start(date);
    int expanded = year_expand_from(year, 2026);
    // Only years 0 to 99 are checked: each must expand to within fifty years of 2026.
    FUZZ_REQUIRE(year >= 100 || (expanded >= 1976 && expanded <= 2076) || year < 0);
    for (int format = 1; format <= 4; ++format) {
        char full[128];
        int n = date_to_text(date, full, sizeof full, format);
        FUZZ_REQUIRE(n >= 0 && (size_t)n == std::strlen(full));
        // Each room from 1 to 12 is tried in a buffer prefilled with 'Z'. The text must fit with
        // its terminator, and small[room] must stay 'Z'. For room 4, at most 3 characters come
        // back.
        for (size_t room = 1; room <= 12; ++room) {
            char small[16];
            std::memset(small, 'Z', sizeof small);
            int k = date_to_text(date, small, room, format);
            FUZZ_REQUIRE(k >= 0 && (size_t)k < room && small[room] == 'Z');
        }
    }
    return 0;
}
