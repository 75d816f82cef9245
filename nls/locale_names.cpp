// The user's locale name, its normalized form and its catalog directory.
#include "locale_names.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "fixed_text.h"
#include "oslayer.h"

namespace {

// One row of the primary-language table: the id compared against langid's low 10 bits and the name
// returned on a match.
struct language_name {
    int id;
    const char* name;
};

// Searched in this order: 0x1A is both Croatian and Serbian and gives "hr".
const language_name languages[] = {
    {0x01, "ar"}, {0x36, "af"}, {0x1C, "sq"}, {0x2D, "eu"}, {0x02, "bg"}, {0x23, "be"},
    {0x03, "ca"}, {0x04, "zh"}, {0x1A, "hr"}, {0x05, "cs"}, {0x06, "da"}, {0x13, "nl"},
    {0x09, "en"}, {0x25, "et"}, {0x38, "fo"}, {0x29, "fa"}, {0x0B, "fi"}, {0x0C, "fr"},
    {0x07, "de"}, {0x08, "el"}, {0x0D, "he"}, {0x0E, "hu"}, {0x0F, "is"}, {0x21, "id"},
    {0x10, "it"}, {0x11, "ja"}, {0x12, "ko"}, {0x26, "lv"}, {0x27, "lt"}, {0x14, "no"},
    {0x15, "pl"}, {0x16, "pt"}, {0x18, "ro"}, {0x19, "ru"}, {0x1B, "sk"}, {0x24, "sl"},
    {0x1A, "sr"}, {0x0A, "es"}, {0x1D, "sv"}, {0x1E, "th"}, {0x1F, "tr"}, {0x22, "uk"},
};

struct name_pair {
    const char* from;
    const char* to;
};

// Consulted by locale_normalize before any shape checks; "Ar_AA" needs its own row because the
// comparison is case-sensitive.
const name_pair fixed_names[] = {
    {"C", "C"},   {"american", "C"},     {"ar_AA", "ar"},    {"Ar_AA", "ar"},
    {"cz", "cs"}, {"japanese", "ja_JP"}, {"Jp_JP", "ja_JP"},
};

// Keyed by normalized names; locale_catalog_dir tries the full name, then its first two letters,
// so "fr" also serves "fr_CA".
const name_pair catalog_dirs[] = {
    {"C", "C"},      {"en", "C"},        {"fr", "fr_FR"}, {"ja", "ja_JP"},
    {"pt", "pt_BR"}, {"pt_BR", "pt_BR"}, {"zh", "zh_CN"}, {"zh_TW", "zh_TW"},
};

// Linear search with strcmp: the first exact match wins, and nullptr means the name is absent.
const char* lookup(const name_pair* table, size_t n, const char* name)
{
    for (size_t i = 0; i < n; ++i)
        if (std::strcmp(table[i].from, name) == 0) return table[i].to;
    return nullptr;
}

} // namespace

const char* locale_name_for_language(int langid)
{
    // Example: 0x0404 gives primary 0x004 and sub 1, so "zh_TW"; 0x0C04 gives sub 3, which no
    // refinement matches, so the table's "zh".
    int primary = langid & 0x3FF, sub = langid >> 10;
    if (primary == 0x04 && sub == 1) return "zh_TW";
    if (primary == 0x04 && sub == 2) return "zh_CN";
    if (primary == 0x16 && sub == 1) return "pt_BR";
    for (const auto& l : languages)
        if (l.id == primary) return l.name;
    return "C";
}

namespace {

// ASCII only: the C library's classes follow the user's locale once messages are set up.
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return alpha(c) || digit(c); }
// Non-letters pass through unchanged, so digits and '_' survive the case changes.
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

// The user's language (Windows) or "C".
void user_locale(char* buf, size_t size)
{
    int id = os_user_language_id();
    copy_text(buf, size, id ? locale_name_for_language(id) : "C");
}
} // namespace

// Reads only LANG, ignoring every LC_ variable; an empty value counts as unset.
void locale_from_lang(char* buf, size_t size)
{
    const char* lang = os_getenv("LANG");
    if (lang && *lang)
        copy_text(buf, size, lang);
    else
        user_locale(buf, size);
}

// Stops at the first variable that is set and non-empty, so an empty LC_ALL lets the category
// through; on false, buf is not written.
bool locale_named(const char* category, char* buf, size_t size)
{
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* value = os_getenv(name);
        if (value && *value) {
            copy_text(buf, size, value);
            return true;
        }
    }
    return false;
}

void locale_for(const char* category, char* buf, size_t size)
{
    if (!locale_named(category, buf, size)) user_locale(buf, size);
}

void locale_name(char* buf, size_t size) { locale_for("LC_MESSAGES", buf, size); }

void locale_normalize(const char* name, char* out, size_t size)
{
    // The fixed table comes first, so "C" and "american" are settled before the POSIX check.
    if (const char* fixed = lookup(fixed_names, std::size(fixed_names), name)) {
        copy_text(out, size, fixed);
        return;
    }
    // The POSIX names of the C locale ("POSIX", "C.UTF-8") are the C locale too.
    if (std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0) {
        copy_text(out, size, "C");
        return;
    }
    // Zero-filled and cut to 6 characters, so indices past a short name read '\0' and fail every
    // class test; for "fr", n[2] is '\0'.
    char n[7] = {};
    copy_text(n, sizeof n, name);
    if (n[2] == '-') n[2] = '_';
    // Example: "deDE1" becomes "de_DE", with n[5] now '\0'.
    if (alpha(n[0]) && alpha(n[1]) && alpha(n[2]) && alpha(n[3]) && digit(n[4])) {
        // "enUS1" style: letters 1-2, "_", letters 3-4.
        char t[6] = {n[0], n[1], '_', n[2], n[3], '\0'};
        std::memcpy(n, t, sizeof t);
    }
    // Zeroed so that filling only the first two or five bytes leaves r terminated.
    char r[8] = {};
    if (alpha(n[0]) && alpha(n[1])) {
        // A third character that is neither '_' nor alphanumeric, such as '\0' or '.', keeps only
        // the language: "FR.ISO8859-1" gives "fr".
        if (n[2] != '_' && !alnum(n[2])) {
            r[0] = lower(n[0]);
            r[1] = lower(n[1]);
            copy_text(out, size, r);
            return;
        }
        // The country must end after two letters: "fr_FR.UTF-8" gives "fr_FR", while "de_DE1"
        // falls through.
        if (n[2] == '_' && alpha(n[3]) && alpha(n[4]) && !alnum(n[5])) {
            r[0] = lower(n[0]);
            r[1] = lower(n[1]);
            r[2] = '_';
            r[3] = upper(n[3]);
            r[4] = upper(n[4]);
            copy_text(out, size, r);
            return;
        }
    }
    // Every other case: the name unchanged, as far as the result holds it.
    char whole[6] = {};
    // whole[5] stays '\0', so "german" comes out as "germa".
    std::memcpy(whole, n, 5);
    copy_text(out, size, whole);
}

void locale_catalog_dir(const char* name, char* out, size_t size)
{
    char n[8];
    locale_normalize(name, n, sizeof n);
    if (const char* dir = lookup(catalog_dirs, std::size(catalog_dirs), n)) {
        copy_text(out, size, dir);
        return;
    }
    // Example: "fr_CA" misses the table, is cut to "fr" and gives "fr_FR"; "en_US" gives "C".
    if (n[0] && n[1] && n[2] == '_') {
        n[2] = '\0';
        if (const char* dir = lookup(catalog_dirs, std::size(catalog_dirs), n)) {
            copy_text(out, size, dir);
            return;
        }
    }
    // After a failed prefix lookup n is already cut at the '_', so "de_DE" gives "de"; "sv" comes
    // back unchanged.
    copy_text(out, size, n);
}
