// Splitting what a program wrote into lines, for comparing them one by one.
#pragma once
#include <string>
#include <vector>

// The lines of a text, without their newlines; a "\r" before a newline (Windows programs
// write their text-mode streams with "\r\n") is dropped too.
std::vector<std::string> lines_of(const std::string& text);
