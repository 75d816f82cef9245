// The installation directory, paths relative to it, and numbers from the environment.
#pragma once
#include <cstddef>

constexpr int INSTALL_DIR_SIZE = 1025;

// Takes the program's own file and keeps all but its last two components as install_dir.
void find_install_dir();

// Records that install_dir came from the program's file (the run always passes 1).
void set_install_dir_from_module(int flag);

// The installation directory, without a trailing separator.
const char* install_dir();

// Sets the installation directory (tests, and find_install_dir).
void set_install_dir(const char* dir);

// Makes the path in buf absolute under install_dir, after dropping its trailing white space.
// Returns the new length, or -1 when the result would not fit into size bytes (buf is then
// unchanged). On POSIX a path is absolute when it starts with "/"; on Windows also with "\\"
// or a drive letter, a colon and a separator.
int install_path(char* buf, size_t size);

// True when the path is absolute on this platform.
bool path_is_absolute(const char* path);

// Reads an environment variable as a decimal number: status 3 when it is not set (value
// untouched), else 0 with value set.
void getenv_number(const char* name, short* value, int* status);
