// The code-set tables the build wrote, and iconv's conversions to check them against.
#pragma once
#include <string>
#include <vector>

#include "ucv_oracle.h"

// The folder of the tables (VIDEVU_UCV_DIR, else the build tree's codeset folder).
std::string ucv_dir();

// The bytes of one table; a missing table fails the test and gives "".
std::string ucv_table(const std::string& file);

// Writes bytes as a table file of its own in a fresh scratch folder; returns its path.
std::string write_table(const std::string& name, const std::string& bytes);

// iconv's conversions of a set, both ways: from the host's iconv on POSIX, elsewhere from the
// case files that the build host wrote (VIDEVU_UCV_CASES, else the build tree's
// codeset-cases folder). Returns false, having failed the test, when they cannot be had.
bool ucv_set_cases(const ucv_set& set, std::vector<ucv_case>& to_utf8,
                   std::vector<ucv_case>& from_utf8);
