// Code-set conversion between the machine's local code set and UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>

// Converter kinds; a table file holds its kind as this number (nls/ucv_format.h).
enum cs_kind : int {
    CS_SINGLE = 1,      // single-byte, table driven
    CS_DOUBLE = 2,      // double-byte with lead-byte classes
    CS_MULTI = 3,       // multi-byte (EUC), tree of nodes
    CS_EBCDIC_DBCS = 4, // stateful EBCDIC, SO/SI
    CS_UTF8 = 6,
    CS_EBCDIC = 8, // single-byte EBCDIC
    CS_PASSTHROUGH = 9,
    CS_GB18030 = 10,
};

struct cs_table; // a table file's contents and what was checked and derived from them; read-only

// A converter: one per code set, created once and never freed. The table part is shared;
// after cs_open only the rest of a table read in parts is filled in, once and under a lock,
// so copies of a converter may convert at the same time.
struct cs_converter {
    int kind = CS_PASSTHROUGH;
    const cs_table* tab = nullptr; // none for UTF-8 and for the pass-through
    uint8_t shift_in = 0;          // 1 while reading double-byte (kind 4)
    uint8_t shift_out = 0;         // 1 while writing double-byte (kind 4)
};

// Results of the stream forms.
constexpr int CS_OK = 0;         // all input consumed
constexpr int CS_FULL = 1;       // output full
constexpr int CS_INCOMPLETE = 2; // input ends inside a character

// Stream forms: advance *in/*inleft and *out/*outleft. Called with in == nullptr (or *in ==
// nullptr), they reset the shift state; cs_from_utf8 then also writes the 0x0F that ends a
// double-byte run of kind 4 (1 when there is no room for it). Kind 4 keeps one byte of room
// for that 0x0F while it writes double-byte characters.
int cs_to_utf8(cs_converter* cv, const char** in, size_t* inleft, char** out, size_t* outleft);
int cs_from_utf8(cs_converter* cv, const char** in, size_t* inleft, char** out, size_t* outleft);

// String forms. cv == nullptr means the current default. srclen -1: NUL-ended input, and the
// output is NUL-ended within dstsize; the result counts the NUL. A given length adds no NUL.
// dstsize 0 gives 0. Each call works on a private copy of the converter.
int cs_str_to_utf8(const cs_converter* cv, const char* src, int srclen, char* dst, int dstsize);
int cs_str_from_utf8(const cs_converter* cv, const char* src, int srclen, char* dst, int dstsize);

// The length of the longest start of s, up to its end or max bytes, that ends between two
// characters of the converter's code set (cv nullptr: the current default): a value cut to
// its field is cut there, never inside a character of two or more bytes.
size_t cs_cut_length(const cs_converter* cv, const char* s, size_t max);

// Opens the converter for a code-set name or a table path; nullptr when none is found. A name
// with '/' or '\\' is a path; any other is normalized (cs_normalize_name) and looked for in
// the codeset folder of the NLX directory (KVX_NLXDIR, else NLXDIR), that directory, the
// generic/codeset folder beside BINDIR's parent and the current directory.
cs_converter* cs_open(const char* name);

// Normalized code-set name: upper case; "DOS" the OEM code set, "WIN" and "OS" the locale's
// code set (os_locale_codeset); a leading "ZCP" dropped; letters and digits only; then its
// alias from the aliases file. Returns the length.
int cs_normalize_name(const char* name, char* out, size_t size);

// The machine's code-set name: NLX_CODESET when set and not empty, else "OS", normalized.
int cs_machine_name(char* out, size_t size);

// Frees a converter from cs_open (tools and tests; the method keeps its converters for the
// whole run). Not for the current default.
void cs_close(cs_converter* cv);

// Makes a converter the current default (nullptr: the built-in pass-through).
void cs_set_default(cs_converter* cv);

// The current default, chosen once per process on first use: the machine's code set, else
// "DEFAULT", else the pass-through.
cs_converter* cs_default();
