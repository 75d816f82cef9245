// The word splitter of the options files, and the key lookup built on it.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// Splits one line into words. Rules:
//  - white space before a word is skipped;
//  - a word that starts with ', " or ` runs to the next identical quote (quotes dropped,
//    blanks inside and at its end kept);
//  - a word that starts with (, [ or { runs to the matching closer; quotes and brackets inside
//    are matched in turn, so brackets nest; the outer brackets are dropped;
//  - any other word runs up to the first separator or comment character, or up to a quote or
//    opening bracket; white space at its end is removed;
//  - the character that ended the word is remembered (`end`); when it is white space, further
//    white space is skipped and a following "=" or comment character is taken instead;
//  - after a word that ended at the comment character, the rest of the line is one last word.
struct word_splitter {
    const char* pos = nullptr;
    const char* separators = "";
    char comment = '\0';
    bool rest_is_comment = false;
};

void splitter_start(word_splitter& ws, const char* line, const char* separators, char comment);

// The next word, cut to size - 1 characters and terminated; *end receives the character that
// ended it ('\0' at the end of the line). Returns 1, or 0 when the line has no more words.
int splitter_next(word_splitter& ws, char* word, size_t size, char* end);

// Looks up the first line of the open file that assigns key (keys compared in lower case,
// words before "=" joined); copies the first word after "=" into value (size bytes; empty
// when none), case kept. Reads at most piece characters per read (1023 for the options file,
// 255 for localopts). Returns 1 when a line assigned the key (even with no value), 0 otherwise.
int options_lookup(FILE* f, const char* key, char* value, size_t size, int piece);

// The same lookup in a file's text already read (len bytes), as the file's reads would see it.
int options_lookup_text(const char* text, size_t len, const char* key, char* value, size_t size,
                        int piece);

// One line of an options file as the lookup reads it.
struct options_line {
    const char* key;      // the words before "=" joined, in lower case ("" when none)
    const char* value;    // the first word after "=", case kept ("" when none)
    const char* value_at; // where that word begins in text (a quote or bracket included)
    const char* after;    // what follows that word in text: "" when only blanks or a comment
    const char* text;     // the piece as read, its line feed included
    bool assigns;         // an "=" ends the key (before any comment)
    bool fits;            // the key fit the line buffer
    bool continued;       // the piece continues a line longer than the read size
    int number = 0;       // the line's number in the text, from 1
};
// Called for each piece that is no comment; returns false to stop the scan.
using options_line_fn = bool (*)(const options_line& line, void* ctx);

// Reads the text (len bytes) in pieces of at most piece characters, as options_lookup does,
// and hands each line that is no comment to fn. A UTF-8 byte-order mark before the first line
// is skipped: editors on Windows write one, and it is no part of the first key.
void options_scan_text(const char* text, size_t len, int piece, options_line_fn fn, void* ctx);

// Reads the rest of a stream into text. False on a read error.
bool read_stream(FILE* f, std::string& text);
