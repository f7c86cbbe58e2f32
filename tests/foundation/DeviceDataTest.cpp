/*
 * Checks the unit conversions and the personalization settings that keep head circumference and
 * inter-aural arc in centimetres internally. The expected values use 2.54 cm per inch, and a unit
 * value outside the two named ones behaves like centimetres. Defaults and allowed ranges are
 * checked in both units. A parameterised table runs each setter case through one test body,
 * comparing the accepted flag with the centimetre value stored afterwards. Equality and an EQ
 * band's fixed frequency are checked last.
 */
#include "DeviceData.h"
#include "Units.h"

#include <gtest/gtest.h>

using DeviceData::PersonalizationSettings;

namespace {
// Products such as 21.6 * 2.54 are not exact in binary, so comparisons use a small tolerance.
constexpr double kTolerance = 1e-9;
const UnitsType kInches = UnitsType_Inches;
const UnitsType kCm = UnitsType_Centimeters;
// A unit value other than the two named ones. The tests expect it to pass values through as
// centimetres.
const UnitsType kOddUnit = static_cast<UnitsType>(7);
} // namespace

TEST(Units, Conversions)
{
    // 2 inches * 2.54 = 5.08 in the internal unit, and the odd unit leaves 2.0 unchanged.
    EXPECT_DOUBLE_EQ(Utils::Units::CustomToInternal(kInches, 2.0), 5.08);
    EXPECT_DOUBLE_EQ(Utils::Units::CustomToInternal(kOddUnit, 2.0), 2.0);
    EXPECT_DOUBLE_EQ(Utils::Units::InternalToCustom(kInches, 5.08), 2.0);
    EXPECT_DOUBLE_EQ(Utils::Units::InternalToCustom(kCm, 5.08), 5.08);
    // Converting between identical units returns the input unchanged.
    EXPECT_DOUBLE_EQ(Utils::Units::CustomToCustom(kInches, kInches, 5.0), 5.0);
    EXPECT_DOUBLE_EQ(Utils::Units::CustomToCustom(kInches, kCm, 1.0), 2.54);
    EXPECT_DOUBLE_EQ(Utils::Units::CustomToCustom(kCm, kInches, 2.54), 1.0);
    EXPECT_DOUBLE_EQ(Utils::Units::CustomToCustom(kOddUnit, kCm, 3.0), 3.0);
}

TEST(PersonalizationSettings, Defaults)
{
    const PersonalizationSettings settings;
    // The default head circumference is 21.6 in, which is 21.6 * 2.54 = 54.864 cm. The arc
    // default, 9.8 in, is 24.892 cm. Ambience has no unit.
    EXPECT_NEAR(settings.getHeadCircumference(kInches), 21.6, kTolerance);
    EXPECT_NEAR(settings.getHeadCircumference(kCm), 54.864, kTolerance);
    EXPECT_NEAR(settings.getInterAuralArc(kInches), 9.8, kTolerance);
    EXPECT_NEAR(settings.getInterAuralArc(kCm), 24.892, kTolerance);
    EXPECT_DOUBLE_EQ(settings.getRoomAmbience(), 35.0);
    EXPECT_TRUE(settings == PersonalizationSettings());
    EXPECT_FALSE(settings != PersonalizationSettings());
}

TEST(PersonalizationSettings, Ranges)
{
    const PersonalizationSettings settings;
    const auto headCm = settings.getHeadCircumferenceRange(kCm);
    // The head range 13.7..29.5 in is 34.798..74.93 cm, and the odd unit gets the centimetre
    // range. The arc range 5.9..15.7 in is 14.986..39.878 cm.
    EXPECT_NEAR(headCm.first, 34.798, kTolerance);
    EXPECT_NEAR(headCm.second, 74.93, kTolerance);
    const auto headIn = settings.getHeadCircumferenceRange(kInches);
    EXPECT_NEAR(headIn.first, 13.7, kTolerance);
    EXPECT_NEAR(headIn.second, 29.5, kTolerance);
    EXPECT_EQ(settings.getHeadCircumferenceRange(kOddUnit), headCm);
    const auto arcIn = settings.getInterAuralArcRange(kInches);
    EXPECT_NEAR(arcIn.first, 5.9, kTolerance);
    EXPECT_NEAR(arcIn.second, 15.7, kTolerance);
    const auto arcCm = settings.getInterAuralArcRange(kCm);
    EXPECT_NEAR(arcCm.first, 14.986, kTolerance);
    EXPECT_NEAR(arcCm.second, 39.878, kTolerance);
    EXPECT_EQ(settings.getRoomAmbienceRange(), std::make_pair(0.0, 100.0));
}

namespace {
enum class Field { Head, Arc, Ambience };

// storedCm holds centimetres for head and arc, but the raw ambience value for the ambience rows,
// where unit is ignored.
struct SetterCase
{
    const char* what;
    Field field;
    double value;
    UnitsType unit;
    bool accepted;
    double storedCm; // internal value afterwards
};

// Googletest finds PrintTo by argument-dependent lookup, so failure messages show the case's
// description instead of raw bytes.
void PrintTo(const SetterCase& c, std::ostream* os)
{
    *os << c.what;
}

class PersonalizationSetters : public ::testing::TestWithParam<SetterCase>
{};
} // namespace

TEST_P(PersonalizationSetters, ClampAndReport)
{
    const SetterCase& c = GetParam();
    PersonalizationSettings settings;
    bool accepted = false;
    double stored = 0.0;
    // Head and arc are read back in centimetres, so every case compares against the same unit
    // whatever unit it was set in.
    switch (c.field) {
    case Field::Head:
        accepted = settings.setHeadCircumference(c.value, c.unit);
        stored = settings.getHeadCircumference(kCm);
        break;
    case Field::Arc:
        accepted = settings.setInterAuralArc(c.value, c.unit);
        stored = settings.getInterAuralArc(kCm);
        break;
    case Field::Ambience:
        accepted = settings.setRoomAmbience(c.value);
        stored = settings.getRoomAmbience();
        break;
    }
    EXPECT_EQ(accepted, c.accepted) << c.what;
    EXPECT_NEAR(stored, c.storedCm, kTolerance) << c.what;
}

// The bounds are inclusive, and out-of-range values are rejected but still clamped to the nearest
// bound. Head 30 in stores the upper bound, 74.93 cm. Arc 10 cm stores the lower bound, 14.986.
// Arc 10 in is accepted as 25.4 cm, and ambience -5 and 100.5 clamp to 0 and 100.
INSTANTIATE_TEST_SUITE_P(
    Table, PersonalizationSetters,
    ::testing::Values(SetterCase{"head above range, inches", Field::Head, 30.0, UnitsType_Inches, false, 74.93},
                      SetterCase{"head lower bound, inches", Field::Head, 13.7, UnitsType_Inches, true, 34.798},
                      SetterCase{"head upper bound, inches", Field::Head, 29.5, UnitsType_Inches, true, 74.93},
                      SetterCase{"head inside, cm", Field::Head, 60.0, UnitsType_Centimeters, true, 60.0},
                      SetterCase{"head below, odd unit as cm", Field::Head, 20.0, static_cast<UnitsType>(7), false,
                                 34.798},
                      SetterCase{"arc below range, cm", Field::Arc, 10.0, UnitsType_Centimeters, false, 14.986},
                      SetterCase{"arc inside, inches", Field::Arc, 10.0, UnitsType_Inches, true, 25.4},
                      SetterCase{"arc above, inches", Field::Arc, 16.0, UnitsType_Inches, false, 39.878},
                      SetterCase{"ambience below", Field::Ambience, -5.0, UnitsType_Inches, false, 0.0},
                      SetterCase{"ambience upper bound", Field::Ambience, 100.0, UnitsType_Inches, true, 100.0},
                      SetterCase{"ambience above", Field::Ambience, 100.5, UnitsType_Inches, false, 100.0},
                      SetterCase{"ambience lower bound", Field::Ambience, 0.0, UnitsType_Inches, true, 0.0}));

TEST(PersonalizationSettings, EqualityComparesAllFields)
{
    // A change in ambience alone makes two settings unequal, and so does a later change in arc
    // alone.
    PersonalizationSettings a;
    PersonalizationSettings b;
    ASSERT_TRUE(b.setRoomAmbience(36.0));
    EXPECT_NE(a, b);
    ASSERT_TRUE(a.setRoomAmbience(36.0));
    EXPECT_EQ(a, b);
    ASSERT_TRUE(a.setInterAuralArc(10.0, kInches));
    EXPECT_NE(a, b);
}

TEST(ZephyraEqBandParams, GainChangesFrequencyStays)
{
    // The band keeps its frequency while its gain is replaced.
    DeviceData::ZephyraEqBandParams band(1000, -3);
    EXPECT_EQ(band.getFreq(), 1000);
    EXPECT_EQ(band.getGain(), -3);
    band.setGain(6);
    EXPECT_EQ(band.getGain(), 6);
    EXPECT_EQ(band.getFreq(), 1000);
}
