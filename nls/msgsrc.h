// Message source files (the X/Open message source syntax) and the catalog files made from them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct msg_source_text {
    std::string text; // UTF-8, escapes resolved
    std::string file; // where it was defined, for duplicate reports
    int line = 0;
};

// Sets and messages in ascending order, as the catalog file needs them.
struct msg_catalog {
    std::map<uint32_t, std::map<uint32_t, msg_source_text>> sets;
};

// Adds the messages of one source file to the catalog. Returns 0, or -1 with error set to
// "file:line: what is wrong".
int msgsrc_parse(const std::string& content, const std::string& file, msg_catalog& cat,
                 std::string& error);

// The catalog file for the catalog's sets that hold messages (empty sets are left out).
std::string catalog_bytes(const msg_catalog& cat);

// Writes the sets and messages of a catalog file as message source (deleted records and
// damaged entries as "$" comments). Returns 0, or -1 with error set when the file is not a
// catalog or its chain of sets is broken; out then holds what could be read.
int catalog_list(const unsigned char* data, size_t size, std::string& out, std::string& error);

// The messages of want that have no text in have, as "set/number", in order.
std::vector<std::string> msgsrc_missing(const msg_catalog& want, const msg_catalog& have);
