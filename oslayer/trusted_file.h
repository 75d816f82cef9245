// The platform's judgement of a file for os_trusted_file (trusted_file_posix.cpp,
// trusted_file_win32.cpp); trusted_file.cpp holds what both share.
#pragma once
#include <cstddef>

// 1: the file may be used; -1: it is there, but another account could have put it there or
// changed it (why says how); 0: it is not there or cannot be judged (nothing to report).
int judge_file(const char* path, char* why, size_t why_size);
