/*
 * Exercises the component database through its public calls, against files written into a scratch
 * directory that TearDown removes afterwards. ComponentDb covers lookups, the directory and
 * version filters, keep_open continuation and locating the path. Registration points the
 * installation directory at a scratch "Inst" and checks check_install_registration's silent match
 * and its messages, captured from stdout. Each lookup builds a fresh component_query and restarts,
 * so no state carries over between cases. The privileged test runs only as root and shows that a
 * refused GRENDIX_COMPONENT_FILE falls back to the path already in the buffer.
 */
#include "component_db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "env_guard.h"
#include "install_paths.h"
#include "scratch.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

class ComponentDb : public testing::Test {
  protected:
    fs::path dir = scratch_dir("component_db");
    // The cases that put a path into q.db_path rely on GRENDIX_COMPONENT_FILE not being set, since
    // db_path prefers the variable whenever it is set, not empty and not refused.
    env_guard db_env{COMPDB_ENV, nullptr};

    void TearDown() override { fs::remove_all(dir); }
    void use_db(const std::string& path) { test_setenv(COMPDB_ENV, path.c_str()); }
    // Binary mode keeps "\r\n" and NUL bytes exactly as given. The default name makes every call
    // overwrite the same file, so each loop iteration rewrites the one database.
    std::string write_db(const std::string& content, const char* name = "components")
    {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

// result is the expected return of component_lookup. The out_ fields are compared only when result
// is 0, so failing cases leave them at their defaults.
struct lookup_case {
    const char* what;
    std::string db;
    const char* name;
    const char* group;
    const char* version;
    uint32_t flags;
    std::string dir;
    int result;
    // On a match: fields 1, 2, 3 and 4 of the line.
    const char* out_name = "";
    const char* out_version = "";
    std::string out_dir = "";
    const char* out_group = "";
};

TEST_F(ComponentDb, LookupMatchesEveryFilter)
{
    const std::string long_dir = std::string(1100, 'd');
    // dirbuf holds COMPDB_PATH_SIZE (1024) bytes and a directory must satisfy strlen + 1 <=
    // dir_size. 1023 + 1 = 1024 fits; 1024 + 1 = 1025 does not.
    const std::string dir_1023 = std::string(1023, 'd');
    // A line longer than a database line: its tail must not pass for a line of its own.
    const std::string overlong = "OTHER 1 /o g" + std::string(1150, ' ') + "ZANDREL 1 /x g\n";
    // A NUL byte hides the rest of the line from strlen; the line is still 1151 bytes long.
    std::string nul_smuggled = std::string("GRENDIX 8.1 /legit grp") + '\0';
    // The prefix is 22 bytes; with the NUL it is 23, and 1128 x's bring the length to 1151.
    // ZANDREL therefore starts beyond the 1150 bytes read_line keeps. split_fields stops at the
    // NUL and sees only GRENDIX's four fields.
    nul_smuggled += std::string(1151 - nul_smuggled.size(), 'x') + "ZANDREL 9.9 /smuggled evilgrp";
    // In the overlong line, "OTHER 1 /o g" is 12 bytes and 1150 blanks follow, so ZANDREL begins
    // at byte 1162 and is dropped. The directory size check runs before the filters, so the
    // 1100-byte directory on the GRENDIX line ends the lookup even though that line would not
    // match.
    const lookup_case cases[] = {
        {"name and directory ignore case", "zandrel 8.1 /Opt/KVX kvxadm\n", "ZANDREL", "", "", 0,
         "/opt/kvx", 0, "zandrel", "8.1", "/Opt/KVX", "kvxadm"},
        {"names of another length differ", "ZANDRELX 8.1 /a g1\nZANDREL 8.1 /b g2\n", "ZANDREL", "",
         "", 0, "", 0, "ZANDREL", "8.1", "/b", "g2"},
        {"directory filter", "ZANDREL 8.1 /a g1\nZANDREL 8.1 /A/b g2\n", "ZANDREL", "", "", 0,
         "/a/B", 0, "ZANDREL", "8.1", "/A/b", "g2"},
        {"group filter", "ZANDREL 8.1 /a g1\nZANDREL 8.1 /b g2\n", "", "G2", "", 0, "", 0,
         "ZANDREL", "8.1", "/b", "g2"},
        {"runs of blanks, commas and tabs", "GRENDIX,, 8.0\t\t/opt/a ,grp\n", "GRENDIX", "", "", 0,
         "", 0, "GRENDIX", "8.0", "/opt/a", "grp"},
        {"missing group is empty", "ZANDREL 8.1 /a\n", "ZANDREL", "", "", 0, "", 0, "ZANDREL",
         "8.1", "/a", ""},
        {"blank lines and Windows line ends", "\r\n\nZANDREL 8.1 /a g\r\n", "ZANDREL", "", "", 0,
         "", 0, "ZANDREL", "8.1", "/a", "g"},
        {"exact version", "ZANDREL 8.1 /a g\nZANDREL 9.0 /b g\n", "ZANDREL", "", "9.0",
         COMPDB_VERSION_EXACT, "", 0, "ZANDREL", "9.0", "/b", "g"},
        {"major version", "ZANDREL 8.1 /a g\nZANDREL 9.0 /b g\n", "ZANDREL", "", "9.4",
         COMPDB_VERSION_MAJOR, "", 0, "ZANDREL", "9.0", "/b", "g"},
        {"no line matches", "GRENDIX 8.1 /a g\nZANDREL 8.1 /b g\n", "ZANDREL", "", "", 0, "/c",
         COMPDB_NO_MATCH},
        {"empty database", "", "ZANDREL", "", "", 0, "", COMPDB_NO_MATCH},
        {"directory of 1023 fits", "ZANDREL 8.1 " + dir_1023 + " g\n", "ZANDREL", "", "", 0, "", 0,
         "ZANDREL", "8.1", dir_1023, "g"},
        {"directory of 1024 does not fit", "ZANDREL 8.1 " + dir_1023 + "d g\n", "ZANDREL", "", "",
         0, "", COMPDB_DIR_TOO_LONG},
        {"directory of 1100 does not fit, even on a line that does not match",
         "GRENDIX 8.1 " + long_dir + " g\nZANDREL 8.1 /a g\n", "ZANDREL", "", "", 0, "",
         COMPDB_DIR_TOO_LONG},
        {"tail of an overlong line", overlong, "ZANDREL", "", "", 0, "", COMPDB_NO_MATCH},
        {"tail of an overlong line behind a NUL byte", nul_smuggled, "ZANDREL", "", "", 0, "",
         COMPDB_NO_MATCH},
        {"the line before the NUL byte still counts", nul_smuggled, "GRENDIX", "", "", 0, "", 0,
         "GRENDIX", "8.1", "/legit", "grp"},
    };
    // Each case restarts with restart 1. dirbuf supplies the directory filter from c.dir and also
    // receives field 3 on a match.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        component_query q;
        std::snprintf(q.db_path, sizeof q.db_path, "%s", write_db(c.db).c_str());
        q.name.assign(c.name);
        q.group.assign(c.group);
        q.version.assign(c.version);
        q.match_flags = c.flags;
        char dirbuf[COMPDB_PATH_SIZE];
        std::snprintf(dirbuf, sizeof dirbuf, "%s", c.dir.c_str());
        EXPECT_EQ(component_lookup(q, dirbuf, sizeof dirbuf, 1), c.result);
        // Every case ends closed: matches because keep_open is 0, and failures because
        // component_lookup closes at the end of the text or on an oversized directory.
        EXPECT_FALSE(q.db_open); // closed without keep_open
        if (c.result != 0) continue;
        EXPECT_STREQ(q.name.c_str(), c.out_name);
        EXPECT_STREQ(q.version.c_str(), c.out_version);
        EXPECT_EQ(std::string(dirbuf), c.out_dir);
        EXPECT_STREQ(q.group.c_str(), c.out_group);
    }
}

TEST_F(ComponentDb, DirectoryFilterIgnoresAFinalSeparator)
{
    // dir_length drops any run of final '/' or '\' but keeps a lone root, and the comparison
    // ignores case. For example, "/opt/kvx//" and "/OPT/KVX" both compare 8 bytes, while "/"
    // against "/opt" fails on length, 1 against 4.
    const struct {
        const char* filter;
        const char* field;
        bool match;
    } cases[] = {
        {"/opt/kvx", "/opt/kvx/", true},
        {"/opt/kvx/", "/opt/kvx", true},
        {"/opt/kvx//", "/OPT/KVX", true},
        {"C:\\KVX\\", "c:\\kvx", true},
        {"C:\\kvx", "C:\\kvx\\", true},
        {"C:\\kvx\\", "C:\\kvx/", true},
        {"/", "/", true},
        {"/opt/kvx/", "/opt/kvxa", false},
        {"/opt/kv", "/opt/kvx/", false},
        {"/", "/opt", false},
        {"/opt/kvx/a", "/opt/kvx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " against " + c.field);
        component_query q;
        std::snprintf(q.db_path, sizeof q.db_path, "%s",
                      write_db(std::string("ZANDREL 8.1 ") + c.field + " g\n").c_str());
        char dirbuf[COMPDB_PATH_SIZE];
        std::snprintf(dirbuf, sizeof dirbuf, "%s", c.filter);
        EXPECT_EQ(component_lookup(q, dirbuf, sizeof dirbuf, 1), c.match ? 0 : COMPDB_NO_MATCH);
    }
}

TEST_F(ComponentDb, VersionWithoutFlagIsNoFilterAndSaysSo)
{
    // match_flags stays 0 while a version is given. start_lookup then turns version filtering off
    // and writes a note to stderr, so the first ZANDREL line (8.1, /a) matches and its version is
    // copied back into q.version.
    component_query q;
    std::snprintf(q.db_path, sizeof q.db_path, "%s",
                  write_db("ZANDREL 8.1 /a g\nZANDREL 9.0 /b g\n").c_str());
    q.name.assign("ZANDREL");
    q.version.assign("9.0");
    char dirbuf[COMPDB_PATH_SIZE] = "";
    testing::internal::CaptureStderr();
    int rc = component_lookup(q, dirbuf, sizeof dirbuf, 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(dirbuf, "/a");
    EXPECT_STREQ(q.version.c_str(), "8.1");
    EXPECT_THAT(err, HasSubstr("Exact or Major version flag should be specified\n"));
}

TEST_F(ComponentDb, KeepOpenGoesOnFromTheNextLine)
{
    std::string path = write_db("ZANDREL 8.1 /a g1\nGRENDIX 8.1 /x g\nzandrel 8.2 /b g2\n");
    component_query q;
    std::snprintf(q.db_path, sizeof q.db_path, "%s", path.c_str());
    q.name.assign("ZANDREL");
    q.keep_open = 1;
    char dirbuf[COMPDB_PATH_SIZE] = "";
    ASSERT_EQ(component_lookup(q, dirbuf, sizeof dirbuf, 1), 0);
    EXPECT_STREQ(dirbuf, "/a");
    // The filters are those of the restart, not the fields the match copied back.
    q.name.assign("GRENDIX");
    // Clearing dirbuf shows that the "/b" seen next comes from this call. The directory filter is
    // want_dir, fixed empty at the restart.
    dirbuf[0] = '\0';
    // want_name is still "ZANDREL", so the GRENDIX line is skipped and "zandrel 8.2" matches
    // without regard to case.
    ASSERT_EQ(component_lookup(q, dirbuf, sizeof dirbuf, 0), 0);
    EXPECT_STREQ(dirbuf, "/b");
    EXPECT_STREQ(q.group.c_str(), "g2");
    // The third call runs off the end of the text, returns COMPDB_NO_MATCH and closes.
    EXPECT_EQ(component_lookup(q, dirbuf, sizeof dirbuf, 0), COMPDB_NO_MATCH);
    EXPECT_FALSE(q.db_open);

    // Without keep_open the file is closed after the match: nothing to go on with.
    component_query once;
    std::snprintf(once.db_path, sizeof once.db_path, "%s", path.c_str());
    once.name.assign("ZANDREL");
    ASSERT_EQ(component_lookup(once, dirbuf, sizeof dirbuf, 1), 0);
    // With restart 0 and db_open false, component_lookup returns COMPDB_NO_MATCH before reading
    // anything.
    EXPECT_EQ(component_lookup(once, dirbuf, sizeof dirbuf, 0), COMPDB_NO_MATCH);
}

TEST_F(ComponentDb, LocateChecksThePath)
{
    std::string file = write_db("ZANDREL 8.1 /a g\n");
    std::string missing = (dir / "missing").string();
    char path[COMPDB_PATH_SIZE];

    // With the variable not set, db_path keeps the non-empty buffer. These three calls judge the
    // path given: a regular file, a missing one, and the scratch directory, which stat reports as
    // not regular.
    std::snprintf(path, sizeof path, "%s", file.c_str());
    EXPECT_EQ(locate_component_db(path, COMPDB_READ, 0), COMPDB_OK);
    std::snprintf(path, sizeof path, "%s", missing.c_str());
    EXPECT_EQ(locate_component_db(path, COMPDB_READ, 0), COMPDB_MISSING);
    std::snprintf(path, sizeof path, "%s", dir.string().c_str());
    EXPECT_EQ(locate_component_db(path, COMPDB_READ, 0), COMPDB_NOT_FILE);

    // The environment variable wins over the path in the buffer.
    use_db(file);
    std::snprintf(path, sizeof path, "%s", missing.c_str());
    EXPECT_EQ(locate_component_db(path, COMPDB_READ, 0), COMPDB_OK);
    EXPECT_EQ(std::string(path), file);
    // The buffer still holds the file's path from the call above, yet the variable's missing file
    // is the one judged.
    use_db(missing);
    EXPECT_EQ(locate_component_db(path, COMPDB_READ, 0), COMPDB_MISSING);

    // A lookup reports what locating found.
    component_query q;
    char dirbuf[COMPDB_PATH_SIZE] = "";
    EXPECT_EQ(component_lookup(q, dirbuf, sizeof dirbuf, 1), COMPDB_MISSING);
}

class Registration : public ComponentDb {
  protected:
    std::string inst = (dir / "Inst").string();
    // saved_install is taken at construction, before SetUp changes the installation directory.
    // TearDown restores it before the scratch directory, Inst included, is removed.
    std::string saved_install = install_dir();
    void SetUp() override
    {
        ComponentDb::SetUp();
        set_install_dir(inst.c_str());
    }
    void TearDown() override
    {
        set_install_dir(saved_install.c_str());
        ComponentDb::TearDown();
    }
    // stdout is captured because that is where the registration messages are looked for. The
    // component defaults to the scheduler.
    int check(std::string& out, char* group, size_t size, int component = COMPONENT_ZANDREL)
    {
        testing::internal::CaptureStdout();
        int rc = check_install_registration(group, size, component);
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
};

TEST_F(Registration, MatchGivesTheGroupSilently)
{
    // The directory in another case and the name in lower case still match.
    std::string upper = inst;
    for (auto& ch : upper) ch = (char)std::toupper((unsigned char)ch);
    use_db(write_db("GRENDIX 8.1 " + inst + " other\nzandrel 8.1 " + upper + " kvxadm\n"));
    // The group buffer must start empty: whenever group_size is not 0, check_install_registration
    // passes its contents on as the group filter.
    char group[COMPDB_TEXT_MAX + 1] = "";
    std::string out;
    EXPECT_EQ(check(out, group, sizeof group), 0);
    EXPECT_STREQ(group, "kvxadm");
    EXPECT_EQ(out, "");

    // A group buffer too small for the group keeps what fits, terminated.
    char small[4] = "";
    // copy_text writes at most size bytes, so "kvxadm" becomes "kvx" plus the terminator in 4
    // bytes.
    EXPECT_EQ(check(out, small, sizeof small), 0);
    EXPECT_STREQ(small, "kvx");
}

TEST_F(Registration, UnregisteredInstallationGetsTheFramedWarning)
{
    // The directory field is inst plus "-other". It is longer than inst, so same_dir fails on
    // length and no line matches.
    use_db(write_db("ZANDREL 8.1 " + inst + "-other kvxadm\n"));
    char group[COMPDB_TEXT_MAX + 1] = "";
    std::string out;
    EXPECT_EQ(check(out, group, sizeof group), -1);
    // The group is copied back only on a match, so the empty buffer stays empty.
    EXPECT_STREQ(group, "");
    EXPECT_THAT(out, HasSubstr("EQK11000053E"));
    EXPECT_THAT(out, HasSubstr("ZANDREL"));
    EXPECT_THAT(out, HasSubstr(inst));
    EXPECT_THAT(out, HasSubstr(std::string(40, '*'))); // framed with stars

    // No database at all is the same warning.
    use_db((dir / "missing").string());
    EXPECT_EQ(check(out, group, sizeof group), -1);
    EXPECT_THAT(out, HasSubstr("EQK11000053E"));
}

TEST_F(Registration, ComponentNumberOutsideTheTable)
{
    use_db(write_db("ZANDREL 8.1 " + inst + " kvxadm\n"));
    char group[COMPDB_TEXT_MAX + 1] = "";
    std::string out;
    // 0 and 11 lie just outside 1 to COMPONENT_COUNT. component_name returns nullptr for them, and
    // the message carries the number given.
    for (int n : {0, 11}) {
        EXPECT_EQ(check(out, group, sizeof group, n), -1);
        EXPECT_THAT(out, HasSubstr("EQK11000051"));
        EXPECT_THAT(out, HasSubstr(std::to_string(n)));
    }
    EXPECT_STREQ(component_name(COMPONENT_ZANDREL), "ZANDREL");
}

#ifndef _WIN32
// A privileged run takes GRENDIX_COMPONENT_FILE only when it trusts the file it opened: not
// another account's file named relatively from a working directory too deep for getcwd, nor
// /proc/self/fd of a deleted file; the database in the buffer (the installation's) is read.
TEST_F(ComponentDb, PrivilegedRunReadsOnlyADatabaseItTrusts)
{
    if (geteuid() != 0) GTEST_SKIP() << "the rule applies to root only; this account is not";
    std::string inst = write_db("ZANDREL 8.1 /inst g\n", "installed");
    fs::path old = fs::current_path();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const std::string name(200, 'd');
    // Twenty-four levels of 200-byte names put the working directory more than 4800 bytes below
    // the scratch directory.
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE(mkdir(name.c_str(), 0755) == 0 && chdir(name.c_str()) == 0);
    std::ofstream("comp", std::ios::binary) << "ZANDREL 8.1 /planted g\n";
    // The chown hands comp to an account other than root, so the privileged process does not own
    // the file it would read.
    ASSERT_EQ(chown("comp", 65534, 65534), 0);
    std::string gone = write_db("ZANDREL 8.1 /planted g\n", "gone");
    int fd = open(gone.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // After the unlink, fd is the only reference to the file, so /proc/self/fd names a deleted
    // file.
    unlink(gone.c_str());
    for (const std::string& env : {std::string("comp"), "/proc/self/fd/" + std::to_string(fd)}) {
        SCOPED_TRACE(env);
        use_db(env);
        component_query q;
        // When the variable is refused, db_path keeps this installation path, because the buffer
        // is not empty and differs from the variable.
        std::snprintf(q.db_path, sizeof q.db_path, "%s", inst.c_str());
        q.name.assign("ZANDREL");
        char found[COMPDB_PATH_SIZE] = "";
        EXPECT_EQ(component_lookup(q, found, sizeof found, 1), COMPDB_OK);
        EXPECT_STREQ(found, "/inst");
        // component_lookup_close only clears db_open and db_text, so calling it after the lookup
        // has already closed changes nothing.
        component_lookup_close(q);
    }
    close(fd);
    fs::current_path(old);
}
#endif

} // namespace
