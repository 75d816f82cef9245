// As root, catalogs and code-set tables that the environment names are taken only from files
// out of other accounts' reach; the installation's own stand in for a table refused.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "catalog.h"
#include "catalog_fixture.h"
#include "codeset.h"
#include "codeset_fixture.h"
#include "codeset_paths.h"
#include "env_guard.h"
#include "oslayer.h"
#include "scratch.h"

namespace {

constexpr uid_t OTHER = 65534;

TEST(TrustedFiles, RootSkipsACatalogOfAnotherAccountInTheSearch)
{
    if (!os_privileged()) GTEST_SKIP() << "the rule applies to root only; this account is not";
    std::string dir = scratch_dir("nlspath_owner");
    write_file(dir + "/fr_FR/own.cat", catalog_from_source("1 own planted\n"));
    write_file(dir + "/C/own.cat", catalog_from_source("1 own catalog\n"));
    ASSERT_EQ(chown((dir + "/fr_FR/own.cat").c_str(), OTHER, OTHER), 0);
    env_guard nlspath("NLSPATH", (dir + "/%L/%N.cat").c_str());
    env_guard lang("LANG", "fr_FR"), all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
    nlx::nl_catd h = nlx::catopen("own", 0);
    EXPECT_STREQ(nlx::catgets(h, 1, 1, ""), "own catalog"); // as if fr_FR had none
    nlx::catclose(h);
}

// Without NLSPATH a catalog is looked for in the working directory, but never by root: even a
// file root owns there may have been put by whoever chose the directory (a job's author).
TEST(TrustedFiles, RootLooksForNoCatalogInTheWorkingDirectory)
{
    if (!os_privileged()) GTEST_SKIP() << "the rule applies to root only; this account is not";
    std::string dir = scratch_dir("catalog_cwd");
    write_file(dir + "/own.cat", catalog_from_source("1 own planted\n"));
    env_guard nlspath("NLSPATH", nullptr);
    char back[4096];
    ASSERT_TRUE(getcwd(back, sizeof back));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    nlx::nl_catd h = nlx::catopen("own", 0);
    ASSERT_EQ(chdir(back), 0);
    EXPECT_EQ(h, nlx::CATD_FAILED);
    if (h != nlx::CATD_FAILED) nlx::catclose(h);
}

// 437 gives 0x82 as e-acute, 1252 as a low quotation mark.
std::string convert_82(const char* name)
{
    cs_converter* cv = cs_open(name);
    if (!cv) return "none";
    char out[16] = {};
    int n = cs_str_to_utf8(cv, "\x82", 1, out, sizeof out);
    cs_close(cv);
    return n < 0 ? "failed" : std::string(out);
}

TEST(TrustedFiles, RootTakesTheInstallationsTableForOneItCannotTrust)
{
    if (!os_privileged()) GTEST_SKIP() << "the rule applies to root only; this account is not";
    std::string d = scratch_dir("nlx_owner");
    const struct {
        const char* name;
        const char* spoiled; // the file made another account's or writable by all
        bool chown_it;       // else chmod 0666
    } rows[] = {
        {"T1", "codeset/T1", true},
        {"T2", "T2", false},
        {"T3", "codeset/T3.real", true}, // what a link in codeset/ names
    };
    write_file(d + "/nlx/codeset/T1", ucv_table("1252"));
    write_file(d + "/nlx/T2", ucv_table("1252"));
    write_file(d + "/nlx/codeset/T3", "T3.real\n");
    write_file(d + "/nlx/codeset/T3.real", ucv_table("1252"));
    for (const char* t : {"/inst/codeset/T1", "/inst/T2", "/inst/codeset/T3"})
        write_file(d + t, ucv_table("437"));
    env_guard kvx("KVX_NLXDIR", nullptr), nlx("NLXDIR", (d + "/nlx").c_str());
    env_guard bin("BINDIR", nullptr);
    cs_set_install_dir((d + "/inst").c_str());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Trusted: the environment's tables, as for any account.
        EXPECT_EQ(convert_82(r.name), "\xE2\x80\x9A");
        std::string spoiled = d + "/nlx/" + r.spoiled;
        if (r.chown_it)
            ASSERT_EQ(chown(spoiled.c_str(), OTHER, OTHER), 0);
        else
            ASSERT_EQ(chmod(spoiled.c_str(), 0666), 0);
        EXPECT_EQ(convert_82(r.name), "\xC3\xA9");
    }
    cs_set_install_dir("");
    EXPECT_EQ(convert_82("T1"), "none"); // no installation: as if absent
    EXPECT_EQ(convert_82("T3"), "none");
}

} // namespace
