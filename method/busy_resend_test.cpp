#include "busy_resend.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "job_line.h"
#include "text_lines.h"

namespace {

constexpr int BUSY = OUT_BUSY;

struct busy_run {
    int result;
    std::vector<std::string> lines;
    uint8_t job_ended;
};

// One operation's call over scripted answers (outcomes, or a negative result), each busy one
// with the text "BUSY"; RetryCount 2, no pause.
busy_run run(int* retries, busy_give_up give_up, report_mode mode, std::vector<int> answers)
{
    method_options mo;
    mo.settings.row[OPT_RETRYCOUNT].number = 2;
    mo.settings.row[OPT_BUSYPAUSE].number = 0;
    size_t next = 0;
    std::string out;
    job_line_capture(&out);
    int r = send_until_not_busy(mo, retries, give_up, mode, "BUSY", [&] {
        return next < answers.size() ? answers[next++] : (int)OUT_SUCCESS;
    });
    job_line_capture(nullptr);
    EXPECT_EQ(next, answers.size()) << "answers left over";
    return {r, lines_of(out), mo.job_ended};
}

bool is_retries_used(const std::string& line, int count)
{
    return line.rfind("EQK91000017  ", 0) == 0 &&
           line.find(std::to_string(count), 13) != std::string::npos;
}

TEST(BusyResend, SentAgainUntilAnAnswerThatIsNotBusy)
{
    int retries = 0;
    busy_run r = run(&retries, GIVE_UP_MESSAGE, REPORT_FOLLOW, {BUSY, BUSY, OUT_WAITING});
    EXPECT_EQ(r.result, OUT_WAITING);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"BUSY", "BUSY"}));
    EXPECT_EQ(retries, 0);
}

// The lines when the re-sends are used up ("17": message 17 with the count): the launch writes
// the state first, the query last, and a followed query's job counts as ended.
TEST(BusyResend, GivingUpWritesTheOperationsLinesInItsOrder)
{
    const struct {
        busy_give_up give_up;
        report_mode mode;
        std::vector<std::string> last; // after the three busy texts
        uint8_t job_ended;
    } rows[] = {
        {GIVE_UP_MESSAGE, REPORT_FOLLOW, {"17"}, 0},
        {GIVE_UP_MESSAGE, REPORT_STATUS, {"17"}, 0},
        {GIVE_UP_STATE_THEN_MESSAGE, REPORT_FOLLOW, {"17"}, 0},
        {GIVE_UP_STATE_THEN_MESSAGE, REPORT_STATUS, {"%CJ EXTRN ", "17"}, 0},
        {GIVE_UP_MESSAGE_THEN_STATE, REPORT_FOLLOW, {"17"}, 1},
        {GIVE_UP_MESSAGE_THEN_STATE, REPORT_STATUS, {"17", "%CJ EXTRN "}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.give_up) + " mode " + std::to_string(row.mode));
        int retries = 0;
        busy_run r = run(&retries, row.give_up, row.mode, {BUSY, BUSY, BUSY});
        EXPECT_EQ(r.result, JOB_FAILED);
        EXPECT_EQ(retries, 0);
        EXPECT_EQ(r.job_ended, row.job_ended);
        std::vector<std::string> want = {"BUSY", "BUSY", "BUSY"};
        want.insert(want.end(), row.last.begin(), row.last.end());
        ASSERT_EQ(r.lines.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            if (want[i] == "17")
                EXPECT_TRUE(is_retries_used(r.lines[i], 2)) << r.lines[i];
            else
                EXPECT_EQ(r.lines[i], want[i]);
        }
    }
}

// The count is the operation's: a call that fails leaves it, and the next call goes on from it.
TEST(BusyResend, CountLastsAcrossAFailedCall)
{
    int retries = 0;
    busy_run failed = run(&retries, GIVE_UP_MESSAGE, REPORT_FOLLOW, {BUSY, JOB_LINK_FAILED});
    EXPECT_EQ(failed.result, JOB_LINK_FAILED);
    EXPECT_EQ(retries, 1);
    busy_run next = run(&retries, GIVE_UP_MESSAGE, REPORT_FOLLOW, {BUSY, BUSY});
    EXPECT_EQ(next.result, JOB_FAILED);
    ASSERT_EQ(next.lines.size(), 3u);
    EXPECT_TRUE(is_retries_used(next.lines[2], 2)) << next.lines[2];
    EXPECT_EQ(retries, 0);
}

} // namespace
