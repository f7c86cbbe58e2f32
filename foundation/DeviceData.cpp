/*
 * Implements the personalization settings and the tables for three device enums. The settings hold
 * head circumference and inter-aural arc in the internal unit, and room ambience as a plain
 * number. Getters convert to the requested unit. Setters convert their input to the internal unit
 * and pass it to storeClamped, so a stored value never leaves its limits. The enum fillers give
 * each value a lower-case key and a translatable caption, then mark a default. Enumer reads these
 * tables, and a caption refill replays each filler in the same order.
 */
#include "DeviceData.h"

#include <algorithm>

namespace DeviceData {

namespace {
using Utils::Units::kCentimetersPerInch;

// The ranges are defined in inches; kept in centimetres.
constexpr double kHeadCircumferenceMin = 13.7 * kCentimetersPerInch;
constexpr double kHeadCircumferenceMax = 29.5 * kCentimetersPerInch;
constexpr double kInterAuralArcMin = 5.9 * kCentimetersPerInch;
constexpr double kInterAuralArcMax = 15.7 * kCentimetersPerInch;
constexpr double kRoomAmbienceMin = 0.0;
constexpr double kRoomAmbienceMax = 100.0;

constexpr double kDefaultHeadCircumferenceInches = 21.6;
constexpr double kDefaultInterAuralArcInches = 9.8;
constexpr double kDefaultRoomAmbience = 35.0;

// Clamps, then reports whether the value was already in range. With min 5 and max 10, a value of
// 12 stores 10 and returns false, while 7 stores 7 and returns true. A NaN fails both tests and
// std::min yields max, so max is stored and false is returned.
bool storeClamped(double& target, double value, double min, double max)
{
    target = value < min ? min : std::min(max, value);
    return value >= min && value <= max;
}

// Converts internal-unit limits into the given unit, so a range can be compared directly with
// values read through the matching getter in that unit.
PersonalizationSettings::Range rangeIn(UnitsType unit, double min, double max)
{
    return {Utils::Units::InternalToCustom(unit, min), Utils::Units::InternalToCustom(unit, max)};
}
} // namespace

// Defaults are given in inches and converted here, so stored values share the internal unit with
// the limits they are clamped against.
PersonalizationSettings::PersonalizationSettings()
    : m_headCircumference(Utils::Units::CustomToInternal(UnitsType_Inches, kDefaultHeadCircumferenceInches))
    , m_interAuralArc(Utils::Units::CustomToInternal(UnitsType_Inches, kDefaultInterAuralArcInches))
    , m_roomAmbience(kDefaultRoomAmbience)
{
}

double PersonalizationSettings::getHeadCircumference(UnitsType unit) const
{
    return Utils::Units::InternalToCustom(unit, m_headCircumference);
}

double PersonalizationSettings::getInterAuralArc(UnitsType unit) const
{
    return Utils::Units::InternalToCustom(unit, m_interAuralArc);
}

double PersonalizationSettings::getRoomAmbience() const
{
    return m_roomAmbience;
}

PersonalizationSettings::Range PersonalizationSettings::getHeadCircumferenceRange(UnitsType unit) const
{
    // Each pair is built once, on the first call, and reused afterwards; any unit other than
    // inches gets the centimetre pair.
    static const Range inches = rangeIn(UnitsType_Inches, kHeadCircumferenceMin, kHeadCircumferenceMax);
    static const Range centimeters = rangeIn(UnitsType_Centimeters, kHeadCircumferenceMin, kHeadCircumferenceMax);
    return unit == UnitsType_Inches ? inches : centimeters;
}

PersonalizationSettings::Range PersonalizationSettings::getInterAuralArcRange(UnitsType unit) const
{
    static const Range inches = rangeIn(UnitsType_Inches, kInterAuralArcMin, kInterAuralArcMax);
    static const Range centimeters = rangeIn(UnitsType_Centimeters, kInterAuralArcMin, kInterAuralArcMax);
    return unit == UnitsType_Inches ? inches : centimeters;
}

PersonalizationSettings::Range PersonalizationSettings::getRoomAmbienceRange() const
{
    return {kRoomAmbienceMin, kRoomAmbienceMax};
}

// The value is converted before clamping, so the limits hold whichever unit the caller used: 30
// inches is above the 29.5-inch maximum, so the maximum is stored and false is returned.
bool PersonalizationSettings::setHeadCircumference(double value, UnitsType unit)
{
    return storeClamped(m_headCircumference, Utils::Units::CustomToInternal(unit, value), kHeadCircumferenceMin,
                        kHeadCircumferenceMax);
}

bool PersonalizationSettings::setInterAuralArc(double value, UnitsType unit)
{
    return storeClamped(m_interAuralArc, Utils::Units::CustomToInternal(unit, value), kInterAuralArcMin,
                        kInterAuralArcMax);
}

bool PersonalizationSettings::setRoomAmbience(double value)
{
    // No unit conversion here: room ambience is stored and limited on the same 0 to 100 scale the
    // caller passes.
    return storeClamped(m_roomAmbience, value, kRoomAmbienceMin, kRoomAmbienceMax);
}

// Compares the stored internal values exactly, with no tolerance.
bool PersonalizationSettings::operator==(const PersonalizationSettings& other) const
{
    return m_headCircumference == other.m_headCircumference && m_interAuralArc == other.m_interAuralArc &&
           m_roomAmbience == other.m_roomAmbience;
}

} // namespace DeviceData

using DeviceData::EqProfile;
using DeviceData::SoundMode;
using DeviceData::Status3D;

// Rows keep their append order, which is the order Values, At and the caption list use. A caption
// refill replaces captions by position in that same order.
template <>
void EnumerMetadataStorageHelper<EqProfile>::FillData(Data& data)
{
    // The key is the stored name looked up by Enumer::Value. The caption is marked for translation
    // and translated when the row is appended.
    EnumerAppend(data, EqProfile::Flatten, "flatten", QT_TRANSLATE_NOOP("QCoreApplication", "Flat"));
    EnumerAppend(data, EqProfile::Default, "default", QT_TRANSLATE_NOOP("QCoreApplication", "Default"));
    EnumerAppend(data, EqProfile::FootSteps, "foot_steps", QT_TRANSLATE_NOOP("QCoreApplication", "Foot Steps"));
    EnumerAppend(data, EqProfile::Ballistics, "ballistics", QT_TRANSLATE_NOOP("QCoreApplication", "Ballistics"));
    EnumerAppend(data, EqProfile::Music, "music", QT_TRANSLATE_NOOP("QCoreApplication", "Music"));
    EnumerAppend(data, EqProfile::Racing, "racing", QT_TRANSLATE_NOOP("QCoreApplication", "Racing"));
    EnumerAppend(data, EqProfile::Rpg, "rpg", QT_TRANSLATE_NOOP("QCoreApplication", "RPG"));
    EnumerAppend(data, EqProfile::Warm, "warm", QT_TRANSLATE_NOOP("QCoreApplication", "Warm"));
    data.setDefault(static_cast<uint32_t>(EqProfile::Default));
}

template <>
void EnumerMetadataStorageHelper<Status3D>::FillData(Data& data)
{
    EnumerAppend(data, Status3D::Off, "off", QT_TRANSLATE_NOOP("QCoreApplication", "OFF"));
    EnumerAppend(data, Status3D::Manual, "manual", QT_TRANSLATE_NOOP("QCoreApplication", "MANUAL"));
    EnumerAppend(data, Status3D::Auto, "auto", QT_TRANSLATE_NOOP("QCoreApplication", "AUTO"));
    EnumerAppend(data, Status3D::On, "on", QT_TRANSLATE_NOOP("QCoreApplication", "ON"));
    data.setDefault(static_cast<uint32_t>(Status3D::Off));
}

template <>
void EnumerMetadataStorageHelper<SoundMode>::FillData(Data& data)
{
    EnumerAppend(data, SoundMode::Surround7_1, "7_1", QT_TRANSLATE_NOOP("QCoreApplication", "7.1 CHANNEL"));
    EnumerAppend(data, SoundMode::Stereo2_0, "2_0", QT_TRANSLATE_NOOP("QCoreApplication", "2 CHANNEL"));
    EnumerAppend(data, SoundMode::HiRes, "hi_res", QT_TRANSLATE_NOOP("QCoreApplication", "HI-RES"));
    data.setDefault(static_cast<uint32_t>(SoundMode::Surround7_1));
}
