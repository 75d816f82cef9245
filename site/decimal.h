// The one reader of decimal numbers in text.
#pragma once

// Leading white space is skipped (as strtol does), then an optional sign and the digits that
// follow; the rest of the text is ignored. No digits give 0; a value beyond the int range
// saturates at INT_MAX or INT_MIN.
int decimal_number(const char* text);

// True when the whole text is one decimal number: an optional sign, then digits, and with
// fraction also an optional "." and digits (at least one digit in all); nothing before,
// between or after, blanks included.
bool is_decimal_text(const char* text, bool fraction);
