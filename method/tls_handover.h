// On Linux the method comes as two programs: videvu, without TLS, and beside it videvu-tls, the
// same method with TLS (OpenSSL, linked in). A static position-independent program fixes up
// every pointer of its data at each start; OpenSSL's tables would make that twenty thousand
// pointers over a hundred pages, a third of a plain run's time. So a run whose options say
// Encryption = TLS goes on in videvu-tls, before the method has written or opened anything,
// and plain runs never pay for TLS.
#pragma once

// In the program without TLS: when the options file that the command line chooses says
// Encryption = TLS, starts the program with TLS in this process's place, with the same
// arguments and environment; returns when nothing asks for TLS, or when that program cannot be
// started (the TLS start then reports why). In a program with TLS: returns at once.
void hand_over_tls_run(int argc, char* argv[]);
