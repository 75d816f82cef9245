#include "fixed_text.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(CopyText, CutsToTheRoomAndTerminates)
{
    char out[6];
    EXPECT_EQ(copy_text(out, sizeof out, "abc"), 3u);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(copy_text(out, sizeof out, "abcdefgh"), 5u);
    EXPECT_STREQ(out, "abcde");
    EXPECT_EQ(copy_text(out, sizeof out, "abcdefgh", 2), 2u);
    EXPECT_STREQ(out, "ab");

    // Size 0 writes nothing.
    std::memcpy(out, "xxxxx", 6);
    EXPECT_EQ(copy_text(out, 0, "abc"), 0u);
    EXPECT_STREQ(out, "xxxxx");

    // A source without an end inside the room is not read past it.
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(copy_text(out, 3, unterminated), 2u);
    EXPECT_STREQ(out, "ab");

    // Overlapping: a copy from later in the same buffer.
    char both[] = "..text";
    copy_text(both, sizeof both, both + 2);
    EXPECT_STREQ(both, "text");
}

TEST(FixedText, AssignCutsAtTheWidth)
{
    fixed_text<4> f;
    f.assign("abcdef");
    EXPECT_STREQ(f.c_str(), "abcd");
    f.assign("ab,cd", 2);
    EXPECT_STREQ(f.c_str(), "ab");
    f.assign(nullptr);
    EXPECT_TRUE(f.empty());
}

} // namespace
