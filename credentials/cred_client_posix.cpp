// No credential service outside Windows NT: the method runs under its own account.
#include "cred_client.h"

int adopt_install_owner() { return 0; }
