/*
 * Runs method_init on a full status-mode command line, checks the record it fills and the request
 * key built from it, then shows two command lines it rejects with -1.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "method_init.h"
#include "oslayer.h"
#include "report_versions.h"
#include "request_key.h"

namespace {

TEST(MethodInit, FillsTheRecordOrRejects)
{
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
    // A value set beforehand must be gone afterwards, because init_with destroys and rebuilds the
    // record in place.
    mo.kept.w = 5; // reset by the initialisation
    ASSERT_EQ(method_init((int)args.size(), argv.data(), mo, JOBKIND_INITIAL), 0);
    EXPECT_STREQ(revision_string, "$Revision: 1.22.1.2.1.4 $");
    EXPECT_EQ(mo.kept.w, 0);
    // "CA7" here and "10" for RetryCount below are the option table's fallbacks for those rows.
    EXPECT_STREQ(mo.scheduler.c_str(), "CA7");
    EXPECT_EQ(mo.job_kind, JOBKIND_INITIAL);
    // -j gave job number 0, so init put the process id in its place.
    EXPECT_EQ(mo.job_number, os_process_id()); // no number given: the process id
    EXPECT_STREQ(mo.settings.row[OPT_RETRYCOUNT].text.c_str(), "10");
    EXPECT_STREQ(mo.job_id.c_str(), "ID7");

    char key[REQUEST_KEY_SIZE];
    build_request_key(key, mo, KEY_FULL);
    // The key is the -c name, the -j name, the job number, then key number 0, as no -d was given;
    // with process id 4242 it is "DEMOPAY42420".
    EXPECT_EQ(std::string(key), "DEMOPAY" + std::to_string(os_process_id()) + "0");

    args = {"videvu", "JOB"}; // no option: rejected
    argv.clear();
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(method_init((int)args.size(), argv.data(), mo, JOBKIND_INITIAL), -1);

    args = {"videvu", "-t", "GS", "-n", "gw", "JOB"}; // no port: rejected
    argv.clear();
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(method_init((int)args.size(), argv.data(), mo, JOBKIND_INITIAL), -1);
}

} // namespace
