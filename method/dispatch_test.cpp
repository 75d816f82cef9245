// Tasks that the dispatcher answers itself, without a request to the gateway. No link is open
// here: an operation that tried to reach the gateway would add a send-failure line.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dispatch.h"
#include "job_line.h"
#include "request_key.h"

namespace {

TEST(Dispatch, TasksAnsweredWithoutTheGateway)
{
    struct row {
        const char* task;
        uint32_t job_kind;
        const char* job_text;
        const char* line_start; // the one line written
        const char* line_arg;   // found in its rest
        int status;
    } rows[] = {
        {"CJ", JOBKIND_INITIAL, "PAYJOB", "%UT", "",
         -5}, // accepted on the command line, never done
        {"LJ", JOBKIND_CHECKFILE, "PAYJOB", "%UT", "", -5},         // no kind of work to launch
        {"CF", JOBKIND_PLAIN, "PROD.DATA", "%UT", "", -5},          // the check-file bit is missing
        {"MJ", JOBKIND_INITIAL, "", "EQK91000018  ", "PAYROLL", 1}, // no job id to follow
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.task);
        method_options mo;
        mo.task.assign(r.task);
        mo.job_kind = r.job_kind;
        mo.job_text = r.job_text;
        mo.job_name.assign("PAYROLL");
        mo.gateway_version.assign("V1R3M2");
        char key[REQUEST_KEY_SIZE] = "WS1PAYROLL427";

        std::string out;
        job_line_capture(&out);
        int status = dispatch_task(mo, key);
        job_line_capture(nullptr);

        EXPECT_EQ(status, r.status);
        ASSERT_EQ(out.rfind(r.line_start, 0), 0u) << out;
        EXPECT_NE(out.find(r.line_arg, std::strlen(r.line_start)), std::string::npos) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out; // one line
        EXPECT_EQ(mo.job_ended, 0);
    }
}

} // namespace
