/*
 * Fills a sixteen-entry table from the reflected polynomial and folds each byte into the running
 * value as two four-bit lookups; setup must run first, or the table stays all zero.
 */
#include "crc32.h"

namespace VoskLink {

void crc32::setup()
{
    for (uint32_t n = 0; n < 16; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 4; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crc32Table[n] = c;
    }
}

uint32_t crc32::buffer(uint32_t seed, const std::vector<uint8_t>& buf, size_t /*bufLen*/) const
{
    return span(seed, buf.data(), buf.size());
}

uint32_t crc32::span(uint32_t seed, const uint8_t* data, size_t length) const
{
    uint32_t c = seed;
    for (size_t i = 0; i < length; ++i) {
        // The low nibble is processed first, then the high nibble, matching the reflected bit
        // order.
        c ^= data[i];
        c = crc32Table[c & 15] ^ (c >> 4);
        c = crc32Table[c & 15] ^ (c >> 4);
    }
    return c;
}

} // namespace VoskLink
