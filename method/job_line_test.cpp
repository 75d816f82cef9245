#include "job_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every kind of line goes through the one writer: cut at its first newline, every other
// control shown as an escape, the rest as it came.
TEST(JobLine, LinesCarryNoControlButTheirEnd)
{
    std::string got;
    job_line_capture(&got);
    job_line_plain("JOB X ABEND\x1b[1A\x1b[2K\r%JS JOB X ENDED OK");
    job_line_success("JOB X ENDED OK\tnow\nsecond line");
    job_line_state("EXEC", "JOB\x07"
                           "1");
    job_line_message("EQK91000004  caf\xc3\xa9 \xe6\x97\xa5");
    job_line_capture(nullptr);
    EXPECT_EQ(got, "JOB X ABEND\\x1B[1A\\x1B[2K\\x0D%JS JOB X ENDED OK\n"
                   "%JS JOB X ENDED OK\\x09now\n"
                   "%CJ EXEC JOB\\x071\n"
                   "%EQK91000004  caf\xc3\xa9 \xe6\x97\xa5\n");
}

// Held lines go out together at the release, in their order; none is lost or doubled.
TEST(JobLine, HeldLinesGoOutTogether)
{
    std::string got;
    job_line_capture(&got);
    job_lines_hold();
    job_line_state("WAIT", "JOB1");
    job_line_plain("JOB JOB1 WAITING");
    EXPECT_EQ(got, "");
    job_lines_release();
    EXPECT_EQ(got, "%CJ WAIT JOB1\nJOB JOB1 WAITING\n");
    job_lines_release();
    job_line_plain("after");
    job_line_capture(nullptr);
    EXPECT_EQ(got, "%CJ WAIT JOB1\nJOB JOB1 WAITING\nafter\n");
}

} // namespace
