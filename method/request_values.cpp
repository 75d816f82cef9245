// The command-line values that go into requests. A job's definition, which a less trusted
// person may write, supplies them: one byte that ends a record would let it send a request of
// its own, so such a value is refused before the gateway is reached.
#include "request_values.h"

#include <cstdio>
#include <cstring>

#include "exchange.h"
#include "job_line.h"
#include "message.h"
#include "qzb_messages.h"

namespace {

// Commas separate the parts of a value and never reach a request themselves, so a comma
// chosen as the terminator is no threat here.
bool breaks_record(unsigned char c)
{
    unsigned char terminator = (unsigned char)record_terminator[0];
    return c < 0x20 || c == 0x7F || (c == terminator && c != ',');
}

// The 1-based position of the first byte that breaks a record, or 0.
int unsafe_position(const char* value)
{
    for (const char* p = value; *p; ++p)
        if (breaks_record((unsigned char)*p)) return (int)(p - value) + 1;
    return 0;
}

void refuse(int number, const char* what, const char* value, int position)
{
    char byte[8], text[FORMATMSG_SIZE];
    std::snprintf(byte, sizeof byte, "0x%02X", (unsigned char)value[position - 1]);
    if (what)
        formatmsg(text, nullptr, QZB_CATALOG, number,
                  {arg_str(what), arg_str(byte), arg_int(position)});
    else
        formatmsg(text, nullptr, QZB_CATALOG, number, {arg_str(byte), arg_int(position)});
    job_line_message(text);
}

} // namespace

bool leaves_folder(const char* value)
{
    size_t n = std::strcspn(value, ",");
    for (size_t i = 0; i < n; ++i) {
        char c = value[i];
        if (c == '/' || c == '\\' || c == ':' || (c == '.' && i + 1 < n && value[i + 1] == '.'))
            return true;
    }
    return false;
}

int check_request_values(const method_options& mo)
{
    for (const given_value& given : mo.given) {
        const char* value = given.text.c_str();
        char option[3] = {'-', given.letter, '\0'};
        if (int at = unsafe_position(value)) {
            refuse(QZB_UNSAFE_VALUE, option, value, at);
            return -1;
        }
        if (given.letter == 'c' && leaves_folder(value)) {
            char text[FORMATMSG_SIZE];
            formatmsg(text, nullptr, QZB_CATALOG, QZB_OPTIONS_NAME_PATH,
                      {arg_str(option), arg_strn(value, (int)std::strcspn(value, ","))});
            job_line_message(text);
            return -1;
        }
    }
    // The job argument: text and id, both sent.
    if (int at = unsafe_position(mo.job_argument.c_str())) {
        refuse(QZB_UNSAFE_JOB_ARGUMENT, nullptr, mo.job_argument.c_str(), at);
        return -1;
    }
    return 0;
}
