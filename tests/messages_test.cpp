// Message texts from the installed catalogs: the language of LANG, the English catalog for
// what a language lacks, and the fallback text with its arguments when no catalog is there.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalog_fixture.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

const std::string UNKNOWN_X_EN = "%EQK91000008  Option -x is unknown; -U shows the usage.";
const std::string UNKNOWN_X_FR = "%EQK91000008  L'option -x est inconnue ; -U affiche la syntaxe.";
const std::string NO_VALUE_P_FR = "%EQK91000007  L'option -p demande une valeur.";

run_result rejected(const std::string& lang, const char* option = "-x")
{
    std::vector<std::string> args = {"-t", "LJ", option};
    if (std::string(option) == "-x") args.push_back("JOB");
    return run_method(args, {{"LANG", lang}, {"NLSPATH", "\x01"}});
}

// A copy of the installed method in a scratch installation; returns the directory.
std::string scratch_install(const std::string& name)
{
    std::string dir = scratch_dir(name);
    fs::create_directories(dir + "/methods");
    for (const auto& f : fs::directory_iterator(e2e_install_dir() + "/methods"))
        fs::copy(f.path(), dir + "/methods/" + f.path().filename().string());
    return dir;
}

run_result run_copy(const std::string& dir, const std::vector<std::string>& args,
                    const env_list& env)
{
    fs::path method = fs::path(e2e_method_path()).filename();
    fs::path rel = fs::relative(fs::path(dir) / "methods" / method, e2e_install_dir());
    return run_installed(rel.generic_string(), args, env);
}

TEST(MessagesE2E, TextInTheLanguageOfLang)
{
    E2E_REQUIRE_INSTALL();
    struct {
        const char* lang;
        const std::string& line;
        const char* stderr_part; // "" for an empty standard error
    } rows[] = {
        {"C", UNKNOWN_X_EN, ""},
        {"en_US.UTF-8", UNKNOWN_X_EN, ""},
        {"fr_FR.UTF-8", UNKNOWN_X_FR, ""},
        {"fr_CA", UNKNOWN_X_FR, ""},
        {"de_DE", UNKNOWN_X_EN, "qzb.cat error: "}, // no German catalogs: said once, then C
    };
    for (const auto& r : rows) {
        run_result res = rejected(r.lang);
        EXPECT_EQ(res.status, 2) << r.lang;
        EXPECT_EQ(lines_of(res.out), std::vector<std::string>{r.line}) << r.lang;
        if (!*r.stderr_part)
            EXPECT_EQ(res.err, "") << r.lang;
        else
            EXPECT_NE(res.err.find(r.stderr_part), std::string::npos) << res.err;
    }
    run_result res = rejected("fr_FR", "-p");
    EXPECT_EQ(lines_of(res.out), std::vector<std::string>{NO_VALUE_P_FR});
}

TEST(MessagesE2E, FrenchInstallationShowsNoEnglish)
{
    E2E_REQUIRE_INSTALL();
    // Port 1 on the loopback: nothing listens, so the run shows the start-up banner (zandrel)
    // and the failed connection (qzb, with the transport's text from grendix).
    run_result res = run_method({"-t", "GS", "-n", "127.0.0.1", "-p", "1", "-c", "FR", "JOB1"},
                                {{"LANG", "fr_FR.UTF-8"}, {"NLSPATH", "\x01"}}, 120);
    EXPECT_EQ(res.status, 2);
    EXPECT_EQ(res.err.find("catopen"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("EQK22250050  Param"), std::string::npos) << res.err;
    EXPECT_NE(res.out.find("%EQK91000001  Connexion "), std::string::npos) << res.out;
    EXPECT_NE(res.out.find("EQK11050007  Connexion refus"), std::string::npos) << res.out;
}

TEST(MessagesE2E, MessageMissingInFrenchComesFromEnglish)
{
    E2E_REQUIRE_INSTALL();
    std::string dir = scratch_install("fr-partial");
    fs::create_directories(dir + "/catalog/C");
    fs::copy(e2e_install_dir() + "/catalog/C/qzb.cat", dir + "/catalog/C/qzb.cat");
    ASSERT_EQ(write_catalog(dir + "/catalog/fr_FR/qzb.cat",
                            "$set 1\n1 qzb partiel\n$set 100\n7 L'option !1 demande une valeur.\n"),
              0);
    env_list env = {{"LANG", "fr_FR"}, {"NLSPATH", "\x01"}};
    run_result res = run_copy(dir, {"-t", "LJ", "-x", "JOB"}, env);
    EXPECT_EQ(lines_of(res.out), std::vector<std::string>{UNKNOWN_X_EN});
    res = run_copy(dir, {"-t", "LJ", "-p"}, env);
    EXPECT_EQ(lines_of(res.out), std::vector<std::string>{NO_VALUE_P_FR});
    EXPECT_EQ(res.err, "");
}

TEST(MessagesE2E, NoCatalogShowsTheArguments)
{
    E2E_REQUIRE_INSTALL();
    std::string dir = scratch_install("no-catalog");
    run_result res = run_copy(dir, {"-t", "LJ", "-x", "JOB"}, {{"LANG", "C"}, {"NLSPATH", "\x01"}});
    EXPECT_EQ(res.status, 2);
    EXPECT_EQ(lines_of(res.out), std::vector<std::string>{"%EQK91000008  NO MSG: -x,,,,"});
    EXPECT_EQ(res.err.rfind("catopen on ", 0), 0u) << res.err;
    EXPECT_NE(res.err.find("qzb.cat error: "), std::string::npos) << res.err;
}

// A translation in catalog/<ll_CC>/ is found for any ll_CC.<codeset> locale, also for a
// language that the catalog directories map elsewhere (fr_CA would take fr_FR); LC_ALL and
// LC_MESSAGES come before LANG.
TEST(MessagesE2E, CatalogFolderOfTheLocalesOwnName)
{
    E2E_REQUIRE_INSTALL();
    std::string dir = scratch_install("ll-cc");
    fs::create_directories(dir + "/catalog/C");
    fs::copy(e2e_install_dir() + "/catalog/C/qzb.cat", dir + "/catalog/C/qzb.cat");
    for (const char* folder : {"de_DE", "fr_CA"})
        ASSERT_EQ(write_catalog(dir + "/catalog/" + folder + "/qzb.cat",
                                std::string("$set 1\n1 qzb ") + folder +
                                    "\n$set 100\n8 Option !1 " + folder + ".\n"),
                  0);
    const struct {
        env_list env;
        const char* line;
    } rows[] = {
        {{{"LANG", "de_DE.UTF-8"}}, "%EQK91000008  Option -x de_DE."},
        {{{"LANG", "fr_CA.ISO8859-1"}}, "%EQK91000008  Option -x fr_CA."},
        {{{"LANG", "C"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, "%EQK91000008  Option -x de_DE."},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "C"}}, UNKNOWN_X_EN.c_str()},
    };
    for (const auto& r : rows) {
        env_list env = r.env;
        env.push_back({"NLSPATH", "\x01"});
        run_result res = run_copy(dir, {"-t", "LJ", "-x", "JOB"}, env);
        EXPECT_EQ(lines_of(res.out), std::vector<std::string>{r.line}) << res.err;
    }
}

} // namespace
