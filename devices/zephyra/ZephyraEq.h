#pragma once

#include <cstdint>
#include <vector>

namespace Devices {

// One band as the headset stores it. The bytes and `extra` are opaque to the
// application and are written back exactly as they were read.
struct ZephyraEqBand
{
    int32_t frequency = 0; // hundredths of a hertz
    int32_t gain = 0;      // hundredths of a decibel
    int32_t bandwidth = 0; // hundredths of a hertz
    int32_t extra = 0;
    uint8_t wireByte0 = 0;
    uint8_t wireByte1 = 0;

    bool operator==(const ZephyraEqBand& o) const
    {
        return frequency == o.frequency && gain == o.gain && bandwidth == o.bandwidth
            && extra == o.extra && wireByte0 == o.wireByte0 && wireByte1 == o.wireByte1;
    }
    bool operator!=(const ZephyraEqBand& o) const { return !(*this == o); }
};

// A custom equalizer of the headset, in headset band order.
struct ZephyraEq
{
    std::vector<ZephyraEqBand> bands;
    uint32_t headerValue = 0;
    uint8_t headerByte = 0;

    bool operator==(const ZephyraEq& o) const
    {
        return bands == o.bands && headerValue == o.headerValue && headerByte == o.headerByte;
    }
    bool operator!=(const ZephyraEq& o) const { return !(*this == o); }
};

} // namespace Devices
