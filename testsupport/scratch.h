// Where tests write their files: folders under the build tree (test-scratch), or under the
// system's temporary folder when a privileged process would not trust the build tree's files
// (scratch.cpp), or on the wine prefix's C: drive for the Windows program's end-to-end tests,
// never under the source tree or the working directory. VIDEVU_TEST_SCRATCH
// names another root.
#pragma once
#include <string>

// The prefix's C: drive seen from here (WINEPREFIX, else the tree's build/wineprefix). The
// end-to-end tests of the Windows program keep their files there: wine judges a folder on it
// from that drive's root, while a Z: path is judged through every folder above the tree (under
// /tmp, one that wine shows as writable by Everyone).
std::string scratch_wine_drive();

// A fresh empty folder for one test: ROOT/<process id>/<name>.
std::string scratch_dir(const std::string& name);

// Removes the folders of this process (the test main does, when every test passed). Windows
// keeps what is still open: the catalogs and tables that a process keeps for its whole run.
void scratch_remove_all();

// Writes a file whole, making its folders. Returns 0, or -1 when it cannot be written.
int write_file(const std::string& path, const std::string& bytes);

// A whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
