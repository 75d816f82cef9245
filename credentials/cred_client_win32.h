// Shared state of the credential client's Windows files.
#pragma once
#include <windows.h>

#include "cred_client.h"

// The process-wide state of the credential client.
struct credential_state {
    alignas(8) unsigned char process_user_sid[CRED_SID_SIZE];
    alignas(8) unsigned char install_owner_sid[CRED_SID_SIZE];
    bool have_process_user;
    bool have_install_owner;
    bool adoption_done;
    HANDLE process_token;    // opened for adjustment by the adoption
    HANDLE owner_token;      // received through the pipe exchange
    HANDLE owner_token_copy; // its duplicate
};

credential_state& cred_state();

// The source file and line of a failed step are those of the call: __FILE__ is the path from
// the top of the tree (the build maps the source folder to "."), so the reports name a file that
// exists here and no build path.

// Records a failed step in err: MSG_FATAL, catalog 1120, its source file and line.
void cred_fail(credential_error& err, const char* source, int line, int number, uint32_t code);

// Reports a failure at once (MSG_FATAL ends the process). Returns -1.
int cred_report_now(const char* source, int line, int number, uint32_t code);
