// Whether a text is wholly a decimal number, before it is read as one.
#pragma once

// True for an optional sign, then digits, and with fraction also an optional "." and digits
// (at least one digit in all). Nothing else may stand before, between or after.
bool is_decimal_text(const char* text, bool fraction);
