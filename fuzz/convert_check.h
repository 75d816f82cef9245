// The properties every converter must have, whatever its table: the output of one call with
// ample room equals that of calls with 1 to 13 bytes of room and that of input fed in small
// pieces, and the string forms equal the stream form.
#pragma once
#include <string>

#include "codeset.h"

// Checks both directions on the bytes; a failure is a finding (fuzz_fail).
void check_converter(const cs_converter& cv, const std::string& bytes);
