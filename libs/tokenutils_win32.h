// Shared state of the credential client's Windows files.
#pragma once
#include <windows.h>

#include "tokenutils.h"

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

// Records a failed step in err: MSG_FATAL, catalog 1120, this source.
void cred_fail(credential_error& err, int line, int number, uint32_t code);

// Reports a failure at once (MSG_FATAL ends the process). Returns -1.
int cred_report_now(int line, int number, uint32_t code);
