/*
 * Maps headset values to and from signed Q31 DSP words. A word read as int32 and scaled by 2^-31
 * gives a fraction in [-1, 1). Distances pass through seconds of sound travel at 343 m/s, and room
 * ambience through a percent scale.
 */
#include "orvix/Converters.h"

#include <cmath>
#include <cstdint>

namespace Devices {

namespace {

constexpr double Q31Scale = 4.656612873077393e-10; // 2^-31
constexpr double SpeedOfSound = 343.0;

// Out-of-range input saturates: values at or beyond ±1 clamp to the extreme words, while 0.5 gives
// 0x40000000.
unsigned FloatToQ31(float f)
{
    // NaN has no fixed-point value; the DSP gets a neutral 0.
    if (std::isnan(f))
        return 0;
    if (f >= 1.0f)
        return 0x7FFFFFFFu;
    if (f <= -1.0f)
        return 0x80000001u;
    return static_cast<unsigned>(static_cast<int32_t>(f * 2147483648.0f));
}

} // namespace

double Converters::Q31ToDouble(unsigned v)
{
    return static_cast<int32_t>(v) * Q31Scale;
}

double Converters::WnxUintToCm(unsigned v)
{
    return Q31ToDouble(v) * SpeedOfSound * 100.0;
}

double Converters::WnxUintToRoomAmbience(unsigned v)
{
    return Q31ToDouble(v) * 100.0;
}

unsigned Converters::CmToWnxUint(double cm)
{
    // 57 cm is 0.57 m / 343 m/s ≈ 0.00166 s, about 3.57 million as a Q31 word.
    return FloatToQ31(static_cast<float>(cm * 0.01 / SpeedOfSound));
}

unsigned Converters::RoomAmbienceToWnxUint(double x)
{
    return FloatToQ31(static_cast<float>(x * 0.01));
}

double Converters::ByteToBatteryPercentage(unsigned char b)
{
    // Byte 240 gives 100 percent and 40 gives 0; anything under 40 is clamped to 0.
    const double percent = (static_cast<int>(b) - 40) * 0.5;
    return percent < 0.0 ? 0.0 : percent;
}

double Converters::ByteToVoltage(unsigned char b)
{
    return (static_cast<int>(b) + 700) * 0.004467773437499999;
}

} // namespace Devices
