/*
 * Checks the request key in both forms: the full key is the parts joined with no separator and the
 * numbers in decimal, the job-id form is the id alone, and a key that is too long is cut to 67
 * characters.
 */
#include <string>

#include <gtest/gtest.h>

#include "method_options.h"
#include "request_key.h"

namespace {

TEST(RequestKey, FullFormOrJobId)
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
    EXPECT_EQ(build_request_key(key, mo, KEY_FULL), 11);
    EXPECT_STREQ(key, "ABWS1PAY427");
    EXPECT_EQ(build_request_key(key, mo, KEY_JOB_ID), 8);
    EXPECT_STREQ(key, "J0001234");
    mo.job_number = -1;
    build_request_key(key, mo, KEY_FULL);
    EXPECT_STREQ(key, "ABWS1PAY-17");

    // Every part at its width: the key is cut to 67 characters.
    mo.options_name.assign(std::string(16, 'c').c_str());
    mo.key_name.assign(std::string(16, 'd').c_str());
    mo.station.assign(std::string(17, 's').c_str());
    mo.job_name.assign(std::string(41, 'j').c_str());
    mo.job_number = 2147483647;
    // The first three parts take 16 + 16 + 17 = 49 characters, so only 18 of the job name's 41
    // fit, and neither number appears.
    EXPECT_EQ(build_request_key(key, mo, KEY_FULL), 67);
    EXPECT_EQ(std::string(key), std::string(16, 'c') + std::string(16, 'd') + std::string(17, 's') +
                                    std::string(18, 'j'));
}

} // namespace
