// The default converter: chosen once per process on the first conversion, then only read.
#include <atomic>

#include "codeset.h"
#include "codeset_name.h"
#include "codeset_open.h"

namespace {
cs_converter passthrough;
std::atomic<cs_converter*> current{nullptr}; // none until chosen or set by hand

// The machine's code set, else the table named "DEFAULT", else the pass-through. A default
// set by hand meanwhile is kept.
bool choose()
{
    cs_converter* cv = cs_open_name(cs_machine_setting());
    if (!cv) cv = cs_open("DEFAULT");
    cs_converter* none = nullptr;
    current.compare_exchange_strong(none, cv ? cv : &passthrough);
    return true;
}
} // namespace

cs_converter* cs_default()
{
    if (cs_converter* cv = current.load(std::memory_order_acquire)) return cv;
    // A function-local static rather than std::call_once: the same once-only guarantee
    // without the system call that wakes waiters on every first use.
    static const bool chosen = choose();
    (void)chosen;
    return current.load(std::memory_order_acquire);
}

void cs_set_default(cs_converter* cv) { current.store(cv ? cv : &passthrough); }
