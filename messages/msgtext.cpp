// The catalog-dependent services of message issuing: finding a message's text in the
// product's catalog (with the "C" catalog as fallback), the date format and date rendering.
#include "msgtext.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "catalog.h"
#include "dates.h"
#include "decimal.h"
#include "fixed_text.h"
#include "install_paths.h"
#include "locale_names.h"
#include "localopts.h"
#include "msg_context.h"
#include "oslayer.h"
#include "trace.h"

namespace {

constexpr size_t PATH_SIZE = INSTALL_DIR_SIZE + 64;

// The C locale by any of its names ("C", "POSIX", "C.UTF-8"): nothing to fall back to.
bool c_locale()
{
    char name[256], n[8];
    locale_name(name, sizeof name);
    locale_normalize(name, n, sizeof n);
    return std::strcmp(n, "C") == 0;
}

void report_open_failure(const char* path)
{
    if (trace_on) trace_line("catalog missing: %s", path);
    std::fprintf(stderr, "catopen on %s error: %s\n", path, std::strerror(errno));
    std::fflush(stderr);
}

// Opens "catalog/<dir>/<name>.cat" under the installation directory.
nlx::nl_catd open_in_dir(const char* dir, const char* name, char* path)
{
    char sep = os_path_separator();
    std::snprintf(path, PATH_SIZE, "catalog%c%s%c%s.cat", sep, dir, sep, name);
    if (install_path(path, PATH_SIZE) < 0) {
        errno = ENAMETOOLONG;
        return nlx::CATD_FAILED;
    }
    nlx::nl_catd h = nlx::catopen(path, 0);
    if (trace_on && h != nlx::CATD_FAILED) trace_line("catalog opened: %s", path);
    return h;
}

// The search for a product's catalog, once per process: through NLSPATH by name (taken only
// when message 1 of set 1 names the catalog), then in the installation's catalog folder the
// locale's own ll_CC, its catalog directory, that directory's first two letters, and "C".
intptr_t open_product_catalog(const char* name)
{
    // The messages' locale as everywhere else: LC_ALL, LC_MESSAGES, then LANG.
    nlx::nl_catd h = nlx::catopen(name, nlx::CAT_LOCALE);
    if (h != nlx::CATD_FAILED) {
        const char* first = nlx::catgets(h, 1, 1, "");
        if (std::strncmp(first, name, std::strlen(name)) == 0) {
            if (trace_on) trace_line("catalog %s opened through NLSPATH", name);
            return h;
        }
        nlx::catclose(h);
    }
    char path[PATH_SIZE];
    char locale[256], own[8], dir[8], two[3];
    locale_name(locale, sizeof locale);
    locale_normalize(locale, own, sizeof own);
    locale_catalog_dir(locale, dir, sizeof dir);
    copy_text(two, sizeof two, dir);
    if (std::strcmp(dir, "C") != 0) {
        const char* folders[] = {own, dir, two};
        for (size_t i = 0; i < std::size(folders); ++i) {
            bool tried = std::strcmp(folders[i], "C") == 0; // the C locale's own: tried last
            for (size_t j = 0; j < i; ++j)
                tried = tried || std::strcmp(folders[i], folders[j]) == 0;
            if (tried) continue;
            h = open_in_dir(folders[i], name, path);
            if (h != nlx::CATD_FAILED) return h;
        }
        report_open_failure(path);
    }
    h = open_in_dir("C", name, path);
    if (h != nlx::CATD_FAILED) return h;
    report_open_failure(path);
    return MSG_CATALOG_FAILED;
}

} // namespace

void msg_find_text(int product, int set, int number, char* text, size_t size)
{
    if (size == 0) return;
    if (product < 0 || product >= MSG_PRODUCTS) {
        std::snprintf(text, size, "%s [product > MAX] ", MSG_FALLBACK_TEXT);
        return;
    }
    const char* name = catalog_name(product);
    intptr_t& handle = msg_context_get().catalogs[product];
    if (handle == MSG_CATALOG_UNOPENED) handle = open_product_catalog(name);
    const char* found = nullptr;
    if (handle != MSG_CATALOG_FAILED)
        found = nlx::catgets((nlx::nl_catd)handle, set, number, nullptr);
    if (found || c_locale()) {
        copy_text(text, size, found ? found : MSG_FALLBACK_TEXT);
        return;
    }
    // The locale's catalog lacks the message: the English one may have it. The handle stays
    // open, since it may be the product's own catalog.
    char path[PATH_SIZE];
    nlx::nl_catd c = open_in_dir("C", name, path);
    if (c == nlx::CATD_FAILED) {
        report_open_failure(path);
        copy_text(text, size, MSG_FALLBACK_TEXT);
        return;
    }
    found = nlx::catgets(c, set, number, nullptr);
    if (found)
        copy_text(text, size, found);
    else
        std::snprintf(text, size, "%scatgets failed %d ", MSG_FALLBACK_TEXT, errno);
}

int msg_date_format()
{
    char value[256];
    localopts_dateformat(value, sizeof value);
    // Only digits count: a sign or a blank first gives 0.
    if (value[0] < '0' || value[0] > '9') return 0;
    int n = decimal_number(value);
    return n > 32767 ? 32767 : n; // any large number means the same as 0
}

int msg_context_date_format()
{
    msg_context& c = msg_context_get();
    if (c.date_format == MSG_DATE_FORMAT_UNREAD) c.date_format = (int16_t)msg_date_format();
    return c.date_format;
}

int msg_render_date(long date, int format, char* out, size_t size)
{
    return date_to_text(date, out, size, format);
}
