// The search list of catalog files: NLSPATH elements expanded for the locale's variants.
#include <cstdio>
#include <cstring>

#include "catalog.h"
#include "fixed_text.h"
#include "locale_names.h"

namespace nlx {
namespace {

constexpr int VARIANTS = 4;
constexpr size_t VARIANT_SIZE = 8; // normalized names and catalog directories are short

// The locale names tried for each element, in order: the normalized name, its language,
// the catalog directory, "C". A variant equal to an earlier one is left out.
int locale_variants(const char* locale, char v[VARIANTS][VARIANT_SIZE])
{
    int n = 0;
    auto add = [&](const char* s, size_t len) {
        char t[VARIANT_SIZE];
        std::snprintf(t, sizeof t, "%.*s", (int)len, s);
        for (int i = 0; i < n; ++i)
            if (std::strcmp(v[i], t) == 0) return;
        std::memcpy(v[n++], t, sizeof t);
    };
    char norm[VARIANT_SIZE], dir[VARIANT_SIZE];
    locale_normalize(locale, norm, sizeof norm);
    locale_catalog_dir(locale, dir, sizeof dir);
    add(norm, std::strlen(norm));
    if (std::strlen(norm) > 2) add(norm, 2);
    add(dir, std::strlen(dir));
    add("C", 1);
    return n;
}

struct text_part {
    const char* s;
    size_t len;
};

// Expands one element of the list for a variant; false when the result does not fit.
bool expand(const char* elem, size_t elen, const char* name, const char* variant, char* out,
            size_t size)
{
    size_t vlen = std::strlen(variant);
    const char* us = std::strchr(variant, '_');
    const char* dot = std::strchr(variant, '.');
    const char* lang_end = us ? us : dot ? dot : variant + vlen;
    const char* terr_end = us ? std::strchr(us, '.') : nullptr;
    if (!terr_end) terr_end = variant + vlen;
    text_part lang{variant, (size_t)(lang_end - variant)};
    text_part terr{us ? us + 1 : "", us ? (size_t)(terr_end - us - 1) : 0};
    text_part codeset{dot ? dot + 1 : "", dot ? std::strlen(dot + 1) : 0};
    size_t n = 0;
    auto put = [&](const char* s, size_t len) {
        if (len >= size - n) return false;
        std::memcpy(out + n, s, len);
        n += len;
        return true;
    };
    for (size_t i = 0; i < elen; ++i) {
        bool ok;
        if (elem[i] != '%' || i + 1 == elen) {
            ok = put(elem + i, 1);
        } else {
            // "%" with an unknown letter is copied, and the letter is read as usual.
            switch (elem[i + 1]) {
            case 'N': ok = put(name, std::strlen(name)); break;
            case 'L': ok = put(variant, vlen); break;
            case 'l': ok = put(lang.s, lang.len); break;
            case 't': ok = put(terr.s, terr.len); break;
            case 'c': ok = put(codeset.s, codeset.len); break;
            default:
                ok = put("%", 1);
                --i;
                break;
            }
            ++i;
        }
        if (!ok) return false;
    }
    out[n] = '\0';
    return true;
}

// Length of the element at p: up to ";" or ":", but a ":" in the second position is part of a
// drive letter.
size_t element_length(const char* p)
{
    size_t i = 0;
    while (p[i] && p[i] != ';' && (p[i] != ':' || i == 1)) ++i;
    return i;
}

} // namespace

int cat_search(const char* templates, const char* name, const char* locale,
               bool (*take)(const char* path, void* ctx), void* ctx, char* found, size_t found_size)
{
    char variants[VARIANTS][VARIANT_SIZE];
    int nv = locale_variants(locale ? locale : "C", variants);
    char path[CAT_PATH_SIZE], last[CAT_PATH_SIZE];
    for (const char* p = templates; *p;) {
        size_t len = element_length(p);
        last[0] = '\0';
        for (int v = 0; v < nv && len; ++v) {
            if (!expand(p, len, name, variants[v], path, sizeof path)) continue;
            if (std::strcmp(path, last) == 0) continue; // the element does not use the locale
            std::memcpy(last, path, std::strlen(path) + 1);
            if (take(path, ctx)) {
                copy_text(found, found_size, path);
                return 0;
            }
        }
        p += len;
        if (*p) ++p;
    }
    return -1;
}

} // namespace nlx
