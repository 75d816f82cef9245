// The machine's code-set name on POSIX: "OS", "WIN" and "DOS" are the code set of the user's
// locale, read without changing the process's own locale.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codeset.h"
#include "codeset_fixture.h"
#include "env_guard.h"
#include "oslayer.h"

TEST(CodesetMachineName, OsIsTheCodeSetOfTheUsersLocale)
{
    std::string nlx = std::filesystem::path(ucv_dir()).parent_path().string();
    env_guard kvx("KVX_NLXDIR", nullptr), dir("NLXDIR", nlx.c_str()), cs("NLX_CODESET", nullptr);
    std::setlocale(LC_CTYPE, "C");
    char name[64];
    {
        env_guard lc("LC_ALL", "C");
        cs_machine_name(name, sizeof name);
        EXPECT_STREQ(name, "ASCII"); // ANSI_X3.4-1968, built in
    }
    {
        env_guard lc("LC_ALL", "fr_FR.UTF-8");
        if (!std::setlocale(LC_CTYPE, "")) GTEST_SKIP() << "fr_FR.UTF-8 is not generated";
        std::setlocale(LC_CTYPE, "C");
        for (const char* n : {"OS", "win", "DOS"}) {
            cs_normalize_name(n, name, sizeof name);
            EXPECT_STREQ(name, "UTF8") << n;
        }
        env_guard set("NLX_CODESET", "zcp-1252");
        cs_machine_name(name, sizeof name);
        EXPECT_STREQ(name, "1252");
    }
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

TEST(CodesetMachineName, TheCodeSetTheLocaleNameStatesNeedsNoLocaleFiles)
{
    // Locales this machine has not generated: the name alone says the code set.
    env_guard ctype("LC_CTYPE", nullptr), lang("LANG", nullptr), cs("NLX_CODESET", nullptr);
    const struct {
        const char* lc_all;
        const char* name;
    } rows[] = {
        {"xx_YY.UTF-8", "UTF-8"},
        {"xx_YY.utf8@euro", "utf8"},
        {"POSIX", "ANSI_X3.4-1968"},
        {"xx_YY.ISO-8859-1", "ISO-8859-1"},
    };
    for (const auto& r : rows) {
        env_guard all("LC_ALL", r.lc_all);
        char buf[64];
        EXPECT_EQ(os_locale_codeset(0, buf, sizeof buf), (int)std::strlen(r.name)) << r.lc_all;
        EXPECT_STREQ(buf, r.name) << r.lc_all;
    }
}

TEST(CodesetMachineName, UtfEightLocalesClassifyBytesAsC)
{
    // Why a UTF-8 locale is never loaded for the C library's character classes: each byte's
    // classes and case are those of "C".
    auto classes = [](int c) {
        return std::string{(char)!!isalpha(c), (char)!!isdigit(c), (char)!!isspace(c),
                           (char)!!isupper(c), (char)!!islower(c), (char)!!isprint(c),
                           (char)!!ispunct(c), (char)!!iscntrl(c), (char)toupper(c),
                           (char)tolower(c)};
    };
    std::setlocale(LC_CTYPE, "C");
    std::vector<std::string> c_classes;
    for (int c = 0; c < 256; ++c) c_classes.push_back(classes(c));
    int tried = 0;
    for (const char* name : {"C.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8"}) {
        if (!std::setlocale(LC_CTYPE, name)) continue;
        ++tried;
        for (int c = 0; c < 256; ++c) EXPECT_EQ(classes(c), c_classes[c]) << name << " " << c;
    }
    std::setlocale(LC_CTYPE, "C");
    if (!tried) GTEST_SKIP() << "no UTF-8 locale is generated";
}
