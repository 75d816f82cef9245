// The default converter: chosen once per process on the first conversion, then only read.
#include <atomic>
#include <mutex>

#include "codeset.h"
#include "codeset_table.h"

namespace {
cs_converter passthrough;
std::once_flag chosen;
std::atomic<cs_converter*> current{&passthrough};

// The machine's code set, else the table named "DEFAULT", else the pass-through.
void choose()
{
    char name[256];
    cs_machine_name(name, sizeof name);
    cs_converter* cv = cs_open_normalized(name);
    if (!cv) cv = cs_open("DEFAULT");
    if (cv) current.store(cv);
}
} // namespace

cs_converter* cs_default()
{
    std::call_once(chosen, choose);
    return current.load(std::memory_order_acquire);
}

void cs_set_default(cs_converter* cv)
{
    std::call_once(chosen, [] {}); // a default set by hand is not replaced by the choice
    current.store(cv ? cv : &passthrough);
}
