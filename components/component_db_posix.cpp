// Without a registry the database lies at one fixed, well-known path.
#include "component_db.h"

void component_db_default_path(char* buf, size_t size) { copy_text(buf, size, COMPDB_POSIX_PATH); }
