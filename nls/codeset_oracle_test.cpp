// Every shipped table against iconv: every byte of the single-byte sets, every valid longer
// sequence in the Basic Multilingual Plane, and every BMP code point back. On Linux the cases
// come from the host's iconv in the test; elsewhere from the case files the build host wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codeset.h"
#include "codeset_fixture.h"

namespace {

std::string hex(const std::string& s)
{
    static const char* d = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) h += std::string(h.empty() ? "" : " ") + d[c >> 4] + d[c & 15];
    return h;
}

// Runs the cases through one direction; reports the first few differences.
void check(const cs_converter* cv, const std::vector<ucv_case>& cases, bool to_utf8,
           const char* what)
{
    int wrong = 0;
    char buf[64];
    for (const ucv_case& c : cases) {
        int n = to_utf8 ? cs_str_to_utf8(cv, c.in.data(), (int)c.in.size(), buf, sizeof buf)
                        : cs_str_from_utf8(cv, c.in.data(), (int)c.in.size(), buf, sizeof buf);
        std::string got(buf, n > 0 ? (size_t)n : 0);
        if (got != c.out && ++wrong <= 5)
            ADD_FAILURE() << what << ": " << hex(c.in) << " gives " << hex(got) << ", iconv "
                          << hex(c.out);
    }
    EXPECT_EQ(wrong, 0) << what << " of " << cases.size() << " cases";
}

class CodesetOracle : public ::testing::TestWithParam<int> {};

TEST_P(CodesetOracle, TableConvertsAsIconvDoes)
{
    const ucv_set& s = ucv_sets[GetParam()];
    std::vector<ucv_case> to, from;
    ASSERT_TRUE(ucv_set_cases(s, to, from)) << s.file;
    cs_converter* cv = cs_open((ucv_dir() + "/" + s.file).c_str());
    ASSERT_NE(cv, nullptr) << s.file;
    EXPECT_EQ(cv->kind, s.kind);
    check(cv, to, true, "to UTF-8");
    check(cv, from, false, "from UTF-8");
    cs_close(cv);
    if (std::string(s.file) != "ASCII") return;
    // The C locale's code set is built in, and must convert as the table does.
    cv = cs_open(s.iconv);
    ASSERT_NE(cv, nullptr) << s.iconv;
    check(cv, to, true, "built in, to UTF-8");
    check(cv, from, false, "built in, from UTF-8");
    cs_close(cv);
}

INSTANTIATE_TEST_SUITE_P(Shipped, CodesetOracle, ::testing::Range(0, ucv_set_count),
                         [](const auto& info) {
                             return std::string("t") + ucv_sets[info.param].file;
                         });

} // namespace
