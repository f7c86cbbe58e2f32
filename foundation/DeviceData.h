#pragma once

#include "Enumer.h"
#include "Units.h"

#include <cstdint>
#include <utility>

namespace DeviceData {

// Orvix equalizer profile.
enum class EqProfile : uint8_t
{
    Flatten = 0,
    Default = 1,
    FootSteps = 2,
    Ballistics = 3,
    Music = 4,
    Racing = 5,
    Rpg = 6,
    Warm = 7,
};

// Orvix 3-D sound status.
enum class Status3D : uint8_t
{
    Off = 0,
    Manual = 1,
    Auto = 2,
    On = 3,
};

// Orvix sound mode.
enum class SoundMode : uint8_t
{
    Surround7_1 = 0,
    Stereo2_0 = 1,
    HiRes = 2,
};

// Orvix 3-D sound personalization, kept in centimetres.
class PersonalizationSettings
{
public:
    using Range = std::pair<double, double>;

    PersonalizationSettings();

    double getHeadCircumference(UnitsType unit) const;
    double getInterAuralArc(UnitsType unit) const;
    double getRoomAmbience() const;

    Range getHeadCircumferenceRange(UnitsType unit) const;
    Range getInterAuralArcRange(UnitsType unit) const;
    Range getRoomAmbienceRange() const;

    // Each setter stores the value clamped into its range (so a rejected value
    // still lands on the nearest bound) and returns whether it was inside.
    bool setHeadCircumference(double value, UnitsType unit);
    bool setInterAuralArc(double value, UnitsType unit);
    bool setRoomAmbience(double value);

    bool operator==(const PersonalizationSettings& other) const;
    bool operator!=(const PersonalizationSettings& other) const { return !(*this == other); }

private:
    double m_headCircumference;
    double m_interAuralArc;
    double m_roomAmbience;
};

// One Zephyra equalizer band: frequency in Hz, gain in dB.
class ZephyraEqBandParams
{
public:
    ZephyraEqBandParams(int freq, int gain) : m_freq(freq), m_gain(gain) {}

    int getFreq() const { return m_freq; }
    int getGain() const { return m_gain; }
    void setGain(int gain) { m_gain = gain; }

private:
    int m_freq;
    int m_gain;
};

} // namespace DeviceData

template <>
void EnumerMetadataStorageHelper<DeviceData::EqProfile>::FillData(Data& data);
template <>
void EnumerMetadataStorageHelper<DeviceData::Status3D>::FillData(Data& data);
template <>
void EnumerMetadataStorageHelper<DeviceData::SoundMode>::FillData(Data& data);
