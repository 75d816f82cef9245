// Catalog files for tests, compiled from message source with the catalog compiler.
#pragma once
#include <string>

// The catalog file of a message source; a source that does not parse fails the test.
std::string catalog_from_source(const std::string& source);

// Writes the catalog of a message source to path (making its folders). Returns 0 or -1.
int write_catalog(const std::string& path, const std::string& source);
