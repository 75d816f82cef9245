#include "locale_names.h"

#include <gtest/gtest.h>

namespace {

struct locale_case {
    const char* name;
    const char* normalized;
    const char* catalog_dir;
};

const locale_case cases[] = {
    {"de_DE", "de_DE", "de"},
    {"fr_CA", "fr_CA", "fr_FR"},
    {"en_US", "en_US", "C"},
    {"fr_FR.UTF-8", "fr_FR", "fr_FR"},
    {"pt_BR", "pt_BR", "pt_BR"},
    {"pt_PT", "pt_PT", "pt_BR"},
    {"zh_TW", "zh_TW", "zh_TW"},
    {"zh_HK", "zh_HK", "zh_CN"},
    {"ja_JP.eucJP", "ja_JP", "ja_JP"},
    {"de-de", "de_DE", "de"}, // "-" in the third position
    {"deDE1", "de_DE", "de"}, // four letters and a digit
    {"FR.ISO8859-1", "fr", "fr_FR"},
    {"fr", "fr", "fr_FR"},
    {"sv", "sv", "sv"},
    {"german", "germa", "germa"}, // letter in the third position: unchanged, cut to 5
    {"de_DE1", "de_DE", "de"},    // sixth character alphanumeric: unchanged, cut to 5
    // Fixed replacements.
    {"C", "C", "C"},
    {"american", "C", "C"},
    {"ar_AA", "ar", "ar"},
    {"Ar_AA", "ar", "ar"},
    {"cz", "cs", "cs"},
    {"japanese", "ja_JP", "ja_JP"},
    {"Jp_JP", "ja_JP", "ja_JP"},
    // The POSIX names of the C locale.
    {"POSIX", "C", "C"},
    {"C.UTF-8", "C", "C"},
    {"C.utf8", "C", "C"},
};

TEST(LocaleNames, NormalizeAndCatalogDirectory)
{
    for (const auto& c : cases) {
        char norm[8], dir[8];
        locale_normalize(c.name, norm, sizeof norm);
        locale_catalog_dir(c.name, dir, sizeof dir);
        EXPECT_STREQ(norm, c.normalized) << c.name;
        EXPECT_STREQ(dir, c.catalog_dir) << c.name;
    }
}

TEST(LocaleNames, SmallBuffersStayTerminated)
{
    char out[3];
    locale_normalize("fr_CA", out, sizeof out);
    EXPECT_STREQ(out, "fr");
    locale_catalog_dir("fr_CA", out, sizeof out);
    EXPECT_STREQ(out, "fr");
}

} // namespace
