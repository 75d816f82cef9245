// Without a registry the database lies at one fixed, well-known path.
#include "abiutil.h"

#include <cstdio>

void component_db_default_path(char* buf, size_t size)
{
    if (size) std::snprintf(buf, size, "%s", COMPDB_POSIX_PATH);
}
