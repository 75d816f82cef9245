// Code-set conversion. For now every converter is the built-in pass-through.
#include "codeset.h"

#include <cstring>

namespace {
cs_converter passthrough;
cs_converter* current_default = &passthrough;

int copy_bytes(const char** in, size_t* inleft, char** out, size_t* outleft)
{
    size_t n = *inleft < *outleft ? *inleft : *outleft;
    std::memcpy(*out, *in, n);
    *in += n;
    *inleft -= n;
    *out += n;
    *outleft -= n;
    return *inleft ? CS_FULL : CS_OK;
}

int convert_string(const char* src, int srclen, char* dst, int dstsize)
{
    if (dstsize <= 0 || !src) return 0;
    bool terminated = srclen < 0;
    size_t inleft = terminated ? std::strlen(src) : (size_t)srclen;
    size_t outleft = (size_t)dstsize - (terminated ? 1 : 0);
    const char* in = src;
    char* out = dst;
    copy_bytes(&in, &inleft, &out, &outleft);
    int n = (int)(out - dst);
    if (terminated) dst[n++] = '\0';
    return n;
}
} // namespace

int cs_to_utf8(cs_converter*, const char** in, size_t* inleft, char** out, size_t* outleft)
{
    if (!in || !*in) return CS_OK;
    return copy_bytes(in, inleft, out, outleft);
}

int cs_from_utf8(cs_converter*, const char** in, size_t* inleft, char** out, size_t* outleft)
{
    if (!in || !*in) return CS_OK;
    return copy_bytes(in, inleft, out, outleft);
}

int cs_str_to_utf8(const cs_converter*, const char* src, int srclen, char* dst, int dstsize)
{
    return convert_string(src, srclen, dst, dstsize);
}

int cs_str_from_utf8(const cs_converter*, const char* src, int srclen, char* dst, int dstsize)
{
    return convert_string(src, srclen, dst, dstsize);
}

cs_converter* cs_open(const char*) { return nullptr; }
void cs_set_default(cs_converter* cv) { current_default = cv ? cv : &passthrough; }
cs_converter* cs_default() { return current_default; }
