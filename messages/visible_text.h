// Text from outside (a gateway's reply) as it may stand on a line of output: no character in it
// can move the cursor, end the line for a reader that splits at CR, NEL, LS or PS, or start a
// terminal's control sequence.
#pragma once
#include <cstddef>
#include <string>

struct cs_converter;

// Appends the text to out with each control character written as an escape in the text's own
// code set: the C0 controls (a newline too: callers cut their lines first), DEL and the C1
// controls as \xHH below U+0080 and \uHHHH from it on (NEL \u0085), and LS and PS (\u2028,
// \u2029). Every other character, and bytes that are no character of the set, are kept as
// they are, so text without controls comes out unchanged. The text is read one character at a
// time in the code set of cv (nullptr: the default; without a table, as UTF-8), so that a
// byte of a double-byte character is never taken for a control; a shift of the stateful
// EBCDIC sets is kept, and an escape inside their double-byte part is set in single-byte
// characters between a shift in and a shift out.
void append_visible(std::string& out, const char* text, size_t len,
                    const cs_converter* cv = nullptr);

// The same for a NUL-ended text, as a new string.
std::string visible_text(const char* text);
