/*
 * Converts lengths between a display unit and internal centimetres; only inches are scaled, so 1
 * inch becomes 2.54.
 */
#include "Units.h"

namespace Utils {
namespace Units {

double CustomToInternal(UnitsType unit, double value)
{
    return unit == UnitsType_Inches ? value * kCentimetersPerInch : value;
}

double InternalToCustom(UnitsType unit, double value)
{
    return unit == UnitsType_Inches ? value / kCentimetersPerInch : value;
}

double CustomToCustom(UnitsType from, UnitsType to, double value)
{
    if (from == to)
        return value;
    // Goes through centimetres, so inches to inches returns early and skips a needless divide.
    return InternalToCustom(to, CustomToInternal(from, value));
}

} // namespace Units
} // namespace Utils
