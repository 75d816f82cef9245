// The environment variables the method reads.
#include "environment.h"

#include <iterator>

const os_env_keep METHOD_ENVIRONMENT[] = {
    {"VIDEVU_TRACE", OS_ENV_ANY},
    {"LC_ALL", OS_ENV_ANY},
    {"LC_MESSAGES", OS_ENV_ANY},
    {"LC_CTYPE", OS_ENV_ANY},
    {"LANG", OS_ENV_ANY},
    {"NLSPATH", OS_ENV_ANY},
    {"NLX_CODESET", OS_ENV_ANY},
    {"KVX_NLXDIR", OS_ENV_ANY},
    {"NLXDIR", OS_ENV_ANY},
    {"BINDIR", OS_ENV_ANY},
    {"UNIDATESTRIP", OS_ENV_ANY},
    {"GRENDIX_COMPONENT_FILE", OS_ENV_ANY},
    {"TZ", OS_ENV_TZ_RULE},
#ifdef VIDEVU_FAULT_INJECT
    {"VIDEVU_INJECT", OS_ENV_ANY}, // the failure a test injects (inject.h)
#endif
};
const size_t METHOD_ENVIRONMENT_COUNT = std::size(METHOD_ENVIRONMENT);
