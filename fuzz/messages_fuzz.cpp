// Message templates and arguments at every output size: the composed text always fits and
// is terminated, and writing it never reads past it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Opened once per process, so writemsg has a stream to write to without any output being kept.
    static FILE* sink = std::fopen("/dev/null", "w");
    fuzz_input in{data, size};
    int catalog = (int16_t)(in.byte() << 8 | in.byte());
    int number = (int16_t)(in.byte() << 8 | in.byte());
    // The byte lands in bits 4 to 11, and only the banner, stars and bell bits of it reach
    // writemsg.
    unsigned flags = in.byte() << 4;
    std::string text = in.until('\0');
    // Up to six arguments: a code, then a string or a number.
    std::vector<std::string> strings;
    // Each argument keeps c_str() of its string, so the vector must never reallocate while the
    // arguments are used. Six reserved slots cover the six arguments.
    strings.reserve(6);
    std::vector<msg_arg> args;
    long refs[6];
    while (in.n && args.size() < 6) {
        int code = (int8_t)in.byte() % 16;
        if (code <= MSGARG_STR) {
            strings.push_back(in.until('\0'));
            args.push_back({code, strings.back().c_str(), 0});
        } else if (code == MSGARG_LONGREF || code == MSGARG_LONGREF11) {
            // refs is indexed by the argument's own position before it is pushed, so each
            // reference argument points at its own slot.
            refs[args.size()] = (long)(int32_t)in.u32();
            args.push_back(arg_ref(code, &refs[args.size()]));
        } else {
            args.push_back(arg_num(code, (long)(int32_t)in.u32()));
        }
    }

    char full[ISSUEMSG_SIZE + 1];
    int n =
        compose_message(full, sizeof full, text.c_str(), catalog, number, args.data(), args.size());
    FUZZ_REQUIRE(n >= 0 && (size_t)n == std::strlen(full) && n < ISSUEMSG_SIZE);
    // Room goes 1 to 40 one by one, then 77, 114, 151, 188, 225, 262 and 299.
    for (int room = 1; room <= 300; room += room < 40 ? 1 : 37) {
        // The byte just past room is 'Z' and must stay so, proving nothing is written beyond room.
        std::vector<char> out((size_t)room + 1, 'Z');
        int k = compose_message(out.data(), room, text.c_str(), catalog, number, args.data(),
                                args.size());
        FUZZ_REQUIRE(k >= 0 && k < room && (size_t)k == std::strlen(out.data()));
        FUZZ_REQUIRE(out[(size_t)room] == 'Z');
    }
    writemsg(sink, flags & (MSG_BANNER | MSG_STARS | MSG_BELL), full);
    return 0;
}
