// The one reader of decimal numbers in text.
#pragma once

// Leading white space is skipped (as strtol does), then an optional sign and the digits that
// follow; the rest of the text is ignored. No digits give 0; a value beyond the int range
// saturates at INT_MAX or INT_MIN.
int decimal_number(const char* text);
