#pragma once

namespace Devices {

// Conversions between headset values and the DSP's signed Q31 words.
class Converters
{
public:
    static double WnxUintToCm(unsigned v);
    static double WnxUintToRoomAmbience(unsigned v);
    static unsigned CmToWnxUint(double cm);
    static unsigned RoomAmbienceToWnxUint(double x);
    // Battery byte to percent; never below 0.
    static double ByteToBatteryPercentage(unsigned char b);
    static double ByteToVoltage(unsigned char b);
    // A Q31 word as a fraction in [-1, 1).
    static double Q31ToDouble(unsigned v);
};

} // namespace Devices
