// The judgement of one entry's security descriptor, apart from the file system
// (trusted_file_win32.cpp).
#pragma once
#include <windows.h>

#include <cstddef>

// Why the owner or the access list of an entry lets an account outside `trusted` change or
// replace it, into why ("is owned by S-...", "is writable by S-...", "has no access list");
// false when none can. Inherit-only entries of the list do not apply to the entry itself; deny
// entries are not weighed (an allow entry alone already counts). A folder may let others add
// entries, as a sticky folder does: what they add is theirs and fails the owner check when it
// is on a path.
bool sd_untrusted(PSECURITY_DESCRIPTOR sd, bool folder, const PSID* trusted, int count, char* why,
                  size_t size);

// Whether two texts are the same, ASCII letters in either case, whatever the C library's locale
// (oslayer_win32.cpp).
bool same_ascii_text(const char* a, const char* b);

// Whether sid is user or one of the token's groups that count for access: enabled, not for deny
// only (an administrator's token before elevation holds Administrators for deny only).
bool token_holds(const TOKEN_GROUPS* groups, PSID user, PSID sid);

// Whether folder (a full path or not) and every folder above it may be trusted, as the folders
// of a file that os_open_trusted judges; and the folder itself lets no account outside the
// trusted ones add entries. False with the reason in why.
bool folder_trusted_alone(const char* folder, char* why, size_t size);

// How many folders' security descriptors this process has read: each folder once per run,
// known by its identity, whatever the files judged under it.
int folder_queries();
