// What the fuzz targets share: reading structured values off the input, a scratch folder, and
// the failure of a checked property.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" void __sanitizer_report_error_summary(const char* summary);

// A property that must hold for every input: a failure is a finding like a crash.
#define FUZZ_REQUIRE(cond)                                                                         \
    do {                                                                                           \
        if (!(cond)) fuzz_fail(__FILE__, __LINE__, #cond);                                         \
    } while (0)

[[noreturn]] inline void fuzz_fail(const char* file, int line, const char* what)
{
    char text[512];
    std::snprintf(text, sizeof text, "property failed at %s:%d: %s", file, line, what);
    // The report file descriptor survives -close_fd_mask, unlike stderr.
    __sanitizer_report_error_summary(text);
    std::abort();
}

// The input read from the front: fixed-size values first, then texts.
struct fuzz_input {
    const uint8_t* p;
    size_t n;

    uint8_t byte()
    {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    }
    // The bytes up to the next sep (dropped), or the rest.
    std::string until(char sep)
    {
        size_t i = 0;
        while (i < n && p[i] != (uint8_t)sep) ++i;
        std::string s((const char*)p, i);
        size_t used = i < n ? i + 1 : i;
        p += used;
        n -= used;
        return s;
    }
    std::string rest()
    {
        std::string s((const char*)p, n);
        p += n;
        n = 0;
        return s;
    }
};

// A private folder for the files a target writes, made once per process.
const std::string& fuzz_scratch();

// Writes bytes to a file of the scratch folder and returns its path.
std::string fuzz_write(const std::string& name, const std::string& bytes);
