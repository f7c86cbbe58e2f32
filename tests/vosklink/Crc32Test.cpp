// CRC-32 as the flash verify expects it: the IEEE polynomial, preset
// register, no final inversion.

#include "crc32.h"

#include <gtest/gtest.h>

#include <string>

using VoskLink::crc32;

namespace {

std::vector<uint8_t> bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

} // namespace

TEST(VoskCrc32, CheckValues)
{
    crc32 c;
    c.setup();
    // The complement of the usual CRC-32 check value 0xCBF43926.
    EXPECT_EQ(c.buffer(0xFFFFFFFFu, bytes("123456789"), 9), 0x340BC6D9u);
    EXPECT_EQ(~c.buffer(0xFFFFFFFFu, bytes("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(c.buffer(0xFFFFFFFFu, {}, 0), 0xFFFFFFFFu);
    EXPECT_EQ(c.buffer(0x12345678u, {}, 0), 0x12345678u);
    // bufLen is not consulted.
    EXPECT_EQ(c.buffer(0xFFFFFFFFu, bytes("123456789"), 3), 0x340BC6D9u);
}

TEST(VoskCrc32, TableAndChaining)
{
    crc32 c;
    EXPECT_EQ(c.crc32Table[1], 0u); // empty until set up
    c.setup();
    EXPECT_EQ(c.crc32Table[0], 0u);
    EXPECT_EQ(c.crc32Table[1], 0x1DB71064u);
    EXPECT_EQ(c.crc32Table[8], 0xEDB88320u);
    EXPECT_EQ(c.crc32Table[15], 0xBDBDF21Cu);
    // Feeding the register on gives the same result as one pass.
    const uint32_t part = c.buffer(0xFFFFFFFFu, bytes("12345"), 5);
    EXPECT_EQ(c.buffer(part, bytes("6789"), 4), 0x340BC6D9u);
    // 4 KB spans as a flash verify covers them (usual CRC-32 from zlib).
    EXPECT_EQ(~c.buffer(0xFFFFFFFFu, std::vector<uint8_t>(4096, 0xFF), 4096), 0xF154670Au);
    std::vector<uint8_t> ramp(4096);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(~c.buffer(0xFFFFFFFFu, ramp, ramp.size()), 0xA2912082u);
}
