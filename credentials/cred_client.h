// Running as the installation owner: the client of the credential service (Windows NT).
#pragma once
#include <cstdint>

#include "fixed_text.h"

// The start-up entry: on Windows NT, when the process does not run as the installation's
// owner, puts the owner's token (from the credential service) on the main thread. Elsewhere,
// and on every later call, does nothing. Its result is not used by the caller.
int adopt_install_owner();

// Everything below exists on Windows only.

constexpr int CRED_CATALOG = 1120;
constexpr int CRED_SID_SIZE = 2048;
constexpr int CRED_WAIT_MS = 20000;             // how long the service may take on the reply pipe
constexpr int CRED_MESSAGE_SIZE = 256;          // the service's one answer
constexpr uint32_t CRED_TOKEN_ACCESS = 0xF01FF; // the owner's token is opened with all access

// Messages of the credential catalog, by what failed.
enum credential_msg {
    CREDMSG_SET_THREAD_TOKEN = 1,
    CREDMSG_OPEN_SERVICE_PIPE = 2,
    CREDMSG_PIPE_MODE = 3,
    CREDMSG_PIPE_WRITE = 4,
    CREDMSG_CONNECT = 5,
    CREDMSG_PIPE_READ = 6,
    CREDMSG_IMPERSONATE = 7,
    CREDMSG_THREAD_TOKEN = 8,
    CREDMSG_REPLY_SECURITY = 9,
    CREDMSG_REPLY_ACCESS_LIST = 10,
    CREDMSG_REPLY_CREATE = 11,
    CREDMSG_PROGRAM_NOT_FOUND = 12,
    CREDMSG_FILE_SECURITY = 13,
    CREDMSG_FILE_OWNER = 14,
    CREDMSG_NO_OWNER = 15,
    CREDMSG_PIPE_NOT_CLOSED = 16,
    CREDMSG_ACCOUNT_LOOKUP = 17,
    CREDMSG_OPEN_SCM = 18,
    CREDMSG_OPEN_SERVICE = 19,
    CREDMSG_QUERY_SERVICE = 20,
    CREDMSG_NOT_RUNNING = 21,
    CREDMSG_OPEN_PROCESS_TOKEN = 22,
    CREDMSG_TOKEN_USER = 23,
    CREDMSG_OWNER_NOT_USER = 24,
    CREDMSG_REVERT = 25,
    CREDMSG_VOLUME = 26,
    CREDMSG_IMPERSONATE_SELF = 27,
    CREDMSG_TOKEN_OWNER = 28,
};

// A failed step of the pipe exchange, reported by the adoption (number 0: nothing failed).
struct credential_error {
    unsigned flags = 0; // MSG_FATAL, or 0 for the pipe the service kept open
    fixed_text<255> source;
    int line = 0;
    int catalog = 0;
    int number = 0;
    uint32_t code = 0; // the system's error code
};

// The other side of the exchange: the credential service of one account.
struct credential_peer {
    fixed_text<520> account;         // "domain_user"
    fixed_text<530> service;         // "CREDHOST_" and the account
    fixed_text<545> pipe;            // "\\.\PIPE\" and the service name
    const void* owner_sid = nullptr; // the only account that may answer on the reply pipe
    int wait_ms = CRED_WAIT_MS;      // limit for the service's connect and answers
};

// Fills the names of the service of `account` ("domain_user") whose answers must come from
// `owner_sid`.
void credential_peer_init(credential_peer& peer, const char* account, const void* owner_sid);

// The peer of the installation owner: the account name from the owner's domain and user.
// 0, or -1 with err filled (message 17).
int credential_peer_for_owner(credential_peer& peer, credential_error& err);

// SID of the account the process runs under, and of the installation owner; looked up once.
// A failure is reported at once and ends the process.
const void* find_process_user();
const void* find_install_owner();

// The service control manager's view of a service: 0 when it runs, else 18 (no manager), 19
// (no such service or not readable), 20 (no status) or 21 (not running), with the system's
// last error in *code.
int service_state(const char* service, uint32_t* code);

// The pipe exchange with the peer's service. 0 when the owner's token is held (at once when
// it already is), 1 when the service is not installed, -1 with err filled on failure. On
// failure the thread does not keep the client's token and no handle stays open.
int get_owner_token(const credential_peer& peer, int duplicate, uint32_t access,
                    credential_error& err);

// The token received from the service and its duplicate (null while none is held), and
// dropping both.
void* held_owner_token();
void* held_owner_token_copy();
void release_owner_token();

// Impersonates the process itself and prepares the process token for the owner. A failure
// is reported at once and ends the process. 0 on success.
int prepare_process_token();

// Takes the owner's token from the peer's service and puts it on the current thread; on
// failure stops impersonating and reports what failed. The result of get_owner_token.
int adopt_owner_token(const credential_peer& peer);

// Writes message `number` of `catalog` with the source, the line, the system's text for
// `code` and the code; MSG_FATAL ends the process.
void report_credential_error(unsigned flags, const char* source, int line, int catalog, int number,
                             uint32_t code);
