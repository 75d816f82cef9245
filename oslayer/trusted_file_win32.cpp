// Whether a privileged process may use a file that the environment or the working directory
// named. No account is taken as privileged on Windows yet (os_privileged): any file may be used.
#include "oslayer.h"

void os_set_untrusted_report(void (*)(const char*, const char*)) {}

bool os_trusted_file(const char*, char* why, size_t why_size)
{
    if (why_size) why[0] = '\0';
    return true;
}
