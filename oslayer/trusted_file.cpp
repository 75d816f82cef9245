// Opening a file that the environment or the working directory named: for a privileged process
// the platform's judgement (judge_open), for any other a plain open.
#include "trusted_file.h"
#include "oslayer.h"

namespace {
os_untrusted_report untrusted_report = nullptr;
}

os_untrusted_report os_set_untrusted_report(os_untrusted_report report)
{
    os_untrusted_report was = untrusted_report;
    untrusted_report = report;
    return was;
}

bool os_search_working_dir() { return !os_privileged(); }

os_trust os_open_trusted(const char* path, os_file_t* file, uint64_t* size, char* why,
                         size_t why_size)
{
    char scratch[8];
    if (why_size == 0) why = scratch, why_size = sizeof scratch;
    why[0] = '\0';
    *file = OS_NO_FILE;
    *size = 0;
    if (!path || !*path) return OS_ABSENT;
    if (!os_privileged()) {
        *file = os_file_open(path, size);
        return *file == OS_NO_FILE ? OS_ABSENT : OS_TRUSTED;
    }
    os_trust verdict = judge_open(path, file, size, why, why_size);
    if (verdict == OS_REFUSED && untrusted_report) untrusted_report(path, why);
    return verdict;
}
