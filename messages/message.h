// Numbered messages: formatting with identifier and arguments, and writing them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

// Flags of issuemsg.
constexpr unsigned MSG_STDERR = 0x0001;
constexpr unsigned MSG_FATAL = 0x0002;
constexpr unsigned MSG_EXIT = 0x0004;
constexpr unsigned MSG_TIME = 0x0010;
constexpr unsigned MSG_BELL = 0x0020;
constexpr unsigned MSG_BANNER = 0x0040;
constexpr unsigned MSG_STARS = 0x0080;
constexpr unsigned MSG_WARNING = 0x0800;
constexpr unsigned MSG_ERROR = 0x1000;

// Argument codes. MSGARG_STR is 0 (whole string) or -n (at most n characters).
constexpr int MSGARG_STR = 0;
constexpr int MSGARG_INT = 1;
constexpr int MSGARG_LONGREF = 2;
constexpr int MSGARG_EMPTY = 3;
constexpr int MSGARG_ERRNO = 4;
constexpr int MSGARG_NOSLOT = 6;
constexpr int MSGARG_NOSLOT_NL = 7; // fills no slot; as the first code, an empty line follows
constexpr int MSGARG_DATE = 8;
constexpr int MSGARG_INT6 = 9;
constexpr int MSGARG_LONGREF11 = 10;
constexpr int MSGARG_JOBNUM = 11;
constexpr int MSGARG_HHMM = 12;
constexpr int MSGARG_IPADDR = 13;
constexpr int MSGARG_HEX = 14;
constexpr int MSGARG_END = 32767;

// One (code, value) pair: `ptr` for the string and reference codes, `num` for the others.
struct msg_arg {
    int code;
    const void* ptr;
    long num;
};
inline msg_arg arg_str(const char* s) { return {MSGARG_STR, s, 0}; }
inline msg_arg arg_strn(const char* s, int n) { return {-n, s, 0}; }
inline msg_arg arg_int(long v) { return {MSGARG_INT, nullptr, v}; }
inline msg_arg arg_num(int code, long v) { return {code, nullptr, v}; }
inline msg_arg arg_ref(int code, const long* p) { return {code, p, 0}; }
inline msg_arg arg_end() { return {MSGARG_END, nullptr, 0}; }
using msg_args = std::initializer_list<msg_arg>;

constexpr int FORMATMSG_SIZE = 256;    // formatmsg's buffer
constexpr int ISSUEMSG_SIZE = 4200;    // issuemsg's working size
constexpr int MSGARG_AREA_SIZE = 4200; // all rendered arguments of one call

// Formats a message into `buf` (FORMATMSG_SIZE bytes) with its identifier and two blanks;
// stores the text's length in *len (may be null) and returns buf.
char* formatmsg(char* buf, int16_t* len, int catalog, int number, msg_args args = {});

// Formats, adds the severity letter and writes the message; ends the process with status 1
// for MSG_FATAL or MSG_EXIT.
void issuemsg(unsigned flags, int catalog, int number, msg_args args = {});

// The formatting steps after the lookup: renders the arguments into text (a message text in
// the local code set), substitutes, adds the identifier of (catalog, number) and converts
// back. out holds size bytes. Returns the length.
int compose_message(char* out, int size, const char* text, int catalog, int number,
                    const msg_arg* args, std::size_t count);
inline int compose_message(char* out, int size, const char* text, int catalog, int number,
                           msg_args args = {})
{
    return compose_message(out, size, text, catalog, number, args.begin(), args.size());
}

// Formats a message and writes it as one line on standard error, never wrapped (a wrapped
// message would split a file name or a transport text) and at issuemsg's size, so a long file
// name keeps the identifier. MSG_WARNING puts the severity letter W after the identifier.
void message_line(unsigned flags, int catalog, int number, msg_args args = {});
inline void warning_line(int catalog, int number, msg_args args = {})
{
    message_line(MSG_WARNING, catalog, number, args);
}

// Writes a finished text word-wrapped to `target` with the prefix, banner and line rules of
// the flags (MSG_TIME, MSG_BELL, MSG_BANNER, MSG_STARS). Does not end the process.
void writemsg(FILE* target, unsigned flags, const char* text);
