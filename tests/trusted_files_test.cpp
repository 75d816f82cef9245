// A privileged run and the files around it: one that the environment names and that another
// account could have planted is skipped with one warning, the installation's own taking its
// place; an installation that an account other than root owns goes on working under root.
// Both need root, to give files to another account; the method is then privileged natively,
// and under wine too, whose token is an elevated administrator's.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "catalog_fixture.h"
#include "harness.h"
#include "registration.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t OTHER = 65534; // an account of no one, as a user who planted the file

// A run of the method (or of its copy at relpath) that finds no gateway: port 1 on the
// loopback, where nothing listens. Its lines carry texts of the qzb catalog.
run_result run_unreached(const env_list& env, const std::string& relpath = "")
{
    std::vector<std::string> args = {"-t", "GS", "-n",    "127.0.0.1", "-p",
                                     "1",  "-c", "TRUST", "PAYJOB"};
    if (relpath.empty()) return run_method(args, env, 120);
    return run_installed(relpath, args, env, 120);
}

// The installation's English qzb catalog, every text of the method's set marked.
std::string planted_catalog()
{
    std::istringstream in(read_file(test_source_dir() + "/catalogs/C/qzb.msg"));
    std::string source, line;
    bool marked = false;
    while (std::getline(in, line)) {
        if (line.rfind("$set ", 0) == 0) marked = line.rfind("$set 100 ", 0) == 0;
        size_t digits = line.find_first_not_of("0123456789");
        if (marked && digits > 0 && digits != std::string::npos && line[digits] == ' ')
            line.insert(digits + 1, "PLANTED ");
        source += line + "\n";
    }
    return catalog_from_source(source);
}

std::vector<std::string> untrusted_lines(const std::string& err)
{
    std::vector<std::string> found;
    for (const std::string& l : lines_of(err))
        if (l.rfind("EQK91000043", 0) == 0) found.push_back(l);
    return found;
}

TEST(TrustedFilesE2E, AFileAnotherAccountCouldHavePlantedIsSkippedWithOneWarning)
{
    E2E_REQUIRE_INSTALL();
    if (geteuid() != 0) GTEST_SKIP() << "another account's file needs root to make";
    std::string cats = scratch_dir("planted-catalog"), dbs = scratch_dir("planted-database");
    std::string linked = scratch_dir("planted-linked"), links = scratch_dir("planted-link");
    ASSERT_EQ(write_file(cats + "/qzb.cat", planted_catalog()), 0);
    ASSERT_EQ(write_file(linked + "/qzb.cat", planted_catalog()), 0);
    ASSERT_EQ(symlink((linked + "/qzb.cat").c_str(), (links + "/qzb.cat").c_str()), 0);
    std::string db = dbs + "/components";
    ASSERT_EQ(write_file(db, "ZANDREL 8.1 " + e2e_install_dir_for_method() + " planted\n"), 0);
    const std::string other = e2e_under_wine() ? " is owned by S-1-5-7" : " is owned by user 65534";
    const struct {
        const char* variable;
        std::string value;   // names the planted file
        std::string file;    // the file as the warning names it
        std::string spoiled; // what becomes another account's (chown) or anyone's (chmod)
        bool chown_it;
        std::string shown; // what the planted file shows while it is trusted
        std::string why;
    } rows[] = {
        {"NLSPATH", e2e_path_for_method(cats + "/%N.cat"), e2e_path_for_method(cats + "/qzb.cat"),
         cats, true, "%EQK91000001  PLANTED Cannot connect",
         "folder " + e2e_path_for_method(cats) + other},
        // A link to a catalog of root's own, in a folder given to another account.
        {"NLSPATH", e2e_path_for_method(links + "/%N.cat"), e2e_path_for_method(links + "/qzb.cat"),
         linked, true, "%EQK91000001  PLANTED Cannot connect",
         "folder " + e2e_path_for_method(linked) + other},
        {"GRENDIX_COMPONENT_FILE", e2e_path_for_method(db), e2e_path_for_method(db), db, false,
         "Installed for group 'planted'.",
         e2e_under_wine() ? "is writable by S-1-1-0" : "is writable by group or others"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        run_result usual = run_unreached({{r.variable, "\x01"}});
        run_result trusted = run_unreached({{r.variable, r.value}});
        EXPECT_NE((trusted.out + trusted.err).find(r.shown), std::string::npos)
            << trusted.out << trusted.err;
        EXPECT_EQ(untrusted_lines(trusted.err), std::vector<std::string>{}) << trusted.err;

        if (r.chown_it)
            ASSERT_EQ(chown(r.spoiled.c_str(), OTHER, OTHER), 0);
        else
            ASSERT_EQ(chmod(r.spoiled.c_str(), 0666), 0);
        run_result spoiled = run_unreached({{r.variable, r.value}});
        EXPECT_EQ(spoiled.status, usual.status);
        EXPECT_EQ(spoiled.out, usual.out);
        std::string warning = "EQK91000043W The file " + r.file + " is not used: " + r.why +
                              "; the installation's own is used instead.";
        EXPECT_EQ(untrusted_lines(spoiled.err), std::vector<std::string>{warning});
        std::string err = spoiled.err;
        size_t at = err.find(warning);
        if (at != std::string::npos) err.erase(at, err.find('\n', at) + 1 - at);
        EXPECT_EQ(err, usual.err);
    }
}

// The installation under test copied whole (but its documents) into a scratch folder.
std::string copy_installation(const std::string& name)
{
    std::string dir = scratch_dir(name);
    for (const char* part : {"methods", "catalog", "codeset", "localopts"})
        fs::copy(e2e_install_dir() + "/" + part, dir + "/" + part, fs::copy_options::recursive);
    return dir;
}

TEST(TrustedFilesE2E, AnInstallationOwnedByAnotherAccountWorksUnchangedUnderRoot)
{
    E2E_REQUIRE_INSTALL();
    if (geteuid() != 0) GTEST_SKIP() << "another account's installation needs root to make";
    // wine shows another Unix account as Anonymous (S-1-5-7), which is no user account: the
    // method refuses such an installation's owner before anything else (EQK11200024E).
    if (e2e_under_wine()) GTEST_SKIP() << "wine cannot give the installation a user account";
    std::string dir = copy_installation("site-installation");
    std::string program = fs::path(e2e_method_path()).filename().string();
    ASSERT_EQ(write_file(dir + "/methods/TRUST_videvu.opts", "Encryption = NO\n"), 0);
    ASSERT_EQ(
        write_file(dir + "/components", "ZANDREL 8.1 " + e2e_path_for_method(dir) + " site\n"), 0);
    // The installation's own files, and the same named through the environment.
    env_list env = {{"GRENDIX_COMPONENT_FILE", e2e_path_for_method(dir + "/components")},
                    {"NLSPATH", e2e_path_for_method(dir + "/catalog/C/%N.cat")},
                    {"KVX_NLXDIR", e2e_path_for_method(dir)},
                    {"NLX_CODESET", "1252"}};
    std::string relpath =
        fs::relative(fs::path(dir) / "methods" / program, e2e_install_dir()).generic_string();
    run_result root_owned = run_unreached(env, relpath);
    EXPECT_NE(root_owned.err.find("Installed for group 'site'."), std::string::npos)
        << root_owned.err;
    EXPECT_NE(root_owned.out.find("%EQK91000001  Cannot connect"), std::string::npos)
        << root_owned.out;

    for (const auto& e : fs::recursive_directory_iterator(dir))
        ASSERT_EQ(lchown(e.path().c_str(), OTHER, OTHER), 0) << e.path();
    ASSERT_EQ(chown(dir.c_str(), OTHER, OTHER), 0);
    run_result site_owned = run_unreached(env, relpath);
    EXPECT_EQ(site_owned.status, root_owned.status);
    EXPECT_EQ(site_owned.out, root_owned.out);
    EXPECT_EQ(site_owned.err, root_owned.err);
}

// The folders that lead to the program are trusted as the program is (whoever could change one
// could replace it): a database in the installation's own folder is read even when that folder
// is open to everyone, while one in an open folder below it is not.
TEST(TrustedFilesE2E, TheFoldersThatLeadToTheProgramAreTrustedAsTheProgram)
{
    E2E_REQUIRE_INSTALL();
    if (geteuid() != 0) GTEST_SKIP() << "a privileged run needs root";
    std::string dir = copy_installation("open-installation");
    std::string program = fs::path(e2e_method_path()).filename().string();
    std::string below = dir + "/open";
    ASSERT_EQ(mkdir(below.c_str(), 0755), 0);
    ASSERT_EQ(write_file(dir + "/methods/TRUST_videvu.opts", "Encryption = NO\n"), 0);
    std::string line = "ZANDREL 8.1 " + e2e_path_for_method(dir) + " site\n";
    ASSERT_EQ(write_file(dir + "/components", line), 0);
    ASSERT_EQ(write_file(below + "/components", line), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(below.c_str(), 0777), 0);
    std::string relpath =
        fs::relative(fs::path(dir) / "methods" / program, e2e_install_dir()).generic_string();

    run_result beside = run_unreached(
        {{"GRENDIX_COMPONENT_FILE", e2e_path_for_method(dir + "/components")}}, relpath);
    EXPECT_NE(beside.err.find("Installed for group 'site'."), std::string::npos) << beside.err;
    EXPECT_EQ(untrusted_lines(beside.err), std::vector<std::string>{}) << beside.err;

    run_result open = run_unreached(
        {{"GRENDIX_COMPONENT_FILE", e2e_path_for_method(below + "/components")}}, relpath);
    EXPECT_EQ(open.err.find("Installed for group 'site'."), std::string::npos) << open.err;
    std::vector<std::string> warned = untrusted_lines(open.err);
    ASSERT_EQ(warned.size(), 1u) << open.err;
    EXPECT_NE(warned[0].find("folder " + e2e_path_for_method(below) + " is writable by"),
              std::string::npos)
        << warned[0];

    // The program's own folder is still weighed as a home for the trace: not while others may
    // write there, as soon as they may not.
    std::string methods = dir + "/methods", opts = methods + "/videvu.opts";
    ASSERT_EQ(
        write_file(opts, "TraceFolder = " + e2e_path_for_method(methods) + "\n" + read_file(opts)),
        0);
    ASSERT_EQ(chmod(methods.c_str(), 0777), 0);
    env_list traced = {{"VIDEVU_TRACE", e2e_path_for_method(methods + "/run.trace")}};
    run_result shared = run_installed(relpath, {"-t", "LJ", "-x", "JOB"}, traced, 20);
    EXPECT_EQ(shared.err.rfind("EQK91000030  ", 0), 0u) << shared.err;
    EXPECT_FALSE(fs::exists(methods + "/run.trace"));
    ASSERT_EQ(chmod(methods.c_str(), 0755), 0);
    EXPECT_EQ(run_installed(relpath, {"-t", "LJ", "-x", "JOB"}, traced, 20).err, "");
    EXPECT_NE(read_file(methods + "/run.trace").find("run started"), std::string::npos);
}

} // namespace
