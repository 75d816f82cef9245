// The generated message reference explains every message the method and its link can issue.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "link.h"
#include "qzb_messages.h"
#include "test_paths.h"

namespace {

TEST(MessageReference, ExplainsEveryMessageOfTheMethodAndItsLink)
{
    // The catalog step writes the reference to this path under the build tree; the test stops at
    // once below when that page was never built.
    const std::string path = test_build_dir() + "/docs/messages.md"; // catalogs/ writes it
    std::ifstream f(path);
    ASSERT_TRUE(f) << path;
    std::stringstream s;
    s << f.rdbuf();
    std::string page = s.str();

    // Each catalog's message numbers; the unused tail of the 16 slots stays zero, so the loop
    // below stops at the first 0.
    struct {
        int catalog;
        int numbers[16];
    } tables[] = {
        {QZB_CATALOG,
         {QZB_CONNECT_FAILED, QZB_RECV_FAILED, QZB_SEND_FAILED, QZB_VALUE_MISSING,
          QZB_UNKNOWN_OPTION, QZB_UNKNOWN_TASK, QZB_USAGE, QZB_KEY_MISMATCH, QZB_NO_CODE,
          QZB_RETRIES_USED, QZB_NO_JOB_ID, QZB_NO_KEY, QZB_BAD_PREFIX, QZB_TRACE_UNOPENED}},
        {LINK_CATALOG,
         {LINKSTEP_SOCKET, LINKSTEP_RECV, LINKSTEP_SEND, LINKSTEP_SHUTDOWN, LINKSTEP_CLOSE,
          LINKSTEP_CONNECT, LINKSTEP_PEER_CLOSED, LINKSTEP_RESOLVE, LINKSTEP_TIMEOUT,
          LINKMSG_NOLINK, LINKMSG_NORECORD, LINKMSG_NOERROR, LINKSTEP_WAIT, LINKSTEP_LINGER}},
    };
    for (const auto& t : tables) {
        for (int n : t.numbers) {
            if (n == 0) break;
            char id[32];
            // The heading is "#### EQK", then the catalog and the number as four digits each, then
            // a newline, so only a whole heading line matches and never the start of a longer one.
            std::snprintf(id, sizeof id, "#### EQK%04d%04d\n", t.catalog, n);
            size_t at = page.find(id);
            ASSERT_NE(at, std::string::npos) << id;
            // The entry holds the text and the three parts of its explanation.
            size_t end = page.find("#### ", at + 5);
            // The entry runs to the next heading, or to the page's end when it is the last one,
            // because a length of npos keeps the rest.
            std::string entry = page.substr(at, end == std::string::npos ? end : end - at);
            for (const char* part :
                 {"```\n", "- Meaning: ", "- What happens next: ", "- What to do: "})
                EXPECT_NE(entry.find(part), std::string::npos) << id << part;
        }
    }
}

} // namespace
