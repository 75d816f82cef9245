/*
 * Table test of classify_job: each row sets a kind, a scheduler and a job text on a fresh
 * method_options and checks the kind that results.
 */
#include <gtest/gtest.h>

#include "job_kinds.h"
#include "method_options.h"

namespace {

// Copies of the combined kinds, which job_kinds.cpp keeps to itself.
constexpr uint32_t DLN_APPLICATION = JOBKIND_CHECKFILE | JOBKIND_DLN_APP;
constexpr uint32_t DLN_OPERATION = JOBKIND_CHECKFILE | JOBKIND_DLN_OP;

TEST(JobKinds, ClassifyJob)
{
    struct row {
        uint32_t kind;
        const char* scheduler;
        const char* text;
        uint32_t expected;
    } rows[] = {
        {JOBKIND_INITIAL, "CA7", "JOBNAME=PAY", JOBKIND_INITIAL},
        {JOBKIND_INITIAL, "DLN", "APPL1", DLN_APPLICATION},
        {JOBKIND_INITIAL, "DLN", "app,jobname=x", DLN_OPERATION},
        {JOBKIND_INITIAL, "DLN", "OPNO(3)", DLN_OPERATION},
        {JOBKIND_INITIAL, "DLN", "", DLN_APPLICATION},
        {JOBKIND_INITIAL, "dln", "JOBNAME", JOBKIND_INITIAL}, // the scheduler is compared exactly
        // None of the plain, application and operation bits: left alone.
        {JOBKIND_CHECKFILE, "DLN", "JOBNAME", JOBKIND_CHECKFILE},
        {JOBKIND_DLN_APP, "DLN", "opno", DLN_OPERATION},
    };
    for (const auto& r : rows) {
        // A fresh object for each row, so no kind carries over from the row before it.
        method_options mo;
        mo.job_kind = r.kind;
        mo.scheduler.assign(r.scheduler);
        mo.job_text = r.text;
        classify_job(mo);
        // The row with kind DLN_APP and text "opno" becomes an operation because names_operation
        // upper-cases the text.
        EXPECT_EQ(mo.job_kind, r.expected) << r.scheduler << " " << r.text;
    }
}

} // namespace
