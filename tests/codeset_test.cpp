// The installed code-set tables at work: the machine's code set taken from a French locale
// (under wine its ANSI code page, 1252), found through NLXDIR or, for the method, in its own
// installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace {

env_list french(bool method, bool nlxdir = true)
{
    env_list env = {{"LC_ALL", "fr_FR.UTF-8"},
                    {"LANG", "fr_FR.UTF-8"},
                    {"NLXDIR", nlxdir ? e2e_install_dir() : "\x01"},
                    {"KVX_NLXDIR", "\x01"}};
    // Natively the French locale is UTF-8; name its Windows code page for the method.
    if (method && !e2e_under_wine())
        env.push_back({"NLX_CODESET", "WINDOWS-1252"});
    else
        env.push_back({"NLX_CODESET", "\x01"});
    return env;
}

TEST(CodesetE2E, UcvconvWritesTheCodeSetOfTheLocale)
{
    E2E_REQUIRE_INSTALL();
    std::string dir = scratch_dir("codeset");
    write_file(dir + "/in.txt",
               "Le travail est termin\xC3\xA9 \xC3\xA0 12:05, co\xC3\xBBt 15 \xE2\x82\xAC\n");
    std::string bin = e2e_under_wine() ? "bin/ucvconv.exe" : "bin/ucvconv";
    run_result r = run_installed(bin, {"-f", "UTF-8", "-t", "OS", dir + "/in.txt"}, french(false));
    ASSERT_EQ(r.status, 0) << r.err;
    if (e2e_under_wine()) // ANSI code page 1252
        EXPECT_EQ(r.out, "Le travail est termin\xE9 \xE0 12:05, co\xFBt 15 \x80\n");
    else // the locale's own code set, UTF-8: unchanged
        EXPECT_EQ(r.out,
                  "Le travail est termin\xC3\xA9 \xC3\xA0 12:05, co\xC3\xBBt 15 \xE2\x82\xAC\n");

    // The EBCDIC side: a line feed is written as 0x15 and an unmappable character as 0x6F.
    r = run_installed(bin, {"-c", "-f", "UTF-8", "-t", "IBM-1047", dir + "/in.txt"}, french(false));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.substr(0, 2), "\xD3\x85");
    EXPECT_EQ(r.out.back(), '\x15');
    EXPECT_NE(r.out.find('\x6F'), std::string::npos); // the euro sign
}

// Like iconv: input that cannot be converted stops the run with its byte offset, unless -c.
TEST(CodesetE2E, UcvconvStatusesOffsetsAndTheTableList)
{
    E2E_REQUIRE_INSTALL();
    std::string dir = scratch_dir("ucvconv");
    std::string bin = e2e_under_wine() ? "bin/ucvconv.exe" : "bin/ucvconv";
    env_list env = {{"NLXDIR", e2e_install_dir()}, {"KVX_NLXDIR", "\x01"}};
    struct {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        std::string err; // a part of standard error
    } rows[] = {
        {{"-f", "UTF-8", "-t", "ISO-8859-1"},
         "ab\xC3\xA9?\xE2\x82\xAC\n",
         1,
         "ab\xE9?",
         "byte offset 5: the target code set has no such character"},
        {{"-c", "-f", "UTF-8", "-t", "ISO-8859-1"},
         "ab\xC3\xA9?\xE2\x82\xAC\n",
         0,
         "ab\xE9??\n",
         ""},
        {{"-f", "UTF-8", "-t", "UTF-8"},
         "ab\xFF\xFE"
         "cd",
         1,
         "ab",
         "byte offset 2: the bytes"},
        {{"-f", "UTF-8", "-t", "1252"}, "ab\xE2\x82", 1, "ab", "byte offset 2: the input ends"},
        {{"-f", "932", "-t", "UTF-8"}, "x\x82\xA0y", 0, "x\xE3\x81\x82y", ""},
        {{"-f", "932", "-t", "IBM-1047"}, "AB\x82\xA0", 1, "\xC1\xC2", "byte offset 2"},
    };
    for (const auto& row : rows) {
        write_file(dir + "/in", row.input);
        std::vector<std::string> args = row.args;
        args.push_back(dir + "/in");
        run_result r = run_installed(bin, args, env);
        EXPECT_EQ(r.status, row.status) << row.args[1] << r.err;
        EXPECT_EQ(r.out, row.out) << row.args[1];
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        if (row.err.empty()) EXPECT_EQ(r.err, "");
    }

    // Without NLXDIR the installation's own tables.
    run_result r = run_installed(bin, {"-l"}, {{"NLXDIR", "\x01"}, {"KVX_NLXDIR", "\x01"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ISO88591 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" LATIN1"), std::string::npos) << r.out;
    r = run_installed(bin, {"-l"}, {{"NLXDIR", dir}, {"KVX_NLXDIR", "\x01"}, {"BINDIR", "\x01"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("NLXDIR"), std::string::npos) << r.err;
    r = run_installed(bin, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: ucvconv", 0), 0u) << r.out;

    // Each failure names its cause: the file and the system's reason, the option.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } failures[] = {
        {{"-f", "UTF-8", "-t", "UTF-8", dir}, 1, "ucvconv: cannot "}, // a directory
        {{"-f", "UTF-8", "-t", "UTF-8", dir + "/absent"}, 1, "ucvconv: cannot open "},
        {{"-x", "in"}, 2, "ucvconv: unknown option -x"},
        {{"-c", "-f"}, 2, "ucvconv: -f needs a code set"},
    };
    for (const auto& f : failures) {
        r = run_installed(bin, f.args, env);
        EXPECT_EQ(r.status, f.status) << f.args[0];
        EXPECT_EQ(r.err.rfind(f.err, 0), 0u) << r.err;
        if (f.status == 1) {
            // The reason follows the file's name: "cannot open|read NAME: REASON".
            size_t colon = r.err.find(": ", f.err.size());
            ASSERT_NE(colon, std::string::npos) << r.err;
            EXPECT_GT(r.err.find('\n'), colon + 2) << r.err;
        }
    }
}

TEST(CodesetE2E, MethodTextsReachTheJobManagerInCodePage1252)
{
    E2E_REQUIRE_INSTALL();
    if (!std::filesystem::exists(e2e_install_dir() + "/catalog/fr_FR"))
        GTEST_SKIP() << "no French catalogs in this installation";
    // Through NLXDIR, and without it from the installation's own tables.
    for (bool nlxdir : {true, false}) {
        SCOPED_TRACE(nlxdir ? "NLXDIR" : "no NLX variable");
        run_result r = run_method({"-U"}, french(true, nlxdir)); // the usage names "hôte"
        std::string text = r.out + r.err;
        EXPECT_NE(text.find("EQK91000014"), std::string::npos) << text;
        EXPECT_NE(text.find_first_of("\xE9\xF4"), std::string::npos) << text; // é, ô in 1252
        EXPECT_EQ(text.find('\xC3'), std::string::npos) << text;              // no UTF-8 left
    }
}

TEST(CodesetE2E, MethodTextsFollowTheCodeSetOfTheUsersLocale)
{
    // No NLX_CODESET: the code set comes from the locale (LC_ALL over LANG), which the
    // statically linked Linux build reads from the system's locale archive; under wine from
    // code page 1252. The language follows LC_ALL too: LC_ALL=C gives the English text, not
    // the French one with "?" for its accents.
    E2E_REQUIRE_INSTALL();
    if (!std::filesystem::exists(e2e_install_dir() + "/catalog/fr_FR"))
        GTEST_SKIP() << "no French catalogs in this installation";
    struct {
        const char* lc_all;
        const char* native; // "hôte" as written natively
        const char* wine;   // and under wine
    } cases[] = {
        {"fr_FR.UTF-8", "h\xC3\xB4te", "h\xF4te"},
        {"C", "host", "host"}, // LC_ALL=C: English and ASCII, whatever LANG says
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lc_all);
        const char* want = e2e_under_wine() ? c.wine : c.native;
        if (!want) continue;
        run_result r = run_method({"-U"}, {{"LC_ALL", c.lc_all},
                                           {"LANG", "fr_FR.UTF-8"},
                                           {"NLXDIR", e2e_install_dir()},
                                           {"KVX_NLXDIR", "\x01"},
                                           {"NLX_CODESET", "\x01"}});
        std::string text = r.out + r.err;
        EXPECT_NE(text.find(std::string("-n ") + want), std::string::npos) << text;
    }
}

} // namespace
