// Schannel's system libraries (secur32, crypt32, bcrypt), loaded when a run starts TLS. The
// program reaches them through delay-load import libraries (gateway/CMakeLists.txt): loaded at
// every start, they and what they load cost a plain run under wine a third of its time. The
// first call into one would load it, and end the program when the library or a function is
// missing; so TLS starts here: each library from the system folder, and every function the
// program takes from it looked up, before any call.
#include "tls_schannel.h"

#include <cstdio>
#include <cstring>

namespace {

struct dll_function {
    const char* dll;
    const char* name;
};

const dll_function IMPORTS[] = {
#include "schannel_imports.h"
};

// Why TLS cannot start in this process; "" when it can.
char unavailable[160] = "";

void load_all()
{
    HMODULE m = nullptr;
    const char* loaded = "";
    for (const dll_function& f : IMPORTS) {
        if (std::strcmp(f.dll, loaded) != 0) {
            loaded = f.dll;
            // Kept loaded: the delay-load helper then takes the loaded library by its name.
            m = LoadLibraryExA(f.dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
            if (!m) {
                char reason[128];
                tls_status_text((long)GetLastError(), reason, sizeof reason);
                std::snprintf(unavailable, sizeof unavailable, "%s from the system folder: %s",
                              f.dll, reason);
                return;
            }
        }
        if (!GetProcAddress(m, f.name)) {
            std::snprintf(unavailable, sizeof unavailable, "%s has no %s", f.dll, f.name);
            return;
        }
    }
}

} // namespace

int tls_load_system_dlls(gateway_link* l)
{
    static const bool once = [] {
        load_all();
        return true;
    }();
    (void)once;
    if (!unavailable[0]) return 0;
    return tls_fail(l, LINKSTEP_TLS_UNAVAILABLE, 0, unavailable);
}
