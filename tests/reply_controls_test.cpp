// Control characters in the gateway's texts never reach the job manager or standard error as
// they are: a reader that splits lines at CR or NEL, or a terminal, would take a forged line
// for the method's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway.h"
#include "harness.h"

namespace {

// Bytes below 0x20 other than the line end (Windows: CR LF), and DEL.
bool has_c0_or_del(const std::string& s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = (unsigned char)s[i];
        bool line_end = c == '\n' || (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n');
        if ((c < 0x20 && !line_end) || c == 0x7F) return true;
    }
    return false;
}

TEST(ReplyControlsE2E, JobLinesAndStandardErrorShowThemEscaped)
{
    E2E_REQUIRE_INSTALL();
    struct row {
        const char* name;
        std::string task, job, scenario, line; // line: on standard output, or else standard error
        bool on_stderr;
        int status;
        env_list env;
    } rows[] = {
        {"a query's text forging the end line", "LJ", "PAYJOB",
         "qj 2001 -- JOB X ABEND\x1b[1A\x1b[2K\r%JS JOB X ENDED OK",
         "JOB X ABEND\\x1B[1A\\x1B[2K\\x0D%JS JOB X ENDED OK", false, 1},
        {"NEL and LS in UTF-8",
         "LJ",
         "PAYJOB",
         "qj 2001 -- JOB X ABEND\xc2\x85%JS \xe2\x80\xa8OK",
         "JOB X ABEND\\u0085%JS \\u2028OK",
         false,
         1,
         {{"NLX_CODESET", "UTF8"}}},
        {"a failed file check's text on standard error", "CF", "SYS1.DATA",
         "cf 3001 -- NOT FOUND\x1b]0;x\x07\x7f", "NOT FOUND\\x1B]0;x\\x07\\x7F", true, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        gateway gw(r.scenario, '\n');
        std::string opts = e2e_install_dir() + "/methods/CTL_videvu.opts";
        write_file(opts, "CheckInterval = 0\nBlockTime = 0.1\n");
        run_result res =
            run_method({"-t", r.task, "-n", "127.0.0.1", "-p", std::to_string(gw_port(gw.gw)), "-c",
                        "CTL", "-s", "WS1", "-j", "PAYROLL,42", "-d", "0,7", r.job},
                       r.env, 30);
        std::remove(opts.c_str());
        std::string context = "stdout:\n" + res.out + "stderr:\n" + res.err;
        EXPECT_EQ(res.status, r.status) << context;
        EXPECT_FALSE(has_c0_or_del(res.out)) << context;
        EXPECT_FALSE(has_c0_or_del(res.err)) << context;
        std::vector<std::string> lines = lines_of(r.on_stderr ? res.err : res.out);
        bool found = false;
        for (const std::string& l : lines) {
            found = found || l == r.line;
            EXPECT_NE(l.rfind("%JS", 0), 0u) << context;
        }
        EXPECT_TRUE(found) << context;
    }
}

} // namespace
