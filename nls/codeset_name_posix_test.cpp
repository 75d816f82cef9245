// The machine's code-set name on POSIX: "OS", "WIN" and "DOS" are the code set of the user's
// locale, read without changing the process's own locale.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "codeset.h"
#include "codeset_fixture.h"
#include "env_guard.h"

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
