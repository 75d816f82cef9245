// Who the method is: the identity banner.
#pragma once
#include <cstdint>

constexpr uint32_t IDENT_VERSION_ASKED = 0x0001;
constexpr uint32_t IDENT_OPTION = 0x0400;
constexpr uint32_t IDENT_STDERR = 0x4000;
constexpr uint32_t IDENT_STARTUP = IDENT_STDERR | IDENT_OPTION;

// The identity step; ends the process with status 0 when the first argument asks for the
// version.
void program_identity_step(const char* program, const char* revision, uint32_t flags, int argc,
                           char* const argv[]);
