// The request key.
#include "request_key.h"

#include <cstdio>
#include <cstring>

#include "codeset.h"
#include "method_options.h"

namespace {

// The texts of the full key's parts; the numbers are formatted into `number`.
struct key_texts {
    char number[2][12];
    const char* part[KEY_PART_COUNT];
};

void full_key_parts(const method_options& mo, key_texts& k)
{
    std::snprintf(k.number[0], sizeof k.number[0], "%d", (int)mo.job_number);
    std::snprintf(k.number[1], sizeof k.number[1], "%d", (int)mo.key_number);
    k.part[KEY_OPTIONS_NAME] = mo.options_name.c_str();
    k.part[KEY_KEY_NAME] = mo.key_name.c_str();
    k.part[KEY_STATION] = mo.station.c_str();
    k.part[KEY_JOB_NAME] = mo.job_name.c_str();
    k.part[KEY_JOB_NUMBER] = k.number[0];
    k.part[KEY_KEY_NUMBER] = k.number[1];
}

// The text joined and cut to REQUEST_KEY_SIZE - 1 bytes at a character: a lone lead byte at the
// end would be sent, and shown back, as half a character.
int cut_key(char* buf, const char* text, size_t n)
{
    if (n > REQUEST_KEY_SIZE - 1) n = cs_cut_length(nullptr, text, REQUEST_KEY_SIZE - 1);
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    return (int)n;
}

} // namespace

int build_request_key(char* buf, const method_options& mo, key_form form)
{
    if (form == KEY_JOB_ID) return cut_key(buf, mo.job_id.c_str(), mo.job_id.size());
    key_texts k;
    full_key_parts(mo, k);
    char whole[8 * REQUEST_KEY_SIZE]; // every part at its width: 16 + 16 + 17 + 41 + 11 + 11
    size_t n = 0;
    for (const char* part : k.part) {
        size_t len = std::strlen(part);
        std::memcpy(whole + n, part, len);
        n += len;
    }
    whole[n] = '\0';
    return cut_key(buf, whole, n);
}

key_part key_part_at(const method_options& mo, const char* key, size_t at)
{
    char full[REQUEST_KEY_SIZE];
    build_request_key(full, mo, KEY_FULL);
    if (std::strcmp(full, key) != 0) return KEY_PART_COUNT;
    key_texts k;
    full_key_parts(mo, k);
    size_t start = 0;
    for (int i = 0; i < KEY_PART_COUNT; ++i) {
        start += std::strlen(k.part[i]);
        if (at < start) return (key_part)i;
    }
    return KEY_PART_COUNT;
}
