// The main of every test program. It starts the tests from one known environment, whatever
// the shell had: the language variables, the code-set and catalog search variables and the
// component database, the date and trace switches are what each test sets, or absent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "env_guard.h"
#include "scratch.h"

int main(int argc, char** argv)
{
    for (const char* name :
         {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "NLSPATH", "NLX_CODESET", "NLXDIR", "KVX_NLXDIR",
          "BINDIR", "GRENDIX_COMPONENT_FILE", "UNIDATESTRIP", "VIDEVU_TRACE"})
        test_setenv(name, nullptr);
    test_setenv("LANG", "C.UTF-8");
    testing::InitGoogleMock(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (rc == 0) scratch_remove_all(); // what a failed run wrote stays for a look
    return rc;
}
