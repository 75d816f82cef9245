/*
 * Compiles message source into catalog bytes, failing the test on a parse error, and writes those
 * bytes to a file through write_file.
 */
#include "catalog_fixture.h"

#include <gtest/gtest.h>

#include "msgsrc.h"
#include "scratch.h"

std::string catalog_from_source(const std::string& source)
{
    msg_catalog cat;
    std::string error;
    EXPECT_EQ(msgsrc_parse(source, "test.msg", cat, error), 0) << error;
    return catalog_bytes(cat);
}

int write_catalog(const std::string& path, const std::string& source)
{
    return write_file(path, catalog_from_source(source));
}
