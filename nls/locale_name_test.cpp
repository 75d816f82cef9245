#include "locale_names.h"

#include <gtest/gtest.h>

#include "env_guard.h"
#include "oslayer.h"

namespace {

TEST(LocaleName, WindowsLanguageIds)
{
    const struct {
        int id;
        const char* name;
    } cases[] = {
        // Portuguese: only Brazil is refined; Croatian and Serbian share 0x1A.
        {0x0416, "pt_BR"}, {0x0816, "pt"}, {0x0404, "zh_TW"}, {0x0804, "zh_CN"}, {0x0C04, "zh"},
        {0x041A, "hr"},    {0x081A, "hr"}, {0x0401, "ar"},    {0x0422, "uk"},    {0x0409, "en"},
        {0x080C, "fr"},    {0x0411, "ja"}, {0x0436, "af"},    {0x042A, "C"},     {0x0000, "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(locale_name_for_language(c.id), c.name);
    }
}

TEST(LocaleName, LangFirstElseTheUserLanguage)
{
    env_guard all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), ctype("LC_CTYPE", nullptr);
    char buf[8];
    {
        env_guard lang("LANG", "de_DE.UTF-8");
        locale_name(buf, sizeof buf);
        EXPECT_STREQ(buf, "de_DE.U"); // cut to the buffer
    }
    // An empty LANG counts as unset.
    for (const char* value : {"", (const char*)nullptr}) {
        env_guard lang("LANG", value);
        locale_name(buf, sizeof buf);
        EXPECT_STREQ(buf, locale_name_for_language(os_user_language_id()));
    }
}

// Each category in POSIX order: LC_ALL, the category's own variable, LANG; an empty one counts
// as unset. The language is the messages' category, the code set the character type's.
TEST(LocaleName, PosixOrderForEachCategory)
{
    const struct {
        const char *all, *messages, *ctype, *lang;
        const char* language;
        const char* characters;
    } rows[] = {
        {"C", nullptr, nullptr, "fr_FR.UTF-8", "C", "C"},
        {nullptr, nullptr, nullptr, "fr_FR.UTF-8", "fr_FR.UTF-8", "fr_FR.UTF-8"},
        {nullptr, "de_DE", "C", "fr_FR.UTF-8", "de_DE", "C"},
        {nullptr, "", "", "fr_FR", "fr_FR", "fr_FR"},
        {"", "pt_BR", nullptr, "fr_FR", "pt_BR", "fr_FR"},
        {"ja_JP", "de_DE", "C", "fr_FR", "ja_JP", "ja_JP"},
    };
    for (const auto& r : rows) {
        env_guard all("LC_ALL", r.all), messages("LC_MESSAGES", r.messages),
            ctype("LC_CTYPE", r.ctype), lang("LANG", r.lang);
        char buf[32];
        locale_name(buf, sizeof buf);
        EXPECT_STREQ(buf, r.language) << r.language;
        locale_for("LC_CTYPE", buf, sizeof buf);
        EXPECT_STREQ(buf, r.characters) << r.characters;
    }
}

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

TEST(LocaleName, NormalizeAndCatalogDirectory)
{
    for (const auto& c : cases) {
        char norm[8], dir[8];
        locale_normalize(c.name, norm, sizeof norm);
        locale_catalog_dir(c.name, dir, sizeof dir);
        EXPECT_STREQ(norm, c.normalized) << c.name;
        EXPECT_STREQ(dir, c.catalog_dir) << c.name;
    }
}

TEST(LocaleName, SmallBuffersStayTerminated)
{
    char out[3];
    locale_normalize("fr_CA", out, sizeof out);
    EXPECT_STREQ(out, "fr");
    locale_catalog_dir("fr_CA", out, sizeof out);
    EXPECT_STREQ(out, "fr");
}

} // namespace
