// No credential service outside Windows NT: the method runs under its own account.
#include "tokenutils.h"

int adopt_install_owner() { return 0; }
