// Who the method is: the identity banner, and the step that follows it wherever it is written:
// running as the installation's owner.
#pragma once
#include <cstdint>

constexpr uint32_t IDENT_VERSION_ASKED = 0x0001;
constexpr uint32_t IDENT_OPTION = 0x0400;
constexpr uint32_t IDENT_STDERR = 0x4000;
constexpr uint32_t IDENT_STARTUP = IDENT_STDERR | IDENT_OPTION;

// The identity step: writes the banner and ends the process with status 0 when the first
// argument asks for the version. Otherwise it then takes the installation owner's token on
// Windows NT (adopt_install_owner: from the credential service, for the main thread, when the
// process runs as another account); a failure there is reported as that step reports it.
void program_identity_step(const char* program, const char* revision, uint32_t flags, int argc,
                           char* const argv[]);
