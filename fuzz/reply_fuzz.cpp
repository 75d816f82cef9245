// Reply records: the field checks and the reply text taken from them.
#include <cstring>
#include <string>

#include "exchange.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const commands[] = {"CV", "QS", "CJ", "CA", "CO", "QJ", "CF", "FJ"};
    fuzz_input in{data, size};
    const char* command = commands[in.byte() % 8];
    record_terminator[0] = (char)in.byte();
    std::string key = in.until('\n');
    // The record as receive_reply leaves it: at most REPLY_BUFFER_SIZE - 1 bytes, NUL-ended.
    std::string record = in.rest().substr(0, REPLY_BUFFER_SIZE - 1);
    record = record.substr(0, std::strlen(record.c_str()));

    char text[REPLY_TEXT_SIZE + 16];
    std::memset(text, 'Z', sizeof text);
    int code = check_reply(record.c_str(), command, key.c_str(), " ", text);
    size_t n = strnlen(text, sizeof text);
    FUZZ_REQUIRE(n < REPLY_TEXT_SIZE);
    FUZZ_REQUIRE(text[REPLY_TEXT_SIZE] == 'Z'); // nothing written past the field
    // The text is what follows the first "--" up to the record's terminator (no part of it),
    // cut to the field; nothing without one.
    size_t dash = record.find("--");
    if (code != -1 || n > 0) {
        std::string want = dash == std::string::npos ? "" : record.substr(dash + 2);
        if (!want.empty() && want.back() == record_terminator[0]) want.pop_back();
        FUZZ_REQUIRE(std::string(text) == want.substr(0, REPLY_TEXT_SIZE - 1));
    }
    size_t len = reply_text_length(text);
    FUZZ_REQUIRE(len == n || (len + 1 == n && text[len] == record_terminator[0]));
    return 0;
}
