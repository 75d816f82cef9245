// The identity banner: the version request, the start-up banner, the registration warning, the
// locale name and the database path from the Windows registry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "registration.h"
#include "test_paths.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const char* const BANNER = "KVX for WINDOWS NT/VIDEVU  8.1     (1.22.1.2.1.4)";
const char* const PATCH_LINE = "Program patch revision: 1.22.1.2.1.4";

// Lines without the reports of catalogs missing from the installation.
std::vector<std::string> lines_without_catalog_reports(const std::string& text)
{
    std::vector<std::string> out;
    for (auto& l : lines_of(text))
        if (l.rfind("catopen on ", 0) != 0) out.push_back(l);
    return out;
}

bool has_line(const std::string& text, const std::string& line)
{
    for (auto& l : lines_of(text))
        if (l == line) return true;
    return false;
}

// The line of message 2225/50 (the locale name) in a text, or "".
std::string locale_line(const std::string& text)
{
    for (auto& l : lines_of(text))
        if (l.rfind("EQK22250050", 0) == 0) return l;
    return "";
}

TEST(Identity, VersionRequest)
{
    E2E_REQUIRE_INSTALL();
    const struct {
        std::vector<std::string> args;
        int status;
        bool patch_line;
    } cases[] = {
        {{"-v"}, 0, true},
        {{"-V", "-t", "LJ", "JOB1"}, 0, true},
        {{"-t", "LJ", "-v", "JOB1"}, 2, false},
        {{"-cDEMO0123456789", "-V", "JOB1"}, 2, false}, // a first argument of 16 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        run_result r = run_method(c.args, with_registration());
        EXPECT_EQ(r.status, c.status);
        std::vector<std::string> want = {BANNER};
        if (c.patch_line) want.push_back(PATCH_LINE);
        want.push_back("Installed for group 'kvxadm'.");
        auto out = lines_of(r.out);
        ASSERT_GE(out.size(), want.size()) << r.out;
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + want.size()), want);
        EXPECT_THAT(out[want.size()], testing::StartsWith("EQK22250050"));
        EXPECT_THAT(r.err, Not(HasSubstr("VIDEVU")));
    }
}

TEST(Identity, StartupBannerOnlyWithoutJobId)
{
    E2E_REQUIRE_INSTALL();
    // Port 1 on the loopback: nothing listens there, so the run ends after start-up.
    std::vector<std::string> args = {"-t", "GS", "-n", "127.0.0.1", "-p", "1", "-c", "DEMO"};

    args.push_back("JOB1");
    run_result r = run_method(args, with_registration(), 120);
    auto err = lines_without_catalog_reports(r.err);
    ASSERT_GE(err.size(), 3u) << r.err;
    EXPECT_EQ(err[0], BANNER);
    EXPECT_EQ(err[1], "Installed for group 'kvxadm'.");
    EXPECT_THAT(err[2], testing::StartsWith("EQK22250050"));
    EXPECT_THAT(r.out, Not(HasSubstr("VIDEVU")));
    EXPECT_FALSE(has_line(r.err, PATCH_LINE));

    args.back() = "JOB1,J0000042";
    r = run_method(args, with_registration(), 120);
    EXPECT_THAT(r.err, Not(HasSubstr("VIDEVU")));
    EXPECT_THAT(r.out, Not(HasSubstr("VIDEVU")));
}

TEST(Identity, UnregisteredInstallationIsWarnedAbout)
{
    E2E_REQUIRE_INSTALL();
    std::string empty_db = scratch_dir("unregistered") + "/components";
    write_file(empty_db, "ZANDREL 8.1 /elsewhere kvxadm\n");
    run_result r = run_method({"-v"}, {{"GRENDIX_COMPONENT_FILE", e2e_path_for_method(empty_db)}});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("EQK11000053E"));
    EXPECT_THAT(r.out, HasSubstr("ZANDREL"));
    EXPECT_THAT(r.out, HasSubstr(e2e_install_dir_for_method()));
    EXPECT_TRUE(has_line(r.out, "Installed for group ''.")) << r.out;
}

TEST(Identity, LocaleNameFromTheUserLanguage)
{
    E2E_REQUIRE_INSTALL();
    // The messages come from the C catalogs whatever the locale, and the line for a known LANG
    // gives the text around the name.
    std::string nlspath = e2e_path_for_method(e2e_install_dir() + "/catalog/C/%N.cat");
    run_result marked =
        run_method({"-v"}, with_registration({{"LANG", "zz_MARK"}, {"NLSPATH", nlspath}}));
    std::string templ = locale_line(marked.out);
    size_t at = templ.find("zz_MARK");
    ASSERT_NE(at, std::string::npos) << marked.out;
    auto expected = [&](const std::string& name) {
        return templ.substr(0, at) + name + templ.substr(at + 7);
    };

    // LC_ALL names the locale; under wine it also sets the Windows user language.
    for (const char* lc_all : {"pt_BR.UTF-8", "pt_PT.UTF-8", "vi_VN.UTF-8"}) {
        SCOPED_TRACE(lc_all);
        run_result r = run_method(
            {"-v"},
            with_registration({{"LANG", "\x01"}, {"LC_ALL", lc_all}, {"NLSPATH", nlspath}}));
        EXPECT_EQ(locale_line(r.out), expected(lc_all)) << r.out;
    }
}

// Under wine the database path comes from the registry when the variable is not set.
TEST(Identity, DatabasePathFromTheRegistry)
{
    E2E_REQUIRE_INSTALL();
    if (!e2e_under_wine()) GTEST_SKIP() << "the registry exists only under Windows";
    std::string prefix = std::getenv("WINEPREFIX") ? std::getenv("WINEPREFIX")
                                                   : test_source_dir() + "/build/wineprefix";
    std::string wine = "WINEPREFIX='" + prefix + "' WINEDEBUG=-all wine reg ";
    std::string key = "\"HKLM\\SOFTWARE\\Grendix Software, Inc.\\ComponentLocationDB\"";
    std::string db = e2e_path_for_method(write_registration("reggroup"));
    ASSERT_EQ(std::system(
                  (wine + "add " + key + " /v DBPath /d '" + db + "' /f >/dev/null 2>&1").c_str()),
              0);
    run_result r = run_method({"-v"}, {{"GRENDIX_COMPONENT_FILE", "\x01"}});
    std::system((wine + "delete " + key + " /f >/dev/null 2>&1").c_str());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has_line(r.out, "Installed for group 'reggroup'.")) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("EQK11000053")));
}

} // namespace
