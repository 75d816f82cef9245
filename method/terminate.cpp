// What ends the program when an exception is never caught: a line on standard error naming it,
// then abort, as the C++ library's own handler does. Defined here, in place of the library's,
// whose spelling of the exception's type links in the C++ name demangler: 37 KB of code that
// every method waiting between its polls would keep resident.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    std::exception_ptr thrown = std::current_exception();
    if (!thrown) {
        std::fputs("terminate called without an active exception\n", stderr);
        std::abort();
    }
    const char* what = "not a standard exception";
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "terminate called after an exception: %s\n", what);
    std::abort();
}
} // namespace __gnu_cxx
