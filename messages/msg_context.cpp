// The process-wide message context.
#include "msg_context.h"

#include <cctype>
#include <clocale>
#include <cstring>

#include "locale_names.h"
#include "oslayer.h"

namespace {

// Indexed by product number. The method uses 1, 2 and 9; the others belong to products of
// the suite that it never asks for.
const char* const catalog_names[MSG_PRODUCTS] = {
    "",       "grendix", "zandrel", "sched3",  "sched4",  "sched5",  "sched6",  "sched7",
    "sched8", "qzb",     "sched10", "sched11", "sched12", "sched13", "sched14", "sched15",
};

// True when the C library's character classes under the locale are those of "C" for every byte
// (C, POSIX, and a UTF-8 locale, whose bytes above 127 are no characters on their own): setting
// it would load the locale's files to change nothing.
bool same_classes_as_c(const char* name)
{
    if (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return true;
    const char* dot = std::strchr(name, '.');
    if (!dot) return false;
    char cs[16];
    size_t n = 0;
    for (const char* p = dot + 1; *p && *p != '@' && n + 1 < sizeof cs; ++p)
        if (std::isalnum((unsigned char)*p)) cs[n++] = (char)std::toupper((unsigned char)*p);
    cs[n] = '\0';
    return std::strcmp(cs, "UTF8") == 0;
}

msg_context* create_context()
{
    // Character classes from the user's LC_CTYPE (LC_ALL=C gives ASCII whatever LANG says). The
    // method neither collates nor prints a date through the C library's locale (a locale's date
    // format is read where a date is printed), so the other categories stay "C".
    // Not named by the environment, it is the user's own locale (Windows; "C" elsewhere), which
    // "" gives without a search of the C library's locales by name.
    std::setlocale(LC_ALL, "C");
    char name[256];
    if (locale_named("LC_CTYPE", name, sizeof name)) {
        if (!same_classes_as_c(name)) std::setlocale(LC_CTYPE, name);
    } else if (os_user_language_id() != 0) {
        std::setlocale(LC_CTYPE, "");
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
