// The finish notice: tells the gateway that the job's end has been seen.
#include "finish_job.h"

#include <cstdio>
#include <cstring>

#include "exchange.h"
#include "job_line.h"
#include "request_key.h"

namespace {

constexpr const char* FINISH_VERSION = "V1R3M2";

// The digits of each of V, R and M (leading zeros skipped, so that length orders them), or
// false when the text is not of the V<n>R<n>M<n> form.
bool version_parts(const char* s, const char* (&start)[3], size_t (&len)[3])
{
    const char letters[] = "VRM";
    for (int i = 0; i < 3; ++i) {
        if (*s++ != letters[i]) return false;
        size_t n = std::strspn(s, "0123456789");
        if (n == 0) return false;
        while (n > 1 && *s == '0') ++s, --n;
        start[i] = s;
        len[i] = n;
        s += n;
    }
    return *s == '\0';
}

// <0, 0 or >0 as a is below, at or above b; any length of digits, no overflow.
int compare_versions(const char* a, const char* b)
{
    const char* sa[3];
    const char* sb[3];
    size_t la[3], lb[3];
    if (!version_parts(a, sa, la) || !version_parts(b, sb, lb)) return std::strcmp(a, b);
    for (int i = 0; i < 3; ++i) {
        if (la[i] != lb[i]) return la[i] < lb[i] ? -1 : 1;
        if (int c = std::memcmp(sa[i], sb[i], la[i])) return c;
    }
    return 0;
}

} // namespace

bool gateway_takes_finish(const char* version)
{
    return compare_versions(version, FINISH_VERSION) >= 0;
}

int finish_job(method_options& mo, const char* key)
{
    mo.task.assign("FJ");
    char fresh[REQUEST_KEY_SIZE];
    build_request_key(fresh, mo, KEY_FULL);
    const request rq = {"FJ", fresh, {{key, PART_KEY}}};
    char buf[REPLY_BUFFER_SIZE];
    int code = 0;
    char text[REPLY_TEXT_SIZE];
    int r = exchange(mo, rq, buf, sizeof buf, &code, text);
    if (r < 0) return r;
    if (code == 5000 || code == 5001) return JOB_DONE;
    if (code == 1 || code == 9999) {
        job_line_plain(text);
        return JOB_FAILED;
    }
    job_line_plain(buf);
    return JOB_NOT_FINAL;
}
