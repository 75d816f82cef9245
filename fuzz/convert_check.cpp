#include "convert_check.h"

#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "ucv_format.h"

namespace {

// Output bytes one input byte can give at most: a table may map it to a prefix and two bytes.
constexpr size_t MOST_PER_BYTE = ucv::PREFIX_MAX + 2;

using stream_fn = int (*)(cs_converter*, const char**, size_t*, char**, size_t*);

struct stream_result {
    std::string out;
    int status = CS_OK;
    size_t left = 0; // input bytes not taken
};

cs_converter fresh(const cs_converter& cv)
{
    cs_converter c = cv;
    c.shift_in = c.shift_out = 0;
    return c;
}

// One call with room to spare; the converter keeps its state for a continuation.
stream_result whole(stream_fn conv, cs_converter& c, const std::string& in)
{
    stream_result r;
    std::vector<char> buf(MOST_PER_BYTE * (in.size() + 1));
    const char* ip = in.data();
    size_t inleft = in.size(), outleft = buf.size();
    char* op = buf.data();
    r.status = conv(&c, &ip, &inleft, &op, &outleft);
    FUZZ_REQUIRE(r.status != CS_FULL);
    FUZZ_REQUIRE(r.status == CS_INCOMPLETE || inleft == 0);
    r.out.assign(buf.data(), (size_t)(op - buf.data()));
    r.left = inleft;
    return r;
}

// What the reset call at the end writes (the 0x0F that closes a double-byte run).
std::string flush(stream_fn conv, cs_converter& c)
{
    char buf[4];
    char* op = buf;
    size_t outleft = sizeof buf;
    FUZZ_REQUIRE(conv(&c, nullptr, nullptr, &op, &outleft) == CS_OK);
    return std::string(buf, (size_t)(op - buf));
}

// Calls with `room` bytes each. False when the room cannot hold one character.
bool chunked(stream_fn conv, const cs_converter& cv, const std::string& in, size_t room,
             stream_result& r)
{
    cs_converter c = fresh(cv);
    const char* ip = in.data();
    size_t inleft = in.size();
    std::vector<char> buf(room);
    for (;;) {
        char* op = buf.data();
        size_t outleft = room;
        const char* before = ip;
        r.status = conv(&c, &ip, &inleft, &op, &outleft);
        r.out.append(buf.data(), (size_t)(op - buf.data()));
        if (r.status != CS_FULL) break;
        // A character can take up to its prefix and two bytes (a table may give it a long one).
        if (ip == before && op == buf.data()) {
            FUZZ_REQUIRE(room < MOST_PER_BYTE);
            return false;
        }
    }
    r.left = inleft;
    char* op = buf.data();
    size_t outleft = room;
    FUZZ_REQUIRE(conv(&c, nullptr, nullptr, &op, &outleft) == CS_OK);
    r.out.append(buf.data(), (size_t)(op - buf.data()));
    return true;
}

// The input fed in pieces of `piece` bytes; what a piece ends inside of goes with the next.
stream_result pieces(stream_fn conv, const cs_converter& cv, const std::string& in, size_t piece)
{
    stream_result r;
    cs_converter c = fresh(cv);
    std::string pending;
    std::vector<char> buf(MOST_PER_BYTE * (in.size() + piece + 1));
    for (size_t at = 0; at < in.size(); at += piece) {
        pending += in.substr(at, piece);
        const char* ip = pending.data();
        size_t inleft = pending.size(), outleft = buf.size();
        char* op = buf.data();
        r.status = conv(&c, &ip, &inleft, &op, &outleft);
        FUZZ_REQUIRE(r.status != CS_FULL);
        r.out.append(buf.data(), (size_t)(op - buf.data()));
        pending.erase(0, pending.size() - inleft);
    }
    r.left = pending.size();
    r.out += flush(conv, c);
    return r;
}

void check_direction(const cs_converter& cv, bool to, const std::string& in)
{
    stream_fn conv = to ? cs_to_utf8 : cs_from_utf8;
    using string_fn = int (*)(const cs_converter*, const char*, int, char*, int);
    string_fn conv_string = to ? cs_str_to_utf8 : cs_str_from_utf8;

    cs_converter c = fresh(cv);
    stream_result w = whole(conv, c, in);
    // The string form gives input that ends inside a character one substitution.
    cs_converter rest = c;
    std::string want_string = w.out;
    if (w.status == CS_INCOMPLETE) want_string += to ? "?" : whole(conv, rest, "?").out;
    want_string += flush(conv, rest);
    w.out += flush(conv, c);

    for (size_t room = 1; room <= 13; ++room) {
        stream_result r;
        if (!chunked(conv, cv, in, room, r)) continue;
        FUZZ_REQUIRE(r.out == w.out && r.status == w.status && r.left == w.left);
    }
    for (size_t piece = 1; piece <= 7; ++piece) {
        stream_result r = pieces(conv, cv, in, piece);
        FUZZ_REQUIRE(r.out == w.out && r.left == w.left);
        FUZZ_REQUIRE(r.status == w.status || in.empty());
    }

    std::vector<char> dst(MOST_PER_BYTE * (in.size() + 2));
    int n = conv_string(&cv, in.data(), (int)in.size(), dst.data(), (int)dst.size());
    FUZZ_REQUIRE(n >= 0 && std::string(dst.data(), (size_t)n) == want_string);
    if (std::memchr(in.data(), 0, in.size())) return;
    // NUL-ended: the same text and its NUL, and within any size a terminated prefix.
    int m = conv_string(&cv, in.c_str(), -1, dst.data(), (int)dst.size());
    FUZZ_REQUIRE(m == n + 1 && dst[(size_t)n] == '\0');
    for (int size = 1; size <= 13; ++size) {
        char small[16];
        std::memset(small, 'Z', sizeof small);
        int k = conv_string(&cv, in.c_str(), -1, small, size);
        FUZZ_REQUIRE(k >= 1 && k <= size && small[k - 1] == '\0' && small[size] == 'Z');
    }
}

} // namespace

void check_converter(const cs_converter& cv, const std::string& bytes)
{
    check_direction(cv, true, bytes);
    check_direction(cv, false, bytes);
}
