// Code-set conversion between the machine's local code set and UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>

// Converter kinds.
constexpr int CS_SINGLE = 1;      // single-byte, table driven
constexpr int CS_DOUBLE = 2;      // double-byte with lead-byte classes
constexpr int CS_MULTI = 3;       // multi-byte (EUC), tree of nodes
constexpr int CS_EBCDIC_DBCS = 4; // stateful EBCDIC, SO/SI
constexpr int CS_UTF8 = 6;
constexpr int CS_EBCDIC = 8;      // single-byte EBCDIC
constexpr int CS_PASSTHROUGH = 9;
constexpr int CS_GB18030 = 10;

struct cs_converter {
    int kind = CS_PASSTHROUGH;
    const uint8_t* table = nullptr; // the table file's contents, owned by the converter
    size_t table_size = 0;
    uint16_t param56 = 0, param62 = 0;
    uint32_t params64[4] = {};
    uint8_t shift_in = 0;  // 1 while reading double-byte (kind 4)
    uint8_t shift_out = 0; // 1 while writing double-byte (kind 4)
};

// Results of the stream forms.
constexpr int CS_OK = 0;          // all input consumed
constexpr int CS_FULL = 1;        // output full
constexpr int CS_INCOMPLETE = 2;  // input ends inside a character

// Stream forms: advance *in/*inleft and *out/*outleft. Called with in == nullptr, they reset
// the shift state (and for cs_from_utf8 write what ending the state needs).
int cs_to_utf8(cs_converter* cv, const char** in, size_t* inleft, char** out, size_t* outleft);
int cs_from_utf8(cs_converter* cv, const char** in, size_t* inleft, char** out, size_t* outleft);

// String forms. cv == nullptr means the current default. srclen -1: NUL-ended input, and the
// output is NUL-ended within dstsize; the result counts the NUL. A given length adds no NUL.
// dstsize 0 gives 0. Each call works on a private copy of the converter.
int cs_str_to_utf8(const cs_converter* cv, const char* src, int srclen, char* dst, int dstsize);
int cs_str_from_utf8(const cs_converter* cv, const char* src, int srclen, char* dst, int dstsize);

// Opens the converter for a code-set name or a table path; nullptr when none is found.
cs_converter* cs_open(const char* name);

// Makes a converter the current default (nullptr: the built-in pass-through).
void cs_set_default(cs_converter* cv);

// The current default, chosen on first use.
cs_converter* cs_default();
