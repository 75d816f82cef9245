// The platform's judgement of a file for os_open_trusted (trusted_file_posix.cpp,
// trusted_file_win32.cpp); trusted_file.cpp holds what both share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "oslayer.h"

// Opens path for reading and judges the file opened and the folders that lead to it, for a
// privileged process. OS_TRUSTED with *file open (a regular file of *size bytes); OS_ABSENT
// when there is no regular file to read; OS_REFUSED with the reason in why.
os_trust judge_open(const char* path, os_file_t* file, uint64_t* size, char* why, size_t why_size);
