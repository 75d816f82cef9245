#include <gtest/gtest.h>

#include <stdexcept>

// An exception nobody catches ends the program with its text, without the library's demangler.
TEST(Terminate, UncaughtExceptionIsNamedOnStandardError)
{
    const auto uncaught = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            std::terminate();
        }
    };
    EXPECT_DEATH(uncaught(std::runtime_error("link table full")),
                 "terminate called after an exception: link table full");
    EXPECT_DEATH(uncaught(42), "terminate called after an exception: not a standard exception");
    EXPECT_DEATH(std::terminate(), "terminate called without an active exception");
}
