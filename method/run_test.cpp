/*
 * Tests the start of the run: how DLN job kinds are classified again, the request key from run.h,
 * the conversion of a minutes text to seconds, and method_init on one accepted command line and
 * two rejected ones. Each table row holds an input and its expected result, and the loops print
 * the input that fails.
 */
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "optfile.h"
#include "oslayer.h"
#include "run.h"
#include "run_values.h"

namespace {

TEST(Run, ClassifyJob)
{
    // Kinds 6 and 0x20 carry a reclassify bit, and under DLN they become 0x22 (an application) or
    // 0x42 (an operation). A text that names neither JOBNAME nor OPNO, an empty one included,
    // counts as an application.
    struct row {
        uint32_t kind;
        const char* scheduler;
        const char* text;
        uint32_t expected;
    } rows[] = {
        {6, "CA7", "JOBNAME=PAY", 6},
        {6, "DLN", "APPL1", 0x22},
        {6, "DLN", "app,jobname=x", 0x42},
        {6, "DLN", "OPNO(3)", 0x42},
        {6, "DLN", "", 0x22},
        {6, "dln", "JOBNAME", 6}, // the scheduler is compared exactly
        {2, "DLN", "JOBNAME", 2}, // none of the bits 0x64: left alone
        {0x20, "DLN", "opno", 0x42},
    };
    for (const auto& r : rows) {
        method_options mo;
        mo.job_kind = r.kind;
        mo.scheduler.assign(r.scheduler);
        mo.job_text = r.text;
        classify_job(mo);
        EXPECT_EQ(mo.job_kind, r.expected) << r.scheduler << " " << r.text;
    }
}

TEST(Run, RequestKey)
{
    method_options mo;
    mo.options_name.assign("A");
    mo.key_name.assign("B");
    mo.station.assign("WS1");
    mo.job_name.assign("PAY");
    mo.job_number = 42;
    mo.key_number = 7;
    mo.job_id.assign("J0001234");
    char key[REQUEST_KEY_SIZE];
    // In the full form, "A" + "B" + "WS1" + "PAY" + "42" + "7" gives 11 characters.
    EXPECT_EQ(build_request_key(key, mo, 1), 11);
    EXPECT_STREQ(key, "ABWS1PAY427");
    EXPECT_EQ(build_request_key(key, mo, 0), 8);
    EXPECT_STREQ(key, "J0001234");
    mo.job_number = -1;
    build_request_key(key, mo, 1);
    EXPECT_STREQ(key, "ABWS1PAY-17");

    // Every part at its width: the key is cut to 67 characters.
    mo.options_name.assign(std::string(16, 'c').c_str());
    mo.key_name.assign(std::string(16, 'd').c_str());
    mo.station.assign(std::string(17, 's').c_str());
    mo.job_name.assign(std::string(41, 'j').c_str());
    mo.job_number = 2147483647;
    EXPECT_EQ(build_request_key(key, mo, 1), 67);
    EXPECT_EQ(std::string(key), std::string(16, 'c') + std::string(16, 'd') + std::string(17, 's') +
                                    std::string(18, 'j'));
}

TEST(Run, MinutesToSeconds)
{
    // The rows show that only a leading number is read (" 3" gives 180, "2min" gives 120). Also,
    // 0.001 minutes (0.06 seconds) gives 0, and negatives, nan and text with no number give 0.
    // Results are capped at INT_MAX: 35791394 minutes is 2147483640 seconds, but 35791394.2
    // minutes would be 2147483652.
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
        {"0.001", 0},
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
}

TEST(Run, MethodInit)
{
    // The line has no -s, no -d and no second -c name, so the key checked below is DEMO, PAY, the
    // process id and key number 0.
    std::vector<std::string> args = {"videvu-not-installed",
                                     "-t",
                                     "GS",
                                     "-n",
                                     "gw",
                                     "-p",
                                     "5012",
                                     "-c",
                                     "DEMO",
                                     "-j",
                                     "PAY,0",
                                     "JOB,ID7"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    method_options mo;
    mo.kept.w = 5; // reset by the initialisation
    ASSERT_EQ(method_init((int)args.size(), argv.data(), mo, JOBKIND_INITIAL, "CA7"), 0);
    EXPECT_STREQ(revision_string, "$Revision: 1.22.1.2.1.4 $");
    EXPECT_EQ(mo.kept.w, 0);
    EXPECT_STREQ(mo.scheduler.c_str(), "CA7");
    EXPECT_EQ(mo.job_kind, 6u);
    EXPECT_EQ(mo.job_number, os_process_id()); // no number given: the process id
    // RetryCount reads 10 after the options step, and no option on this line sets it.
    EXPECT_STREQ(mo.settings.row[OPT_RETRYCOUNT].text.c_str(), "10");
    EXPECT_STREQ(mo.job_id.c_str(), "ID7");

    char key[REQUEST_KEY_SIZE];
    build_request_key(key, mo, 1);
    EXPECT_EQ(std::string(key), "DEMOPAY" + std::to_string(os_process_id()) + "0");

    args = {"videvu", "JOB"}; // no option: rejected
    argv.clear();
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(method_init((int)args.size(), argv.data(), mo, JOBKIND_INITIAL, "CA7"), -1);

    // A gateway and a host are named but no -p port is given, so the run is refused before the
    // options file is read.
    args = {"videvu", "-t", "GS", "-n", "gw", "JOB"}; // no port: rejected
    argv.clear();
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(method_init((int)args.size(), argv.data(), mo, JOBKIND_INITIAL, "CA7"), -1);
}

} // namespace
