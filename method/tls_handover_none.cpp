// The program that carries TLS itself: nothing to hand over.
#include "tls_handover.h"

void hand_over_tls_run(int, char*[]) {}
