// The component location database: a text file that records which of the suite's components
// is installed where, one line per installation:
//     name  version  directory  group
// Fields are separated by any run of blanks, commas, tabs and newlines; a missing field is
// empty. Lines hold at most COMPDB_LINE_MAX characters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fixed_text.h"

constexpr int COMPDB_PATH_SIZE = 1024;
constexpr int COMPDB_LINE_MAX = 1150;
constexpr int COMPDB_TEXT_MAX = 255;

// Where the database is found when GRENDIX_COMPONENT_FILE is not set.
constexpr const char* COMPDB_ENV = "GRENDIX_COMPONENT_FILE";
constexpr const char* COMPDB_REGISTRY_KEY = "SOFTWARE\\Grendix Software, Inc.\\ComponentLocationDB";
constexpr const char* COMPDB_REGISTRY_VALUE = "DBPath";
constexpr const char* COMPDB_POSIX_PATH = "/etc/grendix/components";

// Access modes of locate_component_db (the values of access()).
constexpr int COMPDB_EXISTS = 0;
constexpr int COMPDB_READ = 4;

// match_flags: how a version filter compares.
constexpr uint32_t COMPDB_VERSION_EXACT = 0x100;
constexpr uint32_t COMPDB_VERSION_MAJOR = 0x200;

// Results of locate_component_db and component_lookup.
constexpr int COMPDB_OK = 0;
constexpr int COMPDB_MISSING = 1;       // the file does not exist
constexpr int COMPDB_NO_ACCESS = 2;     // not accessible in the requested mode
constexpr int COMPDB_READ_ERROR = 3;    // reading a line failed
constexpr int COMPDB_OPEN_FAILED = 6;   // its status cannot be read, or opening it failed
constexpr int COMPDB_NOT_FILE = 8;      // not a regular file
constexpr int COMPDB_NO_MATCH = 20;     // no (further) line matched
constexpr int COMPDB_DIR_TOO_LONG = 50; // a directory field does not fit the caller's buffer

// The lookup's in-out record. name, group and version are filters when not empty and
// receive fields 1, 4 and 2 of the matching line.
struct component_query {
    uint32_t match_flags = 0;
    char db_path[COMPDB_PATH_SIZE] = {}; // empty: found by locate_component_db
    fixed_text<COMPDB_TEXT_MAX> name;
    fixed_text<COMPDB_TEXT_MAX> group;
    fixed_text<COMPDB_TEXT_MAX> version;
    uint16_t keep_open = 0; // non-zero: after a match a later call goes on from the next line

    // Kept between calls: the open database and the filters set up by the restart. The
    // directory filter is one longer than any line, so that a longer filter cannot match.
    bool db_open = false;
    std::string db_text; // the whole database, read at the restart
    size_t db_at = 0;    // where the next line starts
    fixed_text<COMPDB_TEXT_MAX> want_name, want_group, want_version;
    fixed_text<COMPDB_LINE_MAX + 1> want_dir;
    bool use_version = false;
};

// Fills path (COMPDB_PATH_SIZE bytes): GRENDIX_COMPONENT_FILE when set and not empty (and, in a
// privileged process, not refused: os_open_trusted), else the path already in the buffer, else the
// platform's default (component_db_default_path). Then checks the file for the access mode. No
// flags are defined; pass 0. Returns COMPDB_OK, COMPDB_MISSING, COMPDB_NO_ACCESS,
// COMPDB_OPEN_FAILED or COMPDB_NOT_FILE.
int locate_component_db(char* path, int mode, int flags);

// The platform's default database path: on Windows the registry value DBPath of
// COMPDB_REGISTRY_KEY under HKEY_LOCAL_MACHINE, elsewhere COMPDB_POSIX_PATH. Empty when none.
void component_db_default_path(char* buf, size_t size);

// Reads lines until one passes every filter. With restart, locates and opens the database and
// sets up the filters from q and dir first. dir (dir_size bytes) is the directory filter when
// not empty (a final '/' or '\' on either side does not count) and receives field 3 on a
// match. Returns COMPDB_OK, COMPDB_NO_MATCH at the end of
// the file (also when nothing is open), COMPDB_DIR_TOO_LONG, COMPDB_READ_ERROR, or a result of
// locate_component_db / COMPDB_OPEN_FAILED on restart.
int component_lookup(component_query& q, char* dir, size_t dir_size, int restart);

// Closes a database that keep_open left open.
void component_lookup_close(component_query& q);

// The suite's components, numbered 1 to COMPONENT_COUNT; number 2 is the scheduler ZANDREL.
constexpr int COMPONENT_COUNT = 10;
constexpr int COMPONENT_ZANDREL = 2;
const char* component_name(int number); // nullptr outside 1 to COMPONENT_COUNT

// Messages of the registration check: catalog 1100 (catalog "grendix", set 100).
constexpr int GRENDIX_CATALOG = 1100;
constexpr int GRENDIX_NO_COMPONENT = 51;   // the component number is outside 1 to 10
constexpr int GRENDIX_NOT_REGISTERED = 53; // not registered for the installation's directory

// Start-up check that the component is registered as installed in this installation's
// directory. On a match group (group_size bytes) receives the installation's group and the
// result is 0. Otherwise a framed warning is issued and the result is -1.
int check_install_registration(char* group, size_t group_size, int component);
