// Requests as the one sender writes them: whatever the fields hold (the key's parts, the numbers,
// the words after the key) and whichever byte ends the records, a request whose text holds that
// byte is refused, and any other goes out as its fields joined, the byte only at its end.
#include <cstring>
#include <string>

#include "exchange.h"
#include "fuzz_support.h"
#include "request_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const commands[] = {"CV", "QS", "CJ", "CA", "CO", "QJ", "CF", "FJ"};
    fuzz_input in{data, size};
    record_terminator[0] = (char)in.byte();
    request_refusal_reset();
    method_options mo;
    mo.job_number = (int32_t)in.u32();
    mo.key_number = (int32_t)in.u32();
    const char* command = commands[in.byte() % 8];
    mo.options_name.assign(in.until('\n').c_str());
    mo.key_name.assign(in.until('\n').c_str());
    mo.station.assign(in.until('\n').c_str());
    mo.job_name.assign(in.until('\n').c_str());
    std::string word = in.until('\n').c_str(), rest = in.rest().c_str();
    char key[REQUEST_KEY_SIZE];
    build_request_key(key, mo, KEY_FULL);
    FUZZ_REQUIRE(std::strlen(key) < REQUEST_KEY_SIZE);
    // The last field may be the run's key again (as a finish notice carries it) or another text.
    if (rest.empty()) rest = key;
    const request rq = {command, key, {{word.c_str(), PART_SCHEDULER}, {rest.c_str(), PART_KEY}}};
    const std::string joined = std::string(command) + " " + key + " " + word + " " + rest;

    char buf[REPLY_BUFFER_SIZE];
    send_request(mo, rq, buf, sizeof buf); // no link: a request not refused fails at the send
    bool whole = joined.size() + 1 <= sizeof buf;
    bool holds =
        record_terminator[0] != '\0' && joined.find(record_terminator[0]) != std::string::npos;
    FUZZ_REQUIRE(request_refused() == (whole && holds));
    if (whole && !holds) FUZZ_REQUIRE(std::memcmp(buf, joined.data(), joined.size()) == 0);
    return 0;
}
