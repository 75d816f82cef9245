// The stream cipher: the opening block, the start, and the keystream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cipher.h"
#include "cipher_key.h"

namespace {
void expect_block_shape(const uint8_t* b)
{
    EXPECT_EQ(b[0], 18);
    EXPECT_EQ(b[1], 1);
    for (int i = 2; i < 18; ++i) EXPECT_NE(b[i], 0) << "byte " << i;
    EXPECT_EQ(b[18], 0);
}
} // namespace

TEST(CipherBlock, FollowsTheGeneratorAndNeverHoldsAZeroBeforeTheEnd)
{
    uint8_t b[CIPHER_BLOCK_SIZE];
    cipher_make_block(b, 1 + 29282 * 5); // the remainder is what counts
    const uint8_t want[16] = {1, 192, 97, 190, 13, 88, 125, 24, 153, 8, 65, 124, 39, 132, 207, 62};
    EXPECT_EQ(std::memcmp(b + 2, want, 16), 0);
    expect_block_shape(b);

    // A remainder that is a multiple of 256 would give a zero byte: it becomes 7.
    for (long seed : {0L, 256L, 29282L + 512, 1700000000L - 1700000000L % 29282 + 7680}) {
        cipher_make_block(b, seed);
        EXPECT_EQ(b[2], 7) << seed;
        expect_block_shape(b);
    }
}

TEST(CipherStart, PicksTwoDistinctIndicesFromTheBlock)
{
    uint8_t b[CIPHER_BLOCK_SIZE] = {18, 1,  0x23, 0x05, 10,  20,  30,  40,  50, 60,
                                    70, 80, 90,   100,  110, 120, 130, 140, 0};
    link_cipher c;
    ASSERT_EQ(cipher_start(&c, b), 1);
    EXPECT_EQ(c.first_index, 10u);  // the byte at offset 1 + (0x23 & 15) = 4
    EXPECT_EQ(c.second_index, 30u); // the byte at offset 1 + 5 = 6
    EXPECT_EQ(c.active, 1);

    // Both selectors name the same byte: the second index moves 91 on, modulo 256.
    b[2] = 0x0C; // offset 13, which holds 100
    b[3] = 0x1C; // 0x1C & 15: offset 13 again
    link_cipher d;
    cipher_start(&d, b);
    EXPECT_EQ(d.first_index, 100u);
    EXPECT_EQ(d.second_index, 191u);
    b[2] = b[3] = 0x0D; // offset 14 holds 200 -> (200 + 91) % 256
    b[14] = 200;
    cipher_start(&d, b);
    EXPECT_EQ(d.second_index, 35u);

    // Byte 1 other than 1: nothing starts and the state stays as it was.
    link_cipher e;
    b[1] = 2;
    EXPECT_EQ(cipher_start(&e, b), 0);
    EXPECT_EQ(e.active, 0);
    EXPECT_EQ(e.first_index, 0u);
}

TEST(CipherApply, RoundTripsBetweenTwoStatesAndWrapsAfterTheTable)
{
    uint8_t block[CIPHER_BLOCK_SIZE];
    cipher_make_block(block, 1700000123);
    link_cipher sender, receiver;
    cipher_start(&sender, block);
    cipher_start(&receiver, block);
    const uint32_t a0 = sender.first_index, b0 = sender.second_index;

    std::string text = "CJ KEY CA7 PAYROLL\n";
    std::string wire = text;
    cipher_apply(&sender, wire.data(), (int)wire.size());
    EXPECT_NE(wire, text);
    // The receiver takes the bytes in two pieces: the keystream does not care.
    cipher_apply(&receiver, wire.data(), 5);
    cipher_apply(&receiver, wire.data() + 5, (int)wire.size() - 5);
    EXPECT_EQ(wire, text);

    // After 278 bytes in all both indices are back where they started.
    std::string rest(CIPHER_KEY_SIZE - text.size(), 'x');
    cipher_apply(&sender, rest.data(), (int)rest.size());
    EXPECT_EQ(sender.first_index, a0);
    EXPECT_EQ(sender.second_index, b0);
}

TEST(CipherApply, DoesNothingWhenInactiveOrForNoBytes)
{
    char buf[4] = {'a', 'b', 'c', 'd'};
    link_cipher idle;
    cipher_apply(&idle, buf, 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");

    uint8_t block[CIPHER_BLOCK_SIZE];
    cipher_make_block(block, 42);
    link_cipher c;
    cipher_start(&c, block);
    link_cipher before = c;
    for (int len : {0, -1}) {
        cipher_apply(&c, buf, len);
        EXPECT_EQ(std::string(buf, 4), "abcd");
        EXPECT_EQ(c.first_index, before.first_index);
        EXPECT_EQ(c.second_index, before.second_index);
    }
}
