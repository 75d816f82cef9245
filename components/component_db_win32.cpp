// On Windows the installer records the database's path in the registry.
#include "component_db.h"

#include "oslayer.h"

void component_db_default_path(char* buf, size_t size)
{
    os_registry_hklm_string(COMPDB_REGISTRY_KEY, COMPDB_REGISTRY_VALUE, buf, size);
}
