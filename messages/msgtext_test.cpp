/*
 * Checks how msg_find_text searches for a product's catalog: the LANG directory, then its language
 * part, then C, the fallback text and the lines it writes to stderr, and NLSPATH catalogs that
 * must name themselves. Each MsgText case gets a scratch install directory named after the test
 * and clears it in TearDown. The MessageDates and LocalOptions cases check how a date argument is
 * rendered in each format number, and how the dateformat value of localopts becomes
 * msg_date_format's number.
 */
#include "msgtext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "catalog_fixture.h"
#include "env_guard.h"
#include "install_paths.h"
#include "localopts.h"
#include "message.h"
#include "msg_context.h"
#include "oslayer.h"
#include "scratch.h"

namespace {

// Each case uses a product of its own: a product's catalog is searched once per process.
struct MsgText : ::testing::Test {
    std::string dir;
    char sep = os_path_separator();

    void SetUp() override
    {
        // A directory per test name keeps one case's catalogs out of another's search.
        dir = scratch_dir(
            "msgtext_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        set_install_dir(dir.c_str());
    }
    void TearDown() override { set_install_dir(""); }

    void install(const char* lang, int product, const std::string& source)
    {
        // Catalog files live at <install>/catalog/<language>/<catalog name>.cat.
        write_catalog(dir + "/catalog/" + lang + "/" + catalog_name(product) + ".cat", source);
    }
    std::string path(const char* lang, int product)
    {
        // Built with the platform separator because it must match the path in the stderr lines the
        // search writes.
        return dir + sep + "catalog" + sep + lang + sep + catalog_name(product) + ".cat";
    }
    std::string find(int product, int set, int number, std::string* err = nullptr)
    {
        char text[FORMATMSG_SIZE];
        ::testing::internal::CaptureStderr();
        msg_find_text(product, set, number, text, sizeof text);
        std::string e = ::testing::internal::GetCapturedStderr();
        if (err)
            *err = e;
        else
            EXPECT_EQ(e, "");
        return text;
    }
    std::string header(int product)
    {
        // Set 1 message 1 holds the catalog's own name; the NLSPATH case shows that a catalog
        // without it is passed over for the installed one.
        return std::string("$set 1\n1 ") + catalog_name(product) + " test\n";
    }
};

TEST_F(MsgText, LocaleCatalogWithEnglishFallback)
{
    env_guard lang("LANG", "fr_FR.UTF-8");
    install("fr_FR", 4, header(4) + "$set 10\n1 un !1\n");
    install("C", 4, header(4) + "$set 10\n1 one !1\n2 two\n");
    // The fr_FR catalog is preferred when LANG names it.
    EXPECT_EQ(find(4, 10, 1), "un !1");
    EXPECT_EQ(find(4, 10, 2), "two"); // missing in French
    // Missing in both catalogs: the fallback text gets "catgets failed <ENOMSG> " appended.
    EXPECT_EQ(find(4, 10, 3),
              std::string(MSG_FALLBACK_TEXT) + "catgets failed " + std::to_string(ENOMSG) + " ");
    char buf[FORMATMSG_SIZE];
    // 4010 selects product 4, set 10; the expected text is the French message, with the argument's
    // surrounding blanks gone.
    EXPECT_STREQ(formatmsg(buf, nullptr, 4010, 1, {arg_str(" x ")}), "EQK40100001  un x");
}

TEST_F(MsgText, LanguageDirectoryThenC)
{
    env_guard lang("LANG", "fr_CA");
    install("fr", 3, header(3) + "$set 2\n5 deux-lettres\n");
    EXPECT_EQ(find(3, 2, 5), "deux-lettres"); // fr_FR missing, "fr" taken
    // With LANG de_DE and only C installed, the single stderr line names the "de" path before the
    // English text is used.
    env_guard lang_de("LANG", "de_DE");
    install("C", 10, header(10) + "$set 2\n5 english\n");
    std::string err;
    EXPECT_EQ(find(10, 2, 5, &err), "english");
    EXPECT_EQ(err, "catopen on " + path("de", 10) + " error: " + std::strerror(ENOENT) + "\n");
}

TEST_F(MsgText, NoCatalogGivesTheFallbackAndSaysWhy)
{
    env_guard lang("LANG", "fr_FR");
    std::string err;
    EXPECT_EQ(find(5, 1, 1, &err), MSG_FALLBACK_TEXT);
    std::string enoent = std::strerror(ENOENT);
    std::string c_line = "catopen on " + path("C", 5) + " error: " + enoent + "\n";
    // A first search with nothing installed reports the fr path once and the C path twice.
    EXPECT_EQ(err, "catopen on " + path("fr", 5) + " error: " + enoent + "\n" + c_line + c_line);
    // The failed open is remembered: only the English fallback is tried again.
    EXPECT_EQ(find(5, 1, 2, &err), MSG_FALLBACK_TEXT);
    EXPECT_EQ(err, c_line);
    char buf[FORMATMSG_SIZE];
    ::testing::internal::CaptureStderr();
    formatmsg(buf, nullptr, 5100, 7, {arg_str("host"), arg_int(42)});
    ::testing::internal::GetCapturedStderr();
    // The fallback's !1 and !2 take host and 42; !3 to !5 are left empty.
    EXPECT_STREQ(buf, "EQK51000007  NO MSG: host,42,,,");
}

TEST_F(MsgText, CLocaleUsesTheFallbackAsItIs)
{
    env_guard lang("LANG", "C.UTF-8");
    install("C", 6, header(6) + "$set 3\n1 there\n");
    EXPECT_EQ(find(6, 3, 1), "there");
    // Under a C locale a missing message gives the fallback with nothing appended, unlike the
    // "catgets failed" suffix in other locales.
    EXPECT_EQ(find(6, 3, 9), MSG_FALLBACK_TEXT);
}

TEST_F(MsgText, NlspathCatalogMustNameItself)
{
    env_guard lang("LANG", "C");
    // "%N" in NLSPATH takes the catalog name.
    env_guard nlspath("NLSPATH", (dir + "/nls/%N.cat").c_str());
    write_file(dir + "/nls/" + catalog_name(7) + ".cat",
               catalog_from_source("$set 1\n1 another catalog\n$set 4\n1 wrong\n"));
    write_file(dir + "/nls/" + catalog_name(8) + ".cat",
               catalog_from_source(header(8) + "$set 4\n1 by name\n"));
    install("C", 7, header(7) + "$set 4\n1 installed\n");
    install("C", 8, header(8) + "$set 4\n1 installed\n");
    EXPECT_EQ(find(7, 4, 1), "installed");
    EXPECT_EQ(find(8, 4, 1), "by name");
}

TEST_F(MsgText, ProductOutOfRange)
{
    EXPECT_EQ(find(16, 1, 1), std::string(MSG_FALLBACK_TEXT) + " [product > MAX] ");
    EXPECT_EQ(find(-1, 1, 1), std::string(MSG_FALLBACK_TEXT) + " [product > MAX] ");
    char small[8];
    // With a size of 0 nothing is written, so no text is checked.
    msg_find_text(9, 1, 1, small, 0); // nothing written, nothing read
}

} // namespace

namespace {

TEST(MessageDates, DateArgumentInTheConfiguredFormat)
{
    msg_context& ctx = msg_context_get();
    // The context is shared by the process, so its format is saved here and restored after the
    // rows.
    int16_t saved = ctx.date_format;
    struct {
        int16_t format;
        long date;
        const char* text;
    } rows[] = {
        {1, 1046386800, "EQK91000001  due 02/28/03."}, // 28 Feb 2003, midnight in UTC+1
        {2, 1046386800, "EQK91000001  due 28/02/03."},
        {0, 1046386800, "EQK91000001  due 03/02/28."},
        {1, 32768, "EQK91000001  due ."}, // no date
    };
    char out[FORMATMSG_SIZE];
    for (const auto& r : rows) {
        ctx.date_format = r.format;
        // The same date 1046386800 comes out as mm/dd/yy for format 1, dd/mm/yy for 2 and yy/mm/dd
        // for 0.
        compose_message(out, sizeof out, "due !1.", 9100, 1, {arg_num(MSGARG_DATE, r.date)});
        EXPECT_STREQ(out, r.text);
    }
    ctx.date_format = saved;
}

// The date format of messages comes from the installation's local options.
TEST(LocalOptions, DateFormatNumber)
{
    std::string dir = scratch_dir("localopts_install");
    set_install_dir(dir.c_str());
    char value[32];
    // Without a localopts file the result is -1, and value still receives the default "1".
    EXPECT_EQ(localopts_dateformat(value, sizeof value), -1); // no file
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(msg_date_format(), 1);
    struct {
        const char* file;
        const char* value;
        int number;
    } rows[] = {
        {"dateformat = 2\n", "2", 2},
        {"DateFormat=2b\n", "2b", 2},
        {"dateformat = ymd\n", "ymd", 0},
        {"dateformat = 3\n", "3", 3},
        {"# nothing here\n", "1", 1},
        {"dateformat =\n", "1", 1}, // an empty value keeps the default
        {"dateformat = 99999999999\n", "99999999999", 32767},
    };
    for (const auto& r : rows) {
        write_file(dir + "/localopts", r.file);
        EXPECT_EQ(localopts_dateformat(value, sizeof value), 0) << r.file;
        EXPECT_STREQ(value, r.value) << r.file;
        EXPECT_EQ(msg_date_format(), r.number) << r.file;
    }
    // An empty install directory leaves later tests without this one's localopts.
    set_install_dir("");
}

} // namespace
