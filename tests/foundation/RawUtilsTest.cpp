/*
 * Checks that ReverseEndianImpl reverses a byte buffer in place for lengths 0 to 4 and 8, and that
 * a null pointer with length 0 is accepted.
 */
#include "RawUtils.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ReverseEndian, ReversesInPlace)
{
    const std::vector<std::pair<std::vector<unsigned char>, std::vector<unsigned char>>> table = {
        {{}, {}},
        {{0x01}, {0x01}},
        {{0x01, 0x02}, {0x02, 0x01}},
        {{0x01, 0x02, 0x03}, {0x03, 0x02, 0x01}},
        {{0x01, 0x02, 0x03, 0x04}, {0x04, 0x03, 0x02, 0x01}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
    };
    // Each pair is taken by copy, so reversing bytes leaves the table itself unchanged for the
    // comparison.
    for (auto [bytes, expected] : table) {
        Utils::Raw::ReverseEndianImpl(bytes.data(), bytes.size());
        EXPECT_EQ(bytes, expected);
    }
    Utils::Raw::ReverseEndianImpl(nullptr, 0);
}
