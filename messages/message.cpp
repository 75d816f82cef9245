// Numbered messages: identity, arguments, substitution, identifier, severity and writing.
#include "message.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "codeset.h"
#include "fixed_text.h"
#include "msg_context.h"
#include "msgtext.h"
#include "trace.h"

namespace {

// Highest slot number that substitute recognizes (!1 to !5); render_args drops every slot-taking
// argument after the fifth.
constexpr int SLOTS = 5;
// Applies only to whole strings (code 0); a string of code -n always loses its trailing white
// space.
constexpr int WHOLE_STRING_UNTRIMMED = 2100; // whole strings this long keep their tail
// compose_message adds no identifier when size - 1 - length <= 10. In a 256-byte buffer, a
// 244-character text leaves 11 and gets the identifier, while a 245-character text leaves 10 and
// gets none.
constexpr int IDENTIFIER_ROOM = 10;          // a text leaving this little room gets none
// Holds the "HH:MM/" time, the bell and the "+ " or "* " banner mark that writemsg puts before
// each line.
constexpr size_t PREFIX_SIZE = 64;

struct msg_identity {
    int product;
    int set;
    int number;
};

// Catalog id = product * 1000 + set; below 1000 is product 2; set 0 takes the set from the
// message number (hundreds).
msg_identity split_identity(int catalog, int number)
{
    // Only the low 16 bits of each value count, read as signed.
    int id = (int16_t)catalog;
    int msg = (int16_t)number;
    // Example: catalog 100 becomes 2100, which is product 2, set 100.
    if (id < 1000) id += 2000;
    msg_identity m = {id / 1000, id % 1000, msg};
    // Example: catalog 9000 with number 2101 gives set 21 and number 1, so the identifier is
    // EQK90210001.
    if (m.set == 0) {
        m.set = msg / 100;
        m.number = msg % 100;
    }
    return m;
}

// The rendered arguments of one call, all in one area.
struct arg_area {
    const char* slot[SLOTS];
    char area[MSGARG_AREA_SIZE];
    size_t used;
};

const char* area_append(arg_area& a, const char* text, size_t len)
{
    // Once the area is full, each later argument gets an empty slot. Otherwise used advances by
    // the copied length plus its NUL: four 1000-character strings take 4004 bytes, leaving the
    // fifth 195 characters.
    size_t room = sizeof a.area - a.used;
    if (room == 0) return "";
    char* at = a.area + a.used;
    a.used += copy_text(at, room, text, len) + 1;
    return at;
}

// The cast keeps bytes above 127 from reaching isspace as negative values.
bool is_space(char c) { return std::isspace((unsigned char)c) != 0; }

// A string argument: code 0 the whole string, -n at most n characters; leading white space
// skipped, trailing white space dropped (not for whole strings of 2100 characters or more).
const char* render_string(arg_area& a, int code, const char* s)
{
    // A null string fills its slot with an empty text.
    if (!s) return area_append(a, "", 0);
    // With code -n at most n bytes are read, so a blank-padded field without a NUL can be passed.
    // The negation is done in long long.
    size_t len = code < 0 ? strnlen(s, (size_t) - (long long)code) : std::strlen(s);
    bool trim_tail = code < 0 || len < (size_t)WHOLE_STRING_UNTRIMMED;
    while (len > 0 && is_space(*s)) ++s, --len;
    if (trim_tail)
        while (len > 0 && is_space(s[len - 1])) --len;
    return area_append(a, s, len);
}

// Renders into t and copies the result to the area. A null reference or an unknown code,
// MSGARG_EMPTY among them, gives an empty slot.
const char* render_number(arg_area& a, const msg_arg& g)
{
    char t[512];
    t[0] = '\0';
    uint32_t v = (uint32_t)g.num;
    const long* ref = (const long*)g.ptr;
    switch (g.code) {
    case MSGARG_INT: std::snprintf(t, sizeof t, "%d", (int)g.num); break;
    case MSGARG_LONGREF:
        if (ref) std::snprintf(t, sizeof t, "%li", *ref);
        break;
    case MSGARG_ERRNO:
    // Code 5 also renders the system error text. It is converted to UTF-8 because substitution
    // works on the UTF-8 form of the message.
    case MSGARG_ERRNO + 1:
        cs_str_to_utf8(nullptr, std::strerror((int)g.num), -1, t, (int)sizeof t);
        break;
    case MSGARG_DATE: msg_render_date(g.num, msg_context_date_format(), t, sizeof t); break;
    case MSGARG_INT6: std::snprintf(t, sizeof t, "%6d", (int)g.num); break;
    case MSGARG_LONGREF11:
        if (ref) std::snprintf(t, sizeof t, "%11li", *ref);
        break;
    case MSGARG_JOBNUM:
        // All four top bits set means a negated number: 0xFFFFFFFE gives "#J2". Bit 30 marks "#S"
        // with that bit cleared, so 0x40000005 gives "#S5". Anything else is a plain job number.
        if ((v & 0xF0000000u) == 0xF0000000u)
            std::snprintf(t, sizeof t, "#J%d", -(int32_t)v);
        else if (v & 0x40000000u)
            std::snprintf(t, sizeof t, "#S%d", (int32_t)(v & ~0x40000000u));
        else
            std::snprintf(t, sizeof t, "#J%d", (int32_t)v);
        break;
    case MSGARG_HHMM:
        // The value is read as hours times 100 plus minutes: 930 gives "9:30" and 1205 gives
        // "12:05".
        std::snprintf(t, sizeof t, "%d:%02d", (int)g.num / 100, (int)g.num % 100);
        break;
    case MSGARG_IPADDR:
        std::snprintf(t, sizeof t, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF,
                      v & 0xFF);
        break;
    case MSGARG_HEX: std::snprintf(t, sizeof t, "%08X", v); break;
    default: break; // MSGARG_EMPTY
    }
    // Even an empty rendering takes one byte of the area for its NUL.
    return area_append(a, t, std::strlen(t));
}

void render_args(arg_area& a, const msg_arg* args, size_t count)
{
    // Slots that no argument fills substitute as empty text.
    for (auto& s : a.slot) s = "";
    a.used = 0;
    int n = 0;
    for (size_t i = 0; i < count; ++i) {
        const msg_arg& g = args[i];
        // Any code of 15 or more, MSGARG_END included, ends the list, and the arguments after it
        // are ignored.
        if (g.code >= 15) break;
        // These codes take no slot. The empty line of code 7 is issuemsg's concern.
        if (g.code == MSGARG_NOSLOT || g.code == MSGARG_NOSLOT_NL) continue;
        if (n == SLOTS) break;
        // Code 0 and every negative code are strings. Codes 1 to 14 other than 6 and 7 go to
        // render_number.
        a.slot[n++] = g.code <= MSGARG_STR ? render_string(a, g.code, (const char*)g.ptr)
                                           : render_number(a, g);
    }
}

// "!1".."!5" the slots, "~!" an exclamation mark, "!x" the character x.
void substitute(const char* in, const arg_area& a, char* out, size_t size)
{
    // One byte is kept for the NUL, so size must be at least 1. Output past that is silently
    // dropped.
    size_t n = 0, limit = size - 1;
    auto put = [&](char c) {
        if (n < limit) out[n++] = c;
    };
    for (const char* p = in; *p; ++p) {
        // Both characters of "~!" are consumed. A "~" before anything else is copied as it stands.
        if (*p == '~' && p[1] == '!') {
            put('!');
            ++p;
        } else if (*p == '!') {
            // A lone '!' at the end of the text is dropped.
            if (!p[1]) break;
            ++p;
            // Any other character after '!' stands for itself, so "!7" gives "7" and "!!" gives
            // "!".
            if (*p >= '1' && *p <= '5')
                for (const char* s = a.slot[*p - '1']; *s; ++s) put(*s);
            else
                put(*p);
        } else {
            put(*p);
        }
    }
    out[n] = '\0';
}

char severity_letter(unsigned flags)
{
    // These flags outrank MSG_WARNING, so a warning that also carries MSG_ERROR gets 'E'.
    if (flags & (MSG_FATAL | MSG_BANNER | MSG_STARS | MSG_ERROR)) return 'E';
    if (flags & MSG_WARNING) return 'W';
    return 'I';
}

} // namespace

int compose_message(char* out, int size, const char* text, int catalog, int number,
                    const msg_arg* args, size_t count)
{
    // After this clamp, none of the working strings below needs more than 4200 bytes.
    if (size <= 0) return 0;
    if (size > ISSUEMSG_SIZE) size = ISSUEMSG_SIZE;
    // Called before any code set conversion, so the character classes are already set up.
    msg_context_get(); // sets the runtime locale on first use
    msg_identity id = split_identity(catalog, number);

    arg_area a;
    render_args(a, args, count);

    // Working texts as long as this message needs (not the largest a message may be): a
    // short message touches no more memory than it fills.
    const char* from = text ? text : "";
    size_t len = strnlen(from, (size_t)size - 1);
    std::string local(from, len);
    // Sized to allow each byte of the local text up to three bytes of UTF-8.
    std::string utf8(3 * len + 1, '\0');
    cs_str_to_utf8(nullptr, local.c_str(), -1, utf8.data(), (int)utf8.size());

    // The substituted text is cut at size - 1 bytes.
    std::string done((size_t)size, '\0');
    substitute(utf8.c_str(), a, done.data(), (size_t)size);
    len = std::strlen(done.c_str());

    std::string named;
    // Two cases get no identifier. If the text ends in '#', the '#' is removed. If too little room
    // is left, the last character is dropped as well, so 245 characters become 244.
    if ((len > 0 && done[len - 1] == '#') || (long)size - 1 - (long)len <= IDENTIFIER_ROOM) {
        named.assign(done.c_str(), len > 0 ? len - 1 : 0);
    } else {
        char id_text[32];
        // Example: catalog 9100 with number 21 gives "EQK91000021  ". The first of the two blanks
        // is where issuemsg and message_line put the severity letter.
        std::snprintf(id_text, sizeof id_text, "EQK%04d%04d  ", id.product * 1000 + id.set,
                      id.number);
        named.assign(id_text);
        named.append(done.c_str(), len);
        // The identifier adds 13 characters, so 244 characters in a 256-byte buffer come out as
        // 255.
        if (named.size() > (size_t)size - 1) named.resize((size_t)size - 1);
    }
    // Sized to allow each UTF-8 byte up to two bytes of the local code set.
    std::string back(2 * named.size() + 1, '\0');
    cs_str_from_utf8(nullptr, named.c_str(), -1, back.data(), (int)back.size());
    copy_text(out, (size_t)size, back.c_str());
    return (int)std::strlen(out);
}

namespace {
// The catalog's text in a buffer of the size asked for: formatmsg's short one does not take the
// stack that a whole line's would.
template <int SIZE>
int format_sized(char* buf, int catalog, int number, msg_args args)
{
    msg_context_get();
    msg_identity id = split_identity(catalog, number);
    // SIZE serves both as the catalog text's buffer and as the compose size, so formatmsg's
    // smaller size also caps the stack it uses.
    char text[SIZE];
    msg_find_text(id.product, id.set, id.number, text, sizeof text);
    return compose_message(buf, SIZE, text, catalog, number, args);
}
} // namespace

char* formatmsg(char* buf, int16_t* len, int catalog, int number, msg_args args)
{
    int n = format_sized<FORMATMSG_SIZE>(buf, catalog, number, args);
    // The length always fits, since it is below FORMATMSG_SIZE.
    if (len) *len = (int16_t)n;
    return buf;
}

void message_line(unsigned flags, int catalog, int number, msg_args args)
{
    char text[ISSUEMSG_SIZE];
    format_sized<ISSUEMSG_SIZE>(text, catalog, number, args);
    // Only MSG_WARNING adds a letter here; other flags keep the two blanks. Without an "EQK"
    // identifier there is nowhere to put the letter.
    if ((flags & MSG_WARNING) && std::strncmp(text, "EQK", 3) == 0)
        if (char* blank = std::strchr(text, ' ')) *blank = severity_letter(flags);
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

void writemsg(FILE* target, unsigned flags, const char* text)
{
    // Flushing first keeps output already written to stdout ahead of this message.
    std::fflush(stdout);
    if (target != stdout) std::fflush(target);

    char prefix[PREFIX_SIZE] = "";
    if (flags & MSG_TIME) {
        std::time_t now = std::time(nullptr);
        if (const std::tm* tm = std::localtime(&now))
            std::strftime(prefix, sizeof prefix, "%H:%M/", tm);
    }
    // Because the bell is part of the prefix, it starts every line.
    if (flags & MSG_BELL) std::strncat(prefix, "\a", sizeof prefix - std::strlen(prefix) - 1);
    char fill[80] = "";
    if (flags & MSG_BANNER) {
        // The fill is computed before the banner mark is added to the prefix. A banner line is
        // therefore 77 characters for any prefix under 75: the prefix, the two-character mark and
        // 75 minus the prefix's length.
        int count = 75 - (int)std::strlen(prefix);
        if (count > 0) std::memset(fill, (flags & MSG_STARS) ? '*' : '+', (size_t)count);
        fill[count > 0 ? count : 0] = '\0';
        std::strncat(prefix, (flags & MSG_STARS) ? "* " : "+ ",
                     sizeof prefix - std::strlen(prefix) - 1);
        std::fprintf(target, "%s%s\n", prefix, fill);
    }

    // With the default width of 78 a line holds 75 characters, 73 with the banner mark and 74 with
    // a bell. A width of 0 or less turns off width breaks.
    const int width = msg_context_get().line_width - 3 - (int)std::strlen(prefix);
    const int len = (int)std::strlen(text);
    int s = 0;
    do {
        int end = len, skip = 0, last_break = -1;
        bool at_width = false;
        // The scan starts one past the line's start, so each line holds at least one character. A
        // newline at exactly the width ends the line as a newline, not as a width break.
        for (int i = s + 1;; ++i) {
            if (i >= len) {
                end = len;
                break;
            }
            if (text[i] == '\n') {
                end = i, skip = 1;
                break;
            }
            // A backslash followed by n or N also ends the line, and both characters are skipped.
            if (text[i] == '\\' && (text[i + 1] == 'n' || text[i + 1] == 'N')) {
                end = i, skip = 2;
                break;
            }
            if (width > 0 && i >= s + width) {
                end = s + width, at_width = true;
                break;
            }
            // A line can break before a blank or a tab, or just after a comma.
            if (text[i] == ' ' || text[i] == '\t')
                last_break = i;
            else if (text[i] == ',')
                last_break = i + 1;
        }
        // A line with no break point after its start is cut hard at the width.
        if (at_width && last_break > s) {
            end = last_break;
            // After a comma the blank that follows is dropped, any other character kept.
            bool after_comma = text[end - 1] == ',';
            // Example: with 70 w's followed by ", words", the break falls after the comma and the
            // blank is skipped. With ",words" nothing is skipped. Nothing is skipped either when
            // the break lies exactly at the width.
            skip = (!after_comma || text[end] == ' ') && end < s + width ? 1 : 0;
        }
        std::fprintf(target, "%s%.*s\n", prefix, end - s, text + s);
        s = end + skip;
    } while (s < len);

    if (flags & MSG_BANNER) std::fprintf(target, "%s%s\n", prefix, fill);
    std::fflush(target);
}

void issuemsg(unsigned flags, int catalog, int number, msg_args args)
{
    msg_context_get();
    msg_identity id = split_identity(catalog, number);
    char text[ISSUEMSG_SIZE];
    msg_find_text(id.product, id.set, id.number, text, sizeof text);
    char out[ISSUEMSG_SIZE];
    int len = compose_message(out, sizeof out, text, catalog, number, args);
    if (len > 3 && std::strncmp(out, "EQK", 3) == 0)
        if (char* blank = std::strchr(out, ' ')) *blank = severity_letter(flags);

    writemsg((flags & MSG_STDERR) ? stderr : stdout, flags, out);
    // The empty line always goes to stdout, even when the message went to stderr, and only when
    // code 7 is the first argument.
    if (args.size() > 0 && args.begin()->code == MSGARG_NOSLOT_NL) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (flags & (MSG_FATAL | MSG_EXIT)) {
        std::fclose(stdout);
        std::fclose(stderr);
        // The process ends with whatever trace_exit returns for 1; the tests expect status 1.
        std::exit(trace_exit(1));
    }
}
