// The hand-over in a program that links the tls library: TLS is in this program, so the run
// stays here and the call returns at once.
#include "tls.h"

void hand_over_tls_run(int, char*[]) {}
