// The environment variables the method reads.
#include "environment.h"

#include <iterator>

const os_env_keep METHOD_ENVIRONMENT[] = {
    {"VIDEVU_TRACE", OS_ENV_ANY},           // the trace file
    {"LC_ALL", OS_ENV_ANY},                 // the locale
    {"LC_MESSAGES", OS_ENV_ANY},            // the messages' language
    {"LC_CTYPE", OS_ENV_ANY},               // the code set
    {"LANG", OS_ENV_ANY},                   // both
    {"NLSPATH", OS_ENV_ANY},                // more places for catalogs
    {"NLX_CODESET", OS_ENV_ANY},            // the machine's code set
    {"KVX_NLXDIR", OS_ENV_ANY},             // the code-set tables
    {"NLXDIR", OS_ENV_ANY},                 // the same
    {"BINDIR", OS_ENV_ANY},                 // one more place for them
    {"UNIDATESTRIP", OS_ENV_ANY},           // two-digit years
    {"GRENDIX_COMPONENT_FILE", OS_ENV_ANY}, // the component database
    {"TZ", OS_ENV_TZ_RULE},                 // local time
#ifdef VIDEVU_FAULT_INJECT
    {"VIDEVU_INJECT", OS_ENV_ANY}, // the failure a test injects (inject.h)
#endif
};
const size_t METHOD_ENVIRONMENT_COUNT = std::size(METHOD_ENVIRONMENT);
