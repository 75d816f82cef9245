// Where tests write their files: folders under the build tree (test-scratch), or under the
// system's temporary folder when a privileged process would not trust the build tree's files
// (scratch.cpp), never under the source tree or the working directory. VIDEVU_TEST_SCRATCH
// names another root.
#pragma once
#include <string>

// A fresh empty folder for one test: ROOT/<process id>/<name>.
std::string scratch_dir(const std::string& name);

// Removes the folders of this process (the test main does, when every test passed). Windows
// keeps what is still open: the catalogs and tables that a process keeps for its whole run.
void scratch_remove_all();

// Writes a file whole, making its folders. Returns 0, or -1 when it cannot be written.
int write_file(const std::string& path, const std::string& bytes);

// A whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
