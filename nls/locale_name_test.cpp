#include "locale_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>

#include "oslayer.h"

namespace {

void put_env(const std::string& name, const std::string& value)
{
    static std::deque<std::string> pool;
    pool.push_back(name + "=" + value);
    putenv(pool.back().data());
}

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
    const char* saved = std::getenv("LANG");
    std::string keep = saved ? saved : "";
    char buf[8];

    put_env("LANG", "de_DE.UTF-8");
    locale_name(buf, sizeof buf);
    EXPECT_STREQ(buf, "de_DE.U"); // cut to the buffer

    // An empty LANG counts as unset.
    put_env("LANG", "");
    locale_name(buf, sizeof buf);
    EXPECT_STREQ(buf, locale_name_for_language(os_user_language_id()));

    put_env("LANG", keep);
}

} // namespace
