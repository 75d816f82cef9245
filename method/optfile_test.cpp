#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "optfile.h"
#include "option_rows.h"
#include "oslayer.h"
#include "scratch.h"
#include "test_paths.h"
#include "tokenize.h"

namespace fs = std::filesystem;

namespace {

struct OptionsFile : testing::Test {
    fs::path dir;
    void SetUp() override
    {
        dir = scratch_dir(std::string("opts-") +
                          testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "in.st" / "methods");
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / "in.st" / "methods" / name, std::ios::binary) << text;
    }

    // Reads the options for a program file of that name in the methods folder.
    method_options read(const std::string& program, const char* options_name)
    {
        std::string path = (dir / "in.st" / "methods" / program).string();
        for (char& c : path)
            if (c == '/') c = os_path_separator();
        method_options mo;
        mo.program_path.assign(path.c_str());
        mo.options_name.assign(options_name);
        mo.settings = read_options_file(mo);
        return mo;
    }
};

std::string values(const method_options& mo)
{
    std::string v;
    // The rows up to Reconnect; the TLS rows have a test of their own.
    for (int i = 0; i <= OPT_RECONNECT; ++i)
        v += std::string(i ? "|" : "") + mo.settings.row[i].text.c_str();
    return v;
}

const char* const DEFAULTS = "2|CA7|YES|2|10|1|0|30|YES|0";

TEST_F(OptionsFile, NoFileGivesTheDefaults)
{
    method_options mo = read("videvu", "DEMO");
    EXPECT_EQ(values(mo), DEFAULTS);
    EXPECT_STREQ(option_table[OPT_CHECKINTERVAL].key, "CheckInterval");
    // Minutes in seconds, counts as they are.
    EXPECT_EQ(mo.settings.row[OPT_CHECKINTERVAL].number, 120000);
    EXPECT_EQ(mo.settings.row[OPT_BLOCKTIME].number, 120);
    EXPECT_EQ(mo.settings.row[OPT_RETRYCOUNT].number, 10);
}

TEST_F(OptionsFile, NumbersInTheirRowsUnits)
{
    // Counts are read as whole numbers (saturated); BlockTime becomes the nearest whole second,
    // CheckInterval the nearest millisecond, never none for a time above 0.
    struct row {
        const char* line;
        option_row which;
        int number;
    } rows[] = {
        {"RetryCount = 7", OPT_RETRYCOUNT, 7},
        {"RetryCount = 99999999999", OPT_RETRYCOUNT, INT_MAX},
        {"BlockTime = 99999999999", OPT_BLOCKTIME, INT_MAX / 60 * 60},
        {"BlockTime = 0.5", OPT_BLOCKTIME, 30},
        {"BlockTime = 1.999", OPT_BLOCKTIME, 120},
        {"BlockTime = 1.991", OPT_BLOCKTIME, 119},
        {"BlockTime = 0.001", OPT_BLOCKTIME, 1},
        {"CheckInterval = 1.999", OPT_CHECKINTERVAL, 119940},
        {"CheckInterval = 0.01", OPT_CHECKINTERVAL, 600},
        {"CheckInterval = 0.0000001", OPT_CHECKINTERVAL, 1},
        {"CheckInterval = 99999", OPT_CHECKINTERVAL, INT_MAX / 60000 * 60000},
    };
    for (const auto& r : rows) {
        write("videvu.opts", std::string(r.line) + "\n");
        method_options mo = read("videvu", "DEMO");
        EXPECT_EQ(mo.settings.row[r.which].number, r.number) << r.line;
    }
}

TEST_F(OptionsFile, FirstChoiceThenFallback)
{
    write("videvu.opts", "Scheduler = X1\nRetryCount = 3\n");
    // The fallback: the program's name with ".opts" for its extension; a dot in a directory
    // name is no extension.
    EXPECT_EQ(values(read("videvu.exe", "DEMO")), "2|X1|YES|2|3|1|0|30|YES|0");
    EXPECT_EQ(values(read("videvu", "DEMO")), "2|X1|YES|2|3|1|0|30|YES|0");
    // With the options_name file present the other one is not read at all.
    write("DEMO_videvu.opts", "Scheduler = dln\n");
    EXPECT_EQ(values(read("videvu.exe", "DEMO")), "2|DLN|YES|2|10|1|0|30|YES|0");
    // An empty options_name names "_videvu.opts".
    write("_videvu.opts", "Encryption = no\n");
    EXPECT_EQ(values(read("videvu", "")), "2|CA7|NO|2|10|1|0|30|YES|0");
}

TEST_F(OptionsFile, LinesAndTheirConsequences)
{
    struct row {
        const char* text;
        const char* expected;
    } rows[] = {
        {"CheckInterval = 5\n", "5|CA7|YES|2|10|1|0|30|YES|0"},
        {"checkinterval=5\n", "5|CA7|YES|2|10|1|0|30|YES|0"},
        {"Check Interval = 5\n", "5|CA7|YES|2|10|1|0|30|YES|0"},
        {"Scheduler = dln\n", "2|DLN|YES|2|10|1|0|30|YES|0"},
        {"Scheduler = DLN extra\n", "2|DLN|YES|2|10|1|0|30|YES|0"},
        {"BlockTime = 3 # minutes\n", "2|CA7|YES|3|10|1|0|30|YES|0"},
        {"#Encryption = NO\n*Encryption = NO\n", DEFAULTS},
        {"Encryption = no\nEncryption = maybe\n", "2|CA7|NO|2|10|1|0|30|YES|0"},
        {"\n*\nRetryCount = 4\r\nScheduler='rqk '", "2|RQK |YES|2|4|1|0|30|YES|0"},
        {"CheckInterval = 0.5\nBlockTime = 1.5\n", "0.5|CA7|YES|1.5|10|1|0|30|YES|0"},
        {"BusyPause = 5\n", "2|CA7|YES|2|10|1|5|30|YES|0"},
    };
    for (const auto& r : rows) {
        write("videvu.opts", r.text);
        EXPECT_EQ(values(read("videvu", "NONE")), r.expected) << r.text;
    }
}

TEST_F(OptionsFile, ValuesAndLinesThatAreNotAsExpectedGetOneWarning)
{
    struct row {
        const char* text;
        const char* expected;
        const char* warning; // message number and the value shown; "" for no warning
        const char* key = "";
    } rows[] = {
        {"BlockTime = banana\n", DEFAULTS, "23W*banana", "BlockTime"},
        {"CheckInterval = 0,02\n", DEFAULTS, "23W*0,02", "CheckInterval"},
        {"RetryCount = 2min\n", DEFAULTS, "23W*2min", "RetryCount"},
        {"SpanInterval = 1.5\n", DEFAULTS, "23W*1.5", "SpanInterval"},
        {"BlockTime = 1e3\n", DEFAULTS, "23W*1e3", "BlockTime"},
        {"CheckInterval = 0.25\nBlockTime = 0.05\nRetryCount = +3\n",
         "0.25|CA7|YES|0.05|+3|1|0|30|YES|0", ""},
        // Anything after the number: not wholly a number, whatever the first word says.
        {"CheckInterval = 30 seconds\n", DEFAULTS, "23W*30 seconds", "CheckInterval"},
        {"BlockTime = 5 min # night\n", DEFAULTS, "23W*5 min", "BlockTime"},
        {"BusyPause = 5 s\n", DEFAULTS, "23W*5 s", "BusyPause"},
        {"Reconnect = 3 times\n", DEFAULTS, "23W*3 times", "Reconnect"},
        {"RetryCount = 3 = 4\n", DEFAULTS, "23W*3 = 4", "RetryCount"},
        {"RetryCount = 3 '4'\n", DEFAULTS, "23W*3 '4'", "RetryCount"},
        {"CheckInterval == 3\n", DEFAULTS, "23W*= 3", "CheckInterval"},
        {"RetryCount = '3' # quoted\r\nBusyPause = 4#\n", "2|CA7|YES|2|3|1|4|30|YES|0", ""},
        // A time its unit cannot hold exactly (BlockTime seconds, CheckInterval milliseconds):
        // the nearest, said.
        {"BlockTime = 0.01\n", "2|CA7|YES|0.01|10|1|0|30|YES|0", "37W*0.01", "1 s"},
        {"BlockTime = 1.999\n", "2|CA7|YES|1.999|10|1|0|30|YES|0", "37W*1.999", "120 s"},
        {"BlockTime = 0.0250\n", "2|CA7|YES|0.0250|10|1|0|30|YES|0", "37W*0.0250", "BlockTime"},
        {"CheckInterval = 0.0000001\n", "0.0000001|CA7|YES|2|10|1|0|30|YES|0", "37W*0.0000001",
         "1 ms"},
        {"CheckInterval = 0.01\nBlockTime = 0.7500\n", "0.01|CA7|YES|0.7500|10|1|0|30|YES|0", ""},
        {"CheckInterval = 0.00005\nBlockTime = 2.1\n", "0.00005|CA7|YES|2.1|10|1|0|30|YES|0", ""},
        {"CheckInterval = 40000\n", "35791|CA7|YES|2|10|1|0|30|YES|0", "32W*40000", "35791"},
        // A byte-order mark before the first line is no part of the key.
        {"\xEF\xBB\xBF"
         "CheckInterval = 5\n",
         "5|CA7|YES|2|10|1|0|30|YES|0", ""},
        {"\xEF\xBB\xBF# a comment\nRetryCount = 4\n", "2|CA7|YES|2|4|1|0|30|YES|0", ""},
        // TLS keys without TLS: one warning for them all; with TLS, or left empty, none.
        {"TLSCAFile = /a\nTLSServerName = gw\nEncryption = no\n", "2|CA7|NO|2|10|1|0|30|YES|0",
         "38W*NO", "TLSCAFile, TLSServerName"},
        {"TLSKeyFile = k.pem\n", DEFAULTS, "38W*YES", "TLSKeyFile"},
        {"Encryption = tls\nTLSCAFile = /a\n", "2|CA7|TLS|2|10|1|0|30|YES|0", ""},
        {"TLSCAFile =\nTLSCertFile = # none\n", DEFAULTS, ""},
        {"CheckInterval = 0\nRetryCount = 0\nRetryCount = 2147483647\n",
         "0|CA7|YES|2|0|1|0|30|YES|0", ""},
        {"# note\n* note\n   \nRetryCount = 3 # few\n", "2|CA7|YES|2|3|1|0|30|YES|0", ""},
        // Below the least: negative, or a time-out of no whole second.
        {"BlockTime = -1\n", DEFAULTS, "31W*-1", "BlockTime"},
        {"RetryCount = -3\n", DEFAULTS, "31W*-3", "RetryCount"},
        {"CheckInterval = -0.5\n", DEFAULTS, "31W*-0.5", "CheckInterval"},
        {"BlockTime = 0\n", DEFAULTS, "31W*0", "BlockTime"},
        // Beyond the int range in the row's unit: saturated, and the warning names the value.
        {"RetryCount = 99999999999999999999\n", "2|CA7|YES|2|2147483647|1|0|30|YES|0",
         "32W*99999999999999999999", "2147483647"},
        {"BlockTime = 40000000\n", "2|CA7|YES|35791394|10|1|0|30|YES|0", "32W*40000000",
         "35791394"},
        // Lines that set nothing.
        {"Encryption =\nEncryption = NO\n", DEFAULTS, "33W*", "Encryption"},
        {"Encryption == TLS\n", DEFAULTS, "82W*= TLS", "Encryption"},
        {"Scheduler == RQK\n", DEFAULTS, "82W*= RQK", "Scheduler"},
        {"RetryCont = 3\n", DEFAULTS, "34W*RetryCont = 3", "RetryCont"},
        {"CheckInterval: 5\n", DEFAULTS, "35W*CheckInterval: 5", "CheckInterval"},
        {"Encryption\n", DEFAULTS, "35W*Encryption", "Encryption"},
        {"CheckInterval = .5\nSpanInterval = 007\n", ".5|CA7|YES|2|10|007|0|30|YES|0", ""},
        {"Encryption = maybe\n", "2|CA7|MAYBE|2|10|1|0|30|YES|0", "24W*maybe", "Encryption"},
        {"Encryption = no\nScheduler = rqk\n", "2|RQK|NO|2|10|1|0|30|YES|0", ""},
        {"Encryption = tls\n", "2|CA7|TLS|2|10|1|0|30|YES|0", ""},
        {"Scheduler = jes2\n", "2|JES2|YES|2|10|1|0|30|YES|0", "25W*jes2", "Scheduler"},
        {"Scheduler = DLNX\n", "2|DLNX|YES|2|10|1|0|30|YES|0", "25W*DLNX", "Scheduler"},
        {"ConnectTime = 5\nKeepAlive = no\n", "2|CA7|YES|2|10|1|0|5|NO|0", ""},
        {"ConnectTime = 0.5\n", DEFAULTS, "23W*0.5", "ConnectTime"},
        {"KeepAlive = off\n", "2|CA7|YES|2|10|1|0|30|OFF|0", "28W*off", "KeepAlive"},
        {"Reconnect = 3\n", "2|CA7|YES|2|10|1|0|30|YES|3", ""},
        {"Reconnect = twice\n", DEFAULTS, "23W*twice", "Reconnect"},
    };
    for (const auto& r : rows) {
        write("videvu.opts", r.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(values(read("videvu", "NONE")), r.expected) << r.text;
        std::string err = testing::internal::GetCapturedStderr();
        if (!*r.warning) {
            EXPECT_EQ(err, "") << r.text;
            continue;
        }
        // One line: identifier with severity W, then the file, the key and the value.
        std::string w = r.warning;
        std::string id = "EQK910000" + w.substr(0, w.find('*'));
        EXPECT_EQ(err.rfind(id, 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_NE(err.find("videvu.opts"), std::string::npos) << err;
        EXPECT_NE(err.find(r.key), std::string::npos) << err;
        EXPECT_NE(err.find(w.substr(w.find('*') + 1)), std::string::npos) << err;
    }
}

TEST_F(OptionsFile, PerNameFileThatCannotBeReadIsSaidThenPassedOver)
{
#ifdef _WIN32
    GTEST_SKIP() << "a link that loops is made on POSIX only";
#else
    write("videvu.opts", "RetryCount = 3\n");
    fs::path loop = dir / "in.st" / "methods" / "DEMO_videvu.opts";
    // There, and every open fails. A privileged run judges a file beside another folder's
    // program, and a link that loops cannot be judged: a folder cannot be read either.
    if (os_privileged())
        fs::create_directory(loop);
    else
        fs::create_symlink(loop, loop);
    testing::internal::CaptureStderr();
    EXPECT_EQ(values(read("videvu", "DEMO")), "2|CA7|YES|2|3|1|0|30|YES|0");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("EQK91000036W", 0), 0u) << err;
    EXPECT_NE(err.find("DEMO_videvu.opts"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    // A per-name file that is not there is no news.
    testing::internal::CaptureStderr();
    EXPECT_EQ(values(read("videvu", "OTHER")), "2|CA7|YES|2|3|1|0|30|YES|0");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The program's own file likewise: said, and the defaults stand. (A privileged run judges
    // the file beside another folder's program, as this one is, and reports a refused one as
    // untrusted: OptionsE2E.AnUnreadableProgramFileIsSaid covers it in the program's own folder.)
    if (os_privileged()) return;
    fs::path own = dir / "in.st" / "methods" / "videvu.opts";
    fs::remove(own);
    fs::create_symlink(own, own);
    testing::internal::CaptureStderr();
    EXPECT_EQ(values(read("videvu", "OTHER")), DEFAULTS);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("EQK91000039W", 0), 0u) << err;
    EXPECT_NE(err.find("videvu.opts"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
#endif
}

TEST_F(OptionsFile, TlsFilesAndNameKeepTheirCase)
{
    // Paths and names are used as written, to the end of the line or a comment, blanks inside
    // kept (or in quotes); not given, empty.
    write("videvu.opts", "Encryption = TLS\nTLSCAFile = /srv/my dir/CA.pem  \r\n"
                         "TLSServerName = Gw.Example # the gateway\n"
                         "TLSCertFile = 'C:\\My Certs\\m.pem'\n");
    method_options mo = read("videvu", "NONE");
    EXPECT_STREQ(mo.settings.row[OPT_TLSCAFILE].text.c_str(), "/srv/my dir/CA.pem");
    EXPECT_STREQ(mo.settings.row[OPT_TLSSERVERNAME].text.c_str(), "Gw.Example");
    EXPECT_STREQ(mo.settings.row[OPT_TLSCERTFILE].text.c_str(), "C:\\My Certs\\m.pem");
    EXPECT_STREQ(mo.settings.row[OPT_TLSKEYFILE].text.c_str(), "");
}

// A per-name file with Inherit = videvu.opts starts from the site file's values and overrides
// them with its own lines; each value says where it came from (file and line). Only the
// program's own options file beside it is followed, one level; anything else is warned about
// once and the per-name file stands alone. The site file's lines are judged as its own (their
// warnings name it).
TEST_F(OptionsFile, InheritTakesTheSiteFileFirst)
{
    const std::string site = "# site\nCheckInterval = 5\nEncryption = TLS\nRetryCount = 3\n"
                             "TLSCAFile = /etc/Site/ca.pem\nInherit = videvu.opts\n";
    struct row {
        const char* name;
        const char* per_name; // null: none
        const char* site;     // null: none
        const char* values;   // rows up to Reconnect
        const char* from;     // CheckInterval, RetryCount, TLSCAFile: f(ile)/i(nherited)/d + line
        const char* warning;  // message and a part of its text; "" none
        bool inherits;        // the site file was read for it
    } rows[] = {
        {"inherits, its own line wins", "* PROD\nInherit = videvu.opts\nRetryCount = 7\n",
         site.c_str(), "5|CA7|TLS|2|7|1|0|30|YES|0", "i2 f3 i5", "", true},
        {"the name in any case", "Inherit = VIDEVU.opts\n", site.c_str(),
         "5|CA7|TLS|2|3|1|0|30|YES|0", "i2 i4 i5", "", true},
        {"without Inherit: today's behaviour", "RetryCount = 7\n", site.c_str(),
         "2|CA7|YES|2|7|1|0|30|YES|0", "d0 f1 d0", "", false},
        {"the site file alone: its Inherit is not followed", nullptr, site.c_str(),
         "5|CA7|TLS|2|3|1|0|30|YES|0", "f2 f4 f5", "48W*only a per-name options file inherits",
         false},
        {"another file", "Inherit = PROD_videvu.opts\nRetryCount = 7\n", site.c_str(),
         "2|CA7|YES|2|7|1|0|30|YES|0", "d0 f2 d0", "48W*PROD_videvu.opts", false},
        {"a path", "Inherit = ../methods/videvu.opts\n", site.c_str(), DEFAULTS, "d0 d0 d0",
         "48W*../methods/videvu.opts", false},
        {"no site file", "Inherit = videvu.opts\n", nullptr, DEFAULTS, "d0 d0 d0",
         "48W*No such file", false},
        {"the site file's warning names it", "Inherit = videvu.opts\n", "RetryCont = 3\n", DEFAULTS,
         "d0 d0 d0", "34W*RetryCont", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(dir / "in.st" / "methods" / "PROD_videvu.opts");
        fs::remove(dir / "in.st" / "methods" / "videvu.opts");
        if (r.per_name) write("PROD_videvu.opts", r.per_name);
        if (r.site) write("videvu.opts", r.site);
        testing::internal::CaptureStderr();
        method_options mo = read("videvu", "PROD");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(values(mo), r.values);
        std::string from;
        for (int row : {OPT_CHECKINTERVAL, OPT_RETRYCOUNT, OPT_TLSCAFILE}) {
            const option_setting& s = mo.settings.row[row];
            from += std::string(from.empty() ? "" : " ") + "dfi"[s.from] + std::to_string(s.line);
        }
        EXPECT_EQ(from, r.from);
        const settings_origin& o = mo.settings.origin;
        EXPECT_NE(std::string(o.first.c_str()).find("PROD_videvu.opts"), std::string::npos);
        EXPECT_EQ(fs::path(o.fallback.c_str()).filename(), "videvu.opts");
        EXPECT_EQ(o.inherited.empty(), !r.inherits);
        if (r.inherits) {
            EXPECT_STREQ(o.inherited.c_str(), o.fallback.c_str());
        }
        std::string w = r.warning;
        if (w.empty()) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(err.rfind("EQK910000" + w.substr(0, w.find('*')), 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_NE(err.find(w.substr(w.find('*') + 1)), std::string::npos) << err;
    }
}

// Whether a run is handed to the program with TLS: the file the run itself will read decides,
// and the run then takes what was read for the hand-over (the file is read once).
#ifndef _WIN32
// Started through a link (or exec -a) into a folder that another account owns: a privileged run
// reads no options file there (one report of it) but the one beside the program itself.
TEST_F(OptionsFile, PrivilegedRunBesideALinkReadsTheRealProgramsFile)
{
    if (!os_privileged()) GTEST_SKIP() << "the rule applies to root only; this account is not";
    write("videvu.opts", "RetryCount = 3\n");
    ASSERT_EQ(chown((dir / "in.st" / "methods").c_str(), 65534, 65534), 0);
    static std::vector<std::string> reported;
    reported.clear();
    os_set_untrusted_report([](const char* path, const char* why) {
        reported.push_back(std::string(path) + ": " + why);
    });
    EXPECT_EQ(values(read("videvu", "")), DEFAULTS); // method_tests.opts is not there
    os_set_untrusted_report(nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("videvu.opts: folder "), std::string::npos) << reported[0];
    EXPECT_NE(reported[0].find("is owned by user 65534"), std::string::npos) << reported[0];
    // The account's own folder: its file is read.
    ASSERT_EQ(chown((dir / "in.st" / "methods").c_str(), 0, 0), 0);
    EXPECT_EQ(values(read("videvu", "")), "2|CA7|YES|2|3|1|0|30|YES|0");
}

// Beside a link, privileged: a site file that another account could have changed is not
// inherited. The Inherit warning says so, alone: the installation's file is not used in its
// place, as the warning of a refused file would say.
TEST_F(OptionsFile, PrivilegedInheritRefusesASiteFileOthersMayWrite)
{
    if (!os_privileged()) GTEST_SKIP() << "the rule applies to root only; this account is not";
    write("PROD_videvu.opts", "Inherit = videvu.opts\nRetryCount = 7\n");
    write("videvu.opts", "RetryCount = 3\nCheckInterval = 5\n");
    ASSERT_EQ(chmod((dir / "in.st" / "methods" / "videvu.opts").c_str(), 0666), 0);
    static std::vector<std::string> reported;
    reported.clear();
    os_set_untrusted_report([](const char* path, const char*) { reported.push_back(path); });
    testing::internal::CaptureStderr();
    std::string got = values(read("videvu", "PROD"));
    std::string err = testing::internal::GetCapturedStderr();
    os_set_untrusted_report(nullptr);
    EXPECT_EQ(got, "2|CA7|YES|2|7|1|0|30|YES|0");
    EXPECT_TRUE(reported.empty()) << reported[0];
    EXPECT_EQ(err.rfind("EQK91000048W", 0), 0u) << err;
    EXPECT_NE(err.find("not trusted"), std::string::npos) << err;
}

// An unprivileged run keeps the link's folder, and says once that it found no options file
// there while the program's own folder holds one.
TEST_F(OptionsFile, UnprivilegedRunBesideALinkSaysOnceWhatItDoesNotRead)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
    char own[1024];
    ASSERT_GT(os_program_file(own, sizeof own), 0);
    std::string beside = fs::path(own).replace_extension(".opts").string();
    ASSERT_EQ(write_file(beside, "RetryCount = 4\n"), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        os_account_changed();
        // A tree whose folders only their owner may pass (a umask of 077) hides both files.
        std::string link_folder = (dir / "in.st" / "methods").string();
        if (access(link_folder.c_str(), X_OK) != 0 ||
            access(fs::path(own).parent_path().c_str(), X_OK) != 0)
            _exit(4);
        std::printf("%s\n", values(read("videvu", "")).c_str());
        std::printf("%s\n", values(read("videvu", "")).c_str());
        std::fflush(nullptr);
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, (size_t)n);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    fs::remove(beside);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 4)
        GTEST_SKIP() << "another account cannot reach this tree's folders";
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text.find("EQK91000067"), 0u) << text;
    EXPECT_EQ(text.find("EQK91000067", 1), std::string::npos) << text;
    EXPECT_NE(text.find(beside), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\n") + DEFAULTS + "\n" + DEFAULTS + "\n"), std::string::npos)
        << text;
}
#endif

TEST_F(OptionsFile, AskingForTlsReadsTheRunsOwnFile)
{
    struct row {
        const char* name;
        const char* per_name; // the per-name file, or null for none
        const char* fallback;
        bool tls;
    } rows[] = {
        {"the per-name file, any case", "Encryption = tls\n", "Encryption = NO\n", true},
        {"the per-name file wins", "Encryption = YES\n", "Encryption = TLS\n", false},
        {"the fallback without a per-name file", nullptr, "Encryption = TLS\n", true},
        {"another word", nullptr, "Encryption = TLS1.2\n", false},
        {"no key", nullptr, "BlockTime = 5\n", false},
        {"inherited from the site file", "Inherit = videvu.opts\nBlockTime = 1\n",
         "Encryption = TLS\n", true},
        {"the per-name file over the inherited", "Inherit = videvu.opts\nEncryption = YES\n",
         "Encryption = TLS\n", false},
        {"without Inherit the site file is not read", "BlockTime = 1\n", "Encryption = TLS\n",
         false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(dir / "in.st" / "methods" / "SITE_videvu.opts");
        if (r.per_name) write("SITE_videvu.opts", r.per_name);
        write("videvu.opts", r.fallback);
        method_options mo;
        std::string path = (dir / "in.st" / "methods" / "videvu").string();
        for (char& c : path)
            if (c == '/') c = os_path_separator();
        mo.program_path.assign(path.c_str());
        mo.options_name.assign("SITE");
        EXPECT_EQ(options_ask_tls(mo.program_path.c_str(), mo.options_name.c_str()), r.tls);
        write("videvu.opts", "Encryption = changed\n");
        write("SITE_videvu.opts", "Encryption = changed\n");
        mo.settings = read_options_file(mo);
        EXPECT_EQ(mo.settings.row[OPT_ENCRYPTION].text == "CHANGED", false)
            << "the file was read again";
    }
}

TEST(OptionValues, MinutesToSeconds)
{
    struct row {
        const char* text;
        int seconds;
    } rows[] = {
        {"2", 120},
        {"0.5", 30},
        {"1.5", 90},
        {"abc", 0},
        {"", 0},
        {nullptr, 0},
        {" 3", 180},
        {"2min", 120},
        {"0.001", 1},
        {"0.0083", 1},
        {"0.0084", 1},
        {"1.999", 120},
        {"-3", 0},
        {"-0.5", 0},
        {"nan", 0},
        {"1e12", INT_MAX},
        {"inf", INT_MAX},
        {"35791394.2", INT_MAX},
        {"35791394", 2147483640},
    };
    for (const auto& r : rows)
        EXPECT_EQ(minutes_to_seconds(r.text), r.seconds) << (r.text ? r.text : "(null)");
    EXPECT_EQ(minutes_to_milliseconds("0.01"), 600);
    EXPECT_EQ(minutes_to_milliseconds("35791.4"), INT_MAX);
}

TEST(OptionsProgram, BareNameTakesTheProgramsOwnFile)
{
    // The own file as the platform gives it; a name with a directory is kept as given.
    std::string sep(1, os_path_separator());
    std::string own = sep + "opt" + sep + "kvx" + sep + "methods" + sep + "videvu";
    std::string link = sep + "usr" + sep + "bin" + sep + "videvu-site1";
    std::string dotted = "." + sep + "videvu";
    struct row {
        std::string given, own, used;
    } rows[] = {
        {"videvu", own, own},  {"videvu.exe", own, own}, {link, own, link},
        {dotted, own, dotted}, {"videvu", "", "videvu"}, {"bin/videvu", own, "bin/videvu"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(options_program(r.given.c_str(), r.own.c_str()), r.used) << r.given;
}

TEST(OptionsFileSample, HoldsTheDefaults)
{
    // The sample installed beside the program names every key with its default.
    std::string path = test_source_dir() + "/install/videvu";
    for (char& c : path)
        if (c == '/') c = os_path_separator();
    std::string text;
    ASSERT_EQ(os_read_file((path + ".opts").c_str(), text), 0);
    for (const option_def& opt : option_table) {
        char value[OPTION_VALUE_MAX + 1];
        ASSERT_EQ(options_lookup_text(text.data(), text.size(), opt.key, value, sizeof value, 1023),
                  1)
            << opt.key;
        EXPECT_STREQ(value, opt.fallback) << opt.key;
    }
}

using key_values = std::vector<std::pair<std::string, std::string>>;

key_values table_defaults()
{
    key_values pairs;
    for (const option_def& opt : option_table) pairs.emplace_back(opt.key, opt.fallback);
    return pairs;
}

std::string source_text(const std::string& relative)
{
    std::string path = test_source_dir() + "/" + relative;
    for (char& c : path)
        if (c == '/') c = os_path_separator();
    std::ifstream f(path, std::ios::binary);
    EXPECT_TRUE(f) << path;
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The sample names the table's keys, in its order, each with its default, and no other key: a
// "Key = value" line counts commented out too, so that a key shown but disabled still agrees.
TEST(OptionsFileSample, NamesEveryKeyOfTheTableWithItsDefault)
{
    std::istringstream text(source_text("install/videvu.opts"));
    const std::regex key_line(R"(^[#*]?[ \t]*([A-Za-z]+)[ \t]*=[ \t]*(.*?)[ \t\r]*$)");
    key_values sample;
    std::smatch m;
    for (std::string line; std::getline(text, line);)
        if (std::regex_match(line, m, key_line)) sample.emplace_back(m[1], m[2]);
    EXPECT_EQ(sample, table_defaults());
}

// The guide's table of options lists the table's keys in its order, with each default that is
// a value; the defaults of the TLS files and name are "none" or the -n host in words.
TEST(OptionsFileSample, GuideListsEveryKeyWithItsDefault)
{
    std::istringstream text(source_text("docs/videvu.md"));
    const std::regex row(R"(^\| `([A-Za-z]+)` \| [^|]* \| ([^|]*) \| .*$)");
    key_values guide;
    bool in_table = false;
    for (std::string line; std::getline(text, line);) {
        if (line == "| key | unit | default | meaning |") in_table = true;
        if (!in_table) continue;
        if (line.empty()) break;
        std::smatch m;
        if (std::regex_match(line, m, row)) guide.emplace_back(m[1], m[2]);
    }
    key_values want = table_defaults();
    ASSERT_EQ(guide.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(guide[i].first, want[i].first);
        if (!want[i].second.empty()) {
            EXPECT_EQ(guide[i].second, want[i].second) << want[i].first;
        }
    }
}

} // namespace
