// The message reference: companion files of explanations and the page made from them.
//
// A companion file:
//   $ a comment
//   $set 100 title of the set
//   14                      a message number on a line of its own starts its explanation
//   args: !1 the program's path.
//   means: what happened.
//   then: what the program does next.
//   do: what the administrator should do.
//     a line that begins with a blank continues the field above it
#include "reference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Strips blanks, tabs and carriage returns from both ends, so files with CRLF line ends parse like
// LF ones. A line of only blanks gives "".
std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A whole decimal number from 1 to 32767.
bool message_number(const std::string& s, uint32_t* n)
{
    // At most five digits, so strtol cannot overflow. Signs and spaces fail the digit test, and
    // "0" or "00000" fail the range test.
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long v = std::strtol(s.c_str(), nullptr, 10);
    if (v < 1 || v > 32767) return false;
    *n = (uint32_t)v;
    return true;
}

// Builds the "file:line: " prefix that every parse and check fault begins with.
std::string at(const std::string& file, int line)
{
    return file + ":" + std::to_string(line) + ": ";
}

// Pairs each label with a pointer to the msg_explanation member it fills, so explain_parse handles
// all four fields in one loop.
struct field_name {
    const char* label;
    std::string msg_explanation::*field;
};
const field_name fields[] = {
    {"args:", &msg_explanation::args},
    {"means:", &msg_explanation::means},
    {"then:", &msg_explanation::then},
    {"do:", &msg_explanation::todo},
};

// The arguments !1 to !5 that a message text uses.
std::vector<int> arguments_of(const std::string& text)
{
    // A '!' right after '~' is skipped, so "~!option" counts as no argument. Digits outside 1 to 5
    // are ignored, and repeats are kept: "!1 and !1" gives {1, 1}. A '!' at the very end has no
    // digit after it and is never examined.
    std::vector<int> args;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '!' || (i > 0 && text[i - 1] == '~')) continue;
        int n = text[i + 1] - '0';
        if (n >= 1 && n <= 5) args.push_back(n);
    }
    return args;
}

} // namespace

// Explanations before any $set belong to set 1. current points to the message being explained, and
// field to the string that a continuation line extends. A message number, a $set line or an
// unknown line clears field, so a continuation is valid only after a field line or another
// continuation.
int explain_parse(const std::string& content, const std::string& file, msg_explanations& out,
                  std::string& error)
{
    uint32_t set = 1;
    msg_explanation* current = nullptr;
    std::string* field = nullptr;
    int line_no = 0;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        std::string raw = content.substr(pos, end - pos);
        // On the last line without a newline, pos passes content.size(), which ends the loop.
        pos = end + 1;
        ++line_no;
        std::string line = trim(raw);
        // A comment is "$" alone or "$" followed by a space, so "$set" goes on to the tests below.
        // Blank lines are skipped before the continuation test, so they never end a field.
        if (line.empty() || (line[0] == '$' && (line.size() == 1 || line[1] == ' '))) continue;
        // Indentation is tested on the untrimmed line, and the text is joined with one space. For
        // example, "then: t7" followed by "  and more" gives "t7 and more".
        if (raw[0] == ' ' || raw[0] == '\t') {
            if (!field) {
                error = at(file, line_no) + "a continuation line needs a field above it";
                return -1;
            }
            *field += " " + line;
            continue;
        }
        if (line.rfind("$set", 0) == 0) {
            std::string rest = trim(line.substr(4));
            std::string number = rest.substr(0, rest.find(' '));
            // "$set100" and "$settings" have no space after $set, so number is emptied and the
            // line is refused.
            if (line.size() > 4 && line[4] != ' ') number = "";
            if (!message_number(number, &set)) {
                error = at(file, line_no) + "$set needs a number from 1 to 32767";
                return -1;
            }
            // The title is whatever follows the number. Repeating a $set number replaces its
            // title, and its messages go into the same map, where repeats are still caught.
            out.set_titles[set] = trim(rest.substr(number.size()));
            // Clearing current makes a field line placed straight after $set an error.
            current = nullptr;
            field = nullptr;
            continue;
        }
        uint32_t number;
        // A line holding only a number from 1 to 32767 starts a message. Its line number is kept
        // so that explain_check can point at it.
        if (message_number(line, &number)) {
            if (out.sets[set].count(number)) {
                error = at(file, line_no) + "message " + std::to_string(number) + " of set " +
                        std::to_string(set) + " is explained twice";
                return -1;
            }
            current = &out.sets[set][number];
            current->line = line_no;
            field = nullptr;
            continue;
        }
        // field is cleared first so that a line matching no label reaches the error below.
        // rfind(label, 0) is a prefix test, so "means:x" without a space is also accepted.
        field = nullptr;
        for (const field_name& f : fields) {
            if (line.rfind(f.label, 0) != 0) continue;
            if (!current) {
                error =
                    at(file, line_no) + std::string(f.label) + " needs a message number above it";
                return -1;
            }
            field = &(current->*f.field);
            if (!field->empty()) {
                error = at(file, line_no) + "field " + f.label + " is given twice";
                return -1;
            }
            *field = trim(line.substr(std::strlen(f.label)));
        }
        if (!field) {
            error = at(file, line_no) +
                    "expected a message number, a field (args:, means:, then:, do:) or $set";
            return -1;
        }
    }
    return 0;
}

// Faults are gathered rather than returned at the first one, each ending in a newline; the last
// newline is dropped before the list goes to error. Message faults point at the source's
// file:line, and orphan explanations at the explanation's line.
int explain_check(const msg_catalog& cat, const msg_explanations& ex, const std::string& file,
                  std::string& error)
{
    std::string faults;
    for (const auto& [set, msgs] : cat.sets) {
        if (set == 1) continue;
        auto s = ex.sets.find(set);
        for (const auto& [number, src] : msgs) {
            std::string where = src.file + ":" + std::to_string(src.line) + ": message " +
                                std::to_string(number) + " of set " + std::to_string(set);
            // A set missing from the explanations makes every message of that set a fault.
            if (s == ex.sets.end() || !s->second.count(number)) {
                faults += where + " has no explanation in " + file + "\n";
                continue;
            }
            const msg_explanation& e = s->second.at(number);
            if (e.means.empty() || e.then.empty() || e.todo.empty())
                faults += where + ": its explanation needs means:, then: and do:\n";
            // Each argument must appear as the text "!n" somewhere in args:. For example, "Option
            // !1 needs a value." needs "!1" there.
            for (int a : arguments_of(src.text)) {
                std::string name = "!" + std::to_string(a);
                if (e.args.find(name) == std::string::npos)
                    faults += where + ": its explanation does not say what " + name + " is\n";
            }
        }
    }
    // This direction does not skip set 1, so an explanation under set 1 must still match a message
    // of set 1 in the catalog.
    for (const auto& [set, msgs] : ex.sets) {
        auto s = cat.sets.find(set);
        for (const auto& [number, e] : msgs)
            if (s == cat.sets.end() || !s->second.count(number))
                faults += at(file, e.line) + "explains message " + std::to_string(number) +
                          " of set " + std::to_string(set) + ", which the catalog does not hold\n";
    }
    if (faults.empty()) return 0;
    faults.pop_back();
    error = faults;
    return -1;
}

// Writes a level-two heading for the catalog. Each set gets a level-three heading with its catalog
// id and the title, if one was given. Each message gets a level-four identifier heading, its text
// in a fenced block and the fields. The order is ascending set and number because both maps are
// ordered. at() throws std::out_of_range for a message with no explanation, so explain_check must
// pass first.
void reference_section(std::string& out, const std::string& name, int product,
                       const msg_catalog& cat, const msg_explanations& ex)
{
    out += "## Catalog " + name + "\n\n";
    for (const auto& [set, msgs] : cat.sets) {
        if (set == 1) continue;
        auto title = ex.set_titles.find(set);
        char head[64];
        // For product 9 and set 100 this prints "catalog id 9100".
        std::snprintf(head, sizeof head, "### Set %u (catalog id %u)", set, product * 1000 + set);
        out += head;
        if (title != ex.set_titles.end() && !title->second.empty()) out += ": " + title->second;
        out += "\n\n";
        for (const auto& [number, src] : msgs) {
            const msg_explanation& e = ex.sets.at(set).at(number);
            char id[32];
            // For product 9, set 100 and message 7 this gives EQK91000007: 9100 followed by 0007,
            // each padded to four digits.
            std::snprintf(id, sizeof id, "EQK%04u%04u", product * 1000 + set, number);
            out += "#### " + std::string(id) + "\n\n```\n" + src.text + "\n```\n\n";
            // The Arguments line appears only when args: was given; the other three lines are
            // always written.
            if (!e.args.empty()) out += "- Arguments: " + e.args + "\n";
            out += "- Meaning: " + e.means + "\n";
            out += "- What happens next: " + e.then + "\n";
            out += "- What to do: " + e.todo + "\n\n";
        }
    }
}
