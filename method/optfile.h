// The options file beside the program and the option table that says what it may hold.
#pragma once
#include "method_options.h"
#include "option_rows.h"

// What an option's value is and what the run uses of it.
enum option_unit {
    UNIT_MINUTES, // a decimal number of minutes, used as the nearest whole second
    UNIT_PAUSE,   // a decimal number of minutes, used as the nearest millisecond
    UNIT_COUNT,   // a whole number, used as it is
    UNIT_WORD,    // one of the row's words, used as text
    UNIT_TEXT,    // any text (a file's path), used as written: not upper-cased
};

// One row of the option table. Adding an option is one row here (and its name in option_row,
// option_rows.h) plus its use through method_options::settings.
struct option_def {
    const char* key;          // the name in the options file
    const char* fallback;     // the default, in force when the file has no usable value
    option_unit unit;         // what the value must be
    const char* const* words; // UNIT_WORD: the values expected (null-ended)
    int bad_word;             // UNIT_WORD: the warning for another value (which is kept)
    int least;                // numbers: the least value in the row's unit; below, the default
};

// Indexed by option_row.
extern const option_def option_table[OPTION_ROWS];

// The run's settings: the options file beside the program read against the option table.
// Each of these gets one warning line on standard error, naming the value the run goes on
// with: a number that is not wholly one, below its row's least or empty (the default stays);
// a number beyond the int range in the row's unit (it saturates); a word outside its row's
// words (it is kept); a key of no row, a line without "=" (ignored); a per-name file that
// exists but cannot be read (the fallback file is read). Values read are upper-cased,
// except text values (paths).
run_settings read_options_file(const method_options& mo);

// Whether the options file that read_options_file will read (for a method_options with these
// program_path and options_name) says Encryption = TLS, found
// without a word written. The text read is kept for read_options_file: the run reads its
// options file once.
bool options_ask_tls(const char* program, const char* options_name);

// The TraceFolder of that options file (read and kept as options_ask_tls does) into out; ""
// when it names none.
void options_trace_folder(const char* program, const char* options_name, char* out, size_t size);

// The program whose options file is read: the path as given when it names a directory (a link
// may keep options of its own), else, for a program found through PATH, its own file.
const char* options_program(const char* given, const char* own_file);

// Minutes as text to seconds: the nearest whole second, at least 1 for a time above 0,
// saturated at the int range, never negative.
int minutes_to_seconds(const char* text);
// The same in milliseconds (at most 35791 minutes in the int range).
int minutes_to_milliseconds(const char* text);
