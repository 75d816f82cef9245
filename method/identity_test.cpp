/*
 * Tests program_identity_step against a scratch installation: the fixture points the install
 * directory and the component file at a temporary directory that registers ZANDREL for group
 * kvxadm, sets LANG to fr_FR, and captures both streams around each step. The tests check which
 * stream the banner goes to under IDENT_STARTUP and IDENT_OPTION, that a version request in the
 * first argument ends the process with status 0 after the patch line, how the revision text is
 * trimmed, how the locale name is cut, and how an unregistered installation is reported.
 */
#include "identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "env_guard.h"
#include "install_paths.h"
#include "scratch.h"
#include "text_lines.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

const char* const REVISION = "$Revision: 1.22.1.2.1.4 $";
const char* const BANNER = "KVX for WINDOWS NT/VIDEVU  8.1     (1.22.1.2.1.4)";

// The lines of a text, leaving out the reports of catalogs that the test tree does not have.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    for (std::string& line : lines_of(text))
        if (line.rfind("catopen on ", 0) != 0) out.push_back(line);
    return out;
}

class Identity : public testing::Test {
  protected:
    // A death test's child on Windows is a new process: it takes its parent's directory from
    // the environment, so that the parent removes what both wrote.
    fs::path dir = std::getenv("IDENTITY_TEST_DIR") ? fs::path(std::getenv("IDENTITY_TEST_DIR"))
                                                    : fs::path(scratch_dir("identity"));
    // Members are initialised in declaration order, so dir is set before inst, db and dir_env read
    // it.
    std::string inst = (dir / "inst").string();
    std::string db = (dir / "components").string();
    std::string out, err;
    // Saved before SetUp changes it, so TearDown can restore it for later tests.
    std::string saved_install = install_dir();
    env_guard dir_env{"IDENTITY_TEST_DIR", dir.string().c_str()};
    env_guard db_env{"GRENDIX_COMPONENT_FILE", db.c_str()};
    env_guard lang{"LANG", "fr_FR"};

    void SetUp() override
    {
        fs::create_directories(dir);
        set_install_dir(inst.c_str());
        // The last field is the group that the banner shows as 'kvxadm'.
        write_file(db, "ZANDREL 8.1 " + inst + " kvxadm\n");
    }
    void TearDown() override
    {
        set_install_dir(saved_install.c_str());
        fs::remove_all(dir);
    }
    // Runs a step that returns, collecting both streams.
    void step(uint32_t flags, std::vector<std::string> args, const char* revision = REVISION)
    {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        // Ends argv with a null pointer, as main's argv does; argc counts only args.
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        program_identity_step("videvu", revision, flags, (int)args.size(), argv.data());
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
};

TEST_F(Identity, StartupWritesTheBannerOnStandardError)
{
    step(IDENT_STARTUP, {"videvu", "-t", "LJ", "JOB1"});
    EXPECT_EQ(out, "");
    auto l = lines(err);
    // The banner, the group line and the locale line; the patch line is absent because no version
    // was asked for.
    ASSERT_EQ(l.size(), 3u) << err;
    EXPECT_EQ(l[0], BANNER);
    EXPECT_EQ(l[1], "Installed for group 'kvxadm'.");
    EXPECT_THAT(l[2], testing::StartsWith("EQK22250050  "));
    EXPECT_THAT(l[2], HasSubstr("fr_FR"));
}

TEST_F(Identity, OptionLaterOnTheLineWritesOnStandardOutputWithoutPatchLine)
{
    // Not a version request: "-t" first, a 16-character first argument, and one of 15 that
    // only begins with VERSION.
    for (const char* first : {"-t", "-VERSIONVERSION1", "versionversionx"}) {
        SCOPED_TRACE(first);
        // "-VERSIONVERSION1" has 16 characters, above IDENT_ARG_MAX, so it is rejected before any
        // compare. "versionversionx" has 15 and upper-cases to something other than VERSION. The
        // "-v" in third place is never looked at.
        step(IDENT_OPTION, {"videvu", first, "-v", "JOB1"});
        // Without IDENT_STDERR, put_line sends each line through job_line_plain, so standard error
        // stays empty.
        EXPECT_TRUE(lines(err).empty()) << err;
        auto l = lines(out);
        ASSERT_EQ(l.size(), 3u) << out;
        EXPECT_EQ(l[0], BANNER);
        EXPECT_EQ(l[1], "Installed for group 'kvxadm'.");
    }
}

TEST_F(Identity, VersionRequestedByTheFirstArgumentEndsWithStatusZero)
{
    // On standard error here, so that the death test can see the lines.
    for (const char* first : {"-v", "-V", "version", "VeRsIoN"}) {
        SCOPED_TRACE(first);
        std::string a0 = "videvu", a1 = first;
        char* argv[] = {a0.data(), a1.data(), nullptr};
        // The step runs in a child process, and the pattern is matched against the child's
        // standard error; \r?\n accepts either line end.
        EXPECT_EXIT(program_identity_step("videvu", REVISION, IDENT_STARTUP, 2, argv),
                    testing::ExitedWithCode(0),
                    "VIDEVU  8\\.1     \\(1\\.22\\.1\\.2\\.1\\.4\\)\r?\n"
                    "Program patch revision: 1\\.22\\.1\\.2\\.1\\.4\r?\n"
                    "Installed for group 'kvxadm'\\.");
    }
}

TEST_F(Identity, RevisionTextAndLocaleName)
{
    const struct {
        const char* revision;
        const char* banner_end;
    } cases[] = {
        {"$Revision: 1.22.1.2.1.4 $", "(1.22.1.2.1.4)"},
        {"$Revision: 2.0   $", "(2.0)"},
        {"1.5", "(1.5)"},
        {"$Revision: $", "()"},
        {"$Revision:", "($Revision:)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revision);
        step(IDENT_STARTUP, {"videvu"}, c.revision);
        auto l = lines(err);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l[0], std::string("KVX for WINDOWS NT/VIDEVU  8.1     ") + c.banner_end);
    }

    // The locale name is cut to 32 characters.
    test_setenv("LANG", (std::string(32, 'x') + "TAIL").c_str());
    step(IDENT_STARTUP, {"videvu"});
    EXPECT_THAT(err, HasSubstr(std::string(32, 'x')));
    EXPECT_THAT(err, testing::Not(HasSubstr("TAIL"))) << err;
}

TEST_F(Identity, UnregisteredInstallationStillWritesTheGroupLine)
{
    // With no component file, the registration check reports on standard output and leaves the
    // group empty, yet the group line is still written.
    test_setenv("GRENDIX_COMPONENT_FILE", (dir / "missing").string().c_str());
    step(IDENT_STARTUP, {"videvu"});
    EXPECT_THAT(out, HasSubstr("EQK11000053E"));
    auto l = lines(err);
    ASSERT_EQ(l.size(), 3u) << err;
    EXPECT_EQ(l[1], "Installed for group ''.");
}

} // namespace
