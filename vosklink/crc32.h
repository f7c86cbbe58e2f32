#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VoskLink {

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), four bits at a
// time, without the final inversion: with the seed 0xFFFFFFFF the result
// is the complement of the usual CRC-32 (the accessory's flash verify
// expects exactly this).
class crc32 {
public:
    std::array<uint32_t, 16> crc32Table{};

    void setup();
    // Processes all of buf; bufLen is not consulted.
    uint32_t buffer(uint32_t seed, const std::vector<uint8_t>& buf, size_t bufLen) const;
    // The same over bytes that stay where they are.
    uint32_t span(uint32_t seed, const uint8_t* data, size_t length) const;
};

} // namespace VoskLink
