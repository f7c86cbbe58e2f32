#pragma once

#include "zephyra/ZephyraEq.h"

#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace Devices {

// The two non-volatile records that hold a custom equalizer on the headset:
// the wire record (band parameters, 5 + 18 bytes per band) and the
// coefficient record (fixed-point biquads for 44.1, 48, 88.2 and 96 kHz,
// 44 + 80 bytes per band).
namespace ZephyraConverters {

// False, with `eq` unchanged, unless `size` is 5 plus whole 18-byte bands.
bool BytesToEq(const uchar* bytes, size_t size, ZephyraEq& eq);

std::vector<uchar> GetEqBytes(const ZephyraEq& eq);

// Empty when the design refuses the bands (an unstable or degenerate band, no
// bands, more than 16): nothing of it must reach the headset.
std::vector<uchar> GetCoefBytes(const ZephyraEq& eq);

// Sample rate of a coefficient block's rate code; 0 for an unknown code.
unsigned SampleRateOfCode(uchar code);

} // namespace ZephyraConverters
} // namespace Devices
