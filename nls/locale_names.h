// Locale names: the user's locale, its normalized form and its catalog directory.
#pragma once
#include <cstddef>

// LANG when set and not empty; else the user's language (Windows) or "C".
void locale_from_lang(char* buf, size_t size);

// The locale of one category in POSIX order: LC_ALL, then the category's variable (for example
// "LC_CTYPE"), then LANG, the first set and not empty; else the user's language (Windows) or
// "C".
void locale_for(const char* category, char* buf, size_t size);

// The same when the environment names it (true); false when none of the three is set.
bool locale_named(const char* category, char* buf, size_t size);

// The locale of the messages' language: locale_for("LC_MESSAGES").
void locale_name(char* buf, size_t size);

// The locale name for a Windows language id: its primary language (low 10 bits) from the
// table, refined for Traditional and Simplified Chinese and Brazilian Portuguese; "C" for a
// language not in the table.
const char* locale_name_for_language(int langid);

// Normalized name, at most 5 characters (out holds 6 bytes or more).
void locale_normalize(const char* name, char* out, size_t size);

// Catalog directory for a locale name.
void locale_catalog_dir(const char* name, char* out, size_t size);
