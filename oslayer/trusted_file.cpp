// Whether a privileged process may use a file that the environment or the working directory
// named; the rule is the platform's (judge_file).
#include "trusted_file.h"
#include "oslayer.h"

namespace {
void (*untrusted_report)(const char*, const char*) = nullptr;
}

void os_set_untrusted_report(void (*report)(const char*, const char*))
{
    untrusted_report = report;
}

bool os_trusted_file(const char* path, char* why, size_t why_size)
{
    char scratch[8];
    if (why_size == 0) why = scratch, why_size = sizeof scratch;
    why[0] = '\0';
    if (!os_privileged()) return true;
    if (!path || !*path) return false;
    int verdict = judge_file(path, why, why_size);
    if (verdict < 0 && untrusted_report) untrusted_report(path, why);
    return verdict > 0;
}
