// Where the code-set files are looked for.
#pragma once
#include <cstddef>

#include "fixed_text.h" // copy_text
#include "oslayer.h"

constexpr size_t CS_PATH_LIMIT = 255; // longer paths are not tried

inline bool cs_is_sep(char c) { return c == '/' || c == os_path_separator(); }

// The NLX directory: KVX_NLXDIR, else NLXDIR (set and not empty), else the installation
// directory given to cs_set_install_dir. False when there is none.
bool cs_nlx_dir(char* out, size_t size);

// A file opened where it was found: OS_NO_FILE when there is none to read.
struct cs_opened {
    os_file_t file = OS_NO_FILE;
    uint64_t size = 0;
};

// Opens a file at a path made here. named: the path is in a folder that the environment named,
// and the file is judged as the environment's files are (os_open_trusted).
os_trust cs_open_path(const char* path, bool named, os_file_t* file, uint64_t* size);

// out = the NLX directory [sep sub] sep name. When the environment names that directory, the
// process is privileged and the file there may not be trusted (os_open_trusted, which reports
// it), the installation's own file instead. False when there is no such path. *named (when
// given): out is in the folder that the environment named. *opened (when given): the file at
// out, opened (the one judged), to be read and closed by the caller.
bool cs_nlx_file(const char* sub, const char* name, char* out, size_t size, bool* named = nullptr,
                 cs_opened* opened = nullptr);

// The folders a table is looked for in, in order: codeset/ in the NLX directory, that
// directory, generic/codeset beside BINDIR's parent. The current directory comes last and is
// not listed. Returns their count.
constexpr int CS_PLACES = 3;
constexpr size_t CS_PLACE_SIZE = 256;
int cs_table_places(char places[CS_PLACES][CS_PLACE_SIZE]);
// Place i of them (0 to CS_PLACES - 1); false when it does not apply.
bool cs_table_place(int i, char* out, size_t size);
// The installation directory: an installation as shipped converts with the tables it holds.
void cs_set_install_dir(const char* dir);

// out = dir [sep sub] sep name. False when the path would reach 255 characters (such paths
// are not tried) or dir is empty.
bool cs_join(char* out, size_t size, const char* dir, const char* sub, const char* name);

// The directory part of a path ("" for a bare name).
void cs_dir_of(const char* path, char* out, size_t size);

// Path i (0 to CS_PLACES) of those a table of that name is looked for at: in the places, then
// the bare name (in the working directory, when os_search_working_dir). Each is made only when
// the one before has no file. A privileged process skips what the environment names and may not
// be trusted (cs_nlx_file). path holds CS_PATH_LIMIT + 1 bytes. False when it does not apply or
// would be too long. *named (when given): the path is in a folder that the environment named,
// where the files that links name are judged too. *opened (when given): as cs_nlx_file.
bool cs_table_candidate(int i, const char* name, char* path, bool* named = nullptr,
                        cs_opened* opened = nullptr);

// The installation's own file that stands in at place i for a file there that may not be
// trusted: for the NLX places (0 and 1) only; false for the others.
bool cs_install_candidate(int i, const char* name, char* path);

// True when a file of that (normalized) name is at one of those paths.
bool cs_table_exists(const char* name);
