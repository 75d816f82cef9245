// The message reference: an explanation for every message of a catalog, kept in a companion
// file beside its source (name.explain beside name.msg), and the reference page made from both.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "msgsrc.h"

// What the administrator reads about one message.
struct msg_explanation {
    std::string args;  // what !1 to !5 stand for; needed when the text has arguments
    std::string means; // what happened
    std::string then;  // what the program does next
    std::string todo;  // what the administrator should do
    int line = 0;
};

struct msg_explanations {
    std::map<uint32_t, std::string> set_titles;
    std::map<uint32_t, std::map<uint32_t, msg_explanation>> sets;
};

// Reads one companion file. Returns 0, or -1 with error set to "file:line: what is wrong".
int explain_parse(const std::string& content, const std::string& file, msg_explanations& out,
                  std::string& error);

// Checks both directions: every message (set 1, the catalog's own name, excepted) has a whole
// explanation that names each argument its text uses, and every explanation names a message.
// Returns 0, or -1 with error listing every fault, one per line.
int explain_check(const msg_catalog& cat, const msg_explanations& ex, const std::string& file,
                  std::string& error);

// Appends the reference section of one catalog: product is the catalog's number in the
// message identifiers (EQK, product * 1000 + set, message number).
void reference_section(std::string& out, const std::string& name, int product,
                       const msg_catalog& cat, const msg_explanations& ex);
