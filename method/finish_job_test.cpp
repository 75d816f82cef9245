// Which gateways get the finish notice.
#include <gtest/gtest.h>

#include "finish_job.h"

namespace {

TEST(FinishJob, GatewayVersionsThatTakeTheNotice)
{
    struct row {
        const char* version;
        bool takes;
    } rows[] = {
        {"V1R3M1", false},
        {"V1R3M2", true},
        {"V1R3M10", true},
        {"V1R4M0", true},
        {"V2R1M0", true},
        {"V10R1M0", true},
        {"V01R03M02", true},
        {"V0R9M99", false},
        {"V1R3M0000000000000000000002", true},
        {"V99999999999999999999R0M0", true},
        {"", false},          // no version: CV answered without one
        {"RELEASE 7", false}, // free text: byte-wise, "R" < "V"
        {"VERSION 2", true},  // free text: byte-wise, "VE" > "V1"
        {"V1R3M", false},     // not the form: byte-wise, shorter
        {"V1R3M2 ", true},    // not the form: byte-wise, longer
    };
    for (const row& r : rows) EXPECT_EQ(gateway_takes_finish(r.version), r.takes) << r.version;
}

} // namespace
