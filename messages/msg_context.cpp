// The process-wide message context.
#include "msg_context.h"

#include <clocale>

#include "locale_names.h"

namespace {

// Indexed by product number. The method uses 1, 2 and 9; the others belong to products of
// the suite that it never asks for.
const char* const catalog_names[MSG_PRODUCTS] = {
    "",       "grendix", "zandrel", "sched3",  "sched4",  "sched5",  "sched6",  "sched7",
    "sched8", "qzb",     "sched10", "sched11", "sched12", "sched13", "sched14", "sched15",
};

msg_context* create_context()
{
    // Each category from its own variables: LC_ALL=C gives ASCII whatever LANG says.
    const struct {
        int category;
        const char* variable;
    } categories[] = {{LC_COLLATE, "LC_COLLATE"}, {LC_CTYPE, "LC_CTYPE"}, {LC_TIME, "LC_TIME"}};
    std::setlocale(LC_ALL, "C");
    for (const auto& c : categories) {
        char name[256];
        locale_for(c.variable, name, sizeof name);
        std::setlocale(c.category, name);
    }
    static msg_context context;
    return &context;
}

} // namespace

msg_context& msg_context_get()
{
    static msg_context* context = create_context();
    return *context;
}

const char* catalog_name(int product)
{
    return product >= 0 && product < MSG_PRODUCTS ? catalog_names[product] : "";
}
