#pragma once

#include <cstdint>

// Length units the user interface may show. Centimetres are the internal unit;
// every value other than UnitsType_Inches counts as centimetres.
enum UnitsType : int32_t
{
    UnitsType_Inches = 0,
    UnitsType_Centimeters = 1,
};

namespace Utils {
namespace Units {

constexpr double kCentimetersPerInch = 2.54;

double CustomToInternal(UnitsType unit, double value);
double InternalToCustom(UnitsType unit, double value);
double CustomToCustom(UnitsType from, UnitsType to, double value);

} // namespace Units
} // namespace Utils
