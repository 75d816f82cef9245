// Without a registry the database lies at one fixed, well-known path.
#include "abiutil.h"

void component_db_default_path(char* buf, size_t size) { copy_text(buf, size, COMPDB_POSIX_PATH); }
