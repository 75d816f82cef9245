// Message catalog files: finding, opening, caching and reading them.
// In their own namespace: the C library of POSIX systems has functions of the same names.
#pragma once
#include <cstddef>

namespace nlx {

// A handle of an open catalog; CATD_FAILED (-1) when opening failed.
using nl_catd = int;
constexpr nl_catd CATD_FAILED = -1;

// Open flags: 0 takes the locale from LANG; any other value from LC_ALL, else LC_MESSAGES,
// else LANG. CAT_LOAD_ALL also reads every set at once and closes the file.
constexpr int CAT_LOCALE = 1;
constexpr int CAT_LOAD_ALL = 2;

// Opens a catalog: a name holding "/" or "\" is a path, any other name is looked up through
// NLSPATH (default "%N.cat"). Opening a cached path again returns the same handle and does
// not read the file. Sets errno on failure.
nl_catd catopen(const char* name, int flags);

// The text of a message in the local code set, or def when there is none.
const char* catgets(nl_catd catd, int set, int number, const char* def);

// Marks the catalog as no longer in use; it stays cached. 0, or -1 for an unknown handle.
int catclose(nl_catd catd);

// Calls take(path, ctx) for each path that the search list `templates` gives for the catalog
// name and locale, in search order, until it returns true. Returns 0 when a path was taken
// (copied to found), -1 otherwise. Paths of CAT_PATH_SIZE bytes or more are not tried.
constexpr size_t CAT_PATH_SIZE = 1024;
int cat_search(const char* templates, const char* name, const char* locale,
               bool (*take)(const char* path, void* ctx), void* ctx, char* found,
               size_t found_size);

} // namespace nlx
