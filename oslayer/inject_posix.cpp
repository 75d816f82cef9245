// Failure injection (see inject.h): the counters, and a stream whose reads fail.
#ifdef VIDEVU_FAULT_INJECT
#include "inject.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oslayer.h"

namespace {

// A service of -1 matches no call. calls holds each service's count of calls, which is compared
// with call.
struct injection {
    int service = -1; // none
    long call = 0;
    long calls[OS_SERVICE_COUNT] = {};
};

injection& the_injection()
{
    // Parsed once, on first use. The text before ':' must equal a whole name, so "sock:1" chooses
    // no service.
    static injection in = [] {
        injection i;
        const char* v = std::getenv("VIDEVU_INJECT"); // not a counted look-up
        const char* colon = v ? std::strchr(v, ':') : nullptr;
        if (!colon) return i;
        for (int s = 0; s < OS_SERVICE_COUNT; ++s)
            if (std::strncmp(v, OS_SERVICE_NAMES[s], (size_t)(colon - v)) == 0 &&
                !OS_SERVICE_NAMES[s][colon - v])
                i.service = s;
        i.call = std::strtol(colon + 1, nullptr, 10);
        return i;
    }();
    return in;
}

} // namespace

bool os_inject(os_service service, const char* what)
{
    injection& in = the_injection();
    // Only calls of the chosen service are counted, and only the call whose count equals call
    // fails. With call 0 or below, no call fails.
    if (service != in.service || ++in.calls[service] != in.call) return false;
    std::fprintf(stderr, "videvu-inject: %s call %ld fails [%s]\n", OS_SERVICE_NAMES[service],
                 in.call, what ? what : "");
    std::fflush(stderr);
    return true;
}

#endif
