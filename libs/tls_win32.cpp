// TLS on Windows is not built yet: Encryption = TLS ends the run as a failed connect does,
// and never falls back to the plain socket.
#include "tls.h"

#include "fixed_text.h"

int link_start_tls(gateway_link* link, const tls_settings&)
{
    link->last_error = {LINKERR_TLS, 0, LINKSTEP_TLS_UNAVAILABLE};
    copy_text(link->detail, sizeof link->detail, "");
    return -1;
}
