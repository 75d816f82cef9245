// The options file and the word splitter: any line, any key, any read size.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "tokenize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_input in{data, size};
    int piece = in.byte() % 64 + 1;
    size_t value_size = in.byte() % 40 + 1;
    std::string key = in.until('\n');
    std::string file = in.rest();

    FILE* f = fmemopen(file.data(), file.size() ? file.size() : 1, "r");
    if (!f) return 0;
    if (file.empty()) std::fgetc(f); // fmemopen wants a size; read its byte away
    char value[64];
    std::memset(value, 'Z', sizeof value);
    int found = options_lookup(f, key.c_str(), value, value_size, piece);
    std::fclose(f);
    FUZZ_REQUIRE(found == 0 || found == 1);
    FUZZ_REQUIRE(strnlen(value, value_size) < value_size && value[value_size] == 'Z');

    // Each line as the options reader sees it: the value's start and what follows it lie in
    // the line (or are the empty text).
    options_scan_text(
        file.data(), file.size(), piece,
        [](const options_line& ol, void*) {
            const char* end = ol.text + std::strlen(ol.text);
            for (const char* p : {ol.value_at, ol.after})
                FUZZ_REQUIRE(!*p || (p >= ol.text && p < end));
            return true;
        },
        nullptr);

    // Each line of the file through the splitter: every word terminated within its size, and
    // the words of a line end.
    for (size_t at = 0; at <= file.size();) {
        size_t nl = file.find('\n', at);
        if (nl == std::string::npos) nl = file.size();
        std::string line = file.substr(at, nl - at);
        at = nl + 1;
        word_splitter ws;
        splitter_start(ws, line.c_str(), " =,", '#');
        char word[32], end;
        size_t words = 0;
        while (splitter_next(ws, word, value_size < sizeof word ? value_size : sizeof word, &end)) {
            FUZZ_REQUIRE(std::strlen(word) < value_size);
            FUZZ_REQUIRE(++words <= line.size() + 1);
        }
    }
    return 0;
}
