/*
 * Converts the public enums to and from their raw values and case names, and converts a Value's
 * stored alternative to the type a caller asks for. The from-raw functions check the bounds of the
 * raw value before casting, so a value outside the cases yields nothing rather than an unnamed
 * case. The name tables are indexed by case position, which is why the order of cases in the
 * header matters. Value conversions read whichever alternative is stored and fall back to 0,
 * false, empty or null.
 */
#include "Definitions.h"
#include "InternalDefinitions.h"

#include <cmath>
#include <limits>

namespace VoskLink {

const char* libraryVersion()
{
    return "MacOS-2.2.1";
}

uint8_t rawValue(ParamType t) { return static_cast<uint8_t>(t); }
uint8_t rawValue(Action a) { return static_cast<uint8_t>(a); }
uint8_t rawValue(Act a) { return static_cast<uint8_t>(a); }
uint32_t rawValue(ImageType t) { return static_cast<uint32_t>(t); }
// Any case other than Dual gives "Single", which matches the two texts fwTechFromRaw accepts.
std::string rawValue(FWTech t) { return t == FWTech::Dual ? "Dual" : "Single"; }

std::optional<ParamType> paramTypeFromRaw(unsigned raw)
{
    // The argument is unsigned, so only the upper bound needs checking: 16 (Data) passes and 17
    // does not.
    if (raw > static_cast<unsigned>(ParamType::Data))
        return std::nullopt;
    return static_cast<ParamType>(raw);
}

std::optional<Action> actionFromRaw(unsigned raw)
{
    // Raw values start at 1, so 0 is rejected along with anything above DirectGet (4).
    if (raw < 1 || raw > 4)
        return std::nullopt;
    return static_cast<Action>(raw);
}

std::optional<Act> actFromRaw(unsigned raw)
{
    if (raw < 1 || raw > 2)
        return std::nullopt;
    return static_cast<Act>(raw);
}

std::optional<ImageType> imageTypeFromRaw(uint64_t raw)
{
    // Accepts 0 (None) through 4 (Persist).
    if (raw > static_cast<uint64_t>(ImageType::Persist))
        return std::nullopt;
    return static_cast<ImageType>(raw);
}

std::optional<FWTech> fwTechFromRaw(const std::string& raw)
{
    if (raw == "Single")
        return FWTech::Single;
    if (raw == "Dual")
        return FWTech::Dual;
    return std::nullopt;
}

const char* toString(Status s)
{
    // Each table lists the names in case order, so a case's position is its index.
    static const char* const names[] = {
        "Success", "Failed", "Pending", "NotFound", "NotSupported", "ExceedingLimits",
        "NotReady", "CommFailure", "Queued", "Submitted", "Progress", "Notification",
        "TimeOut", "Error", "InvalidAddress", "InputError", "AccessoryNotConnected",
        "ImageUpdateFailed", "ImageWEraseFailed", "UnknownCommand", "CyclePluginSuccess",
        "CyclePluginFail", "Aborted", "NoActiveAccessory"};
    return detail::nameAt(names, static_cast<int>(s));
}

const char* toString(StatusEvent e)
{
    static const char* const names[] = {
        "EraseProgress", "UpdateProgress", "PrepImageUpdate", "PrepImageUpdateFailed",
        "ImageWritten", "ImageUpdateComplete", "ImageUpdateFinalize", "CyclePlugin", "Message",
        "PrepImageError", "ImageWriteError", "ImageUpdateError", "ImageVerifyError",
        "ImageUpdatePreparing", "ImageUpdateInterrupted", "IncompleteImageUpdate", "InputError",
        "Error", "AbortActiveFWOverwrite", "InvalidImage", "CurrentAccessory"};
    return detail::nameAt(names, static_cast<int>(e));
}

const char* toString(AdminEvent e)
{
    static const char* const names[] = {"AccessoryConnected", "AccessoryDisconnected",
                                        "AccessoryReady", "AccessoryNotReady",
                                        "AccessoryModified", "TimeOut"};
    return detail::nameAt(names, static_cast<int>(e));
}

const char* toString(ParamType t)
{
    static const char* const names[] = {"Int16", "Int32", "UInt32", "Bool", "Byte", "Byte2",
                                        "Byte4", "Byte8", "Byte16", "Byte32", "Byte64",
                                        "Byte128", "Byte192", "Float", "Double", "String", "Data"};
    return detail::nameAt(names, static_cast<int>(t));
}

const char* toString(Action a)
{
    static const char* const names[] = {"Get", "Set", "DirectSet", "DirectGet"};
    // Action raw values start at 1 while the table starts at 0, so DirectSet (3) reads index 2.
    return detail::nameAt(names, static_cast<int>(a) - 1);
}

bool Value::isNumber() const
{
    return isInteger() || isUnsigned() || isDouble() || isBool();
}

int64_t Value::toInt() const
{
    if (auto p = std::get_if<int64_t>(&v_))
        return *p;
    if (auto p = std::get_if<uint64_t>(&v_))
        return static_cast<int64_t>(*p);
    if (auto p = std::get_if<bool>(&v_))
        return *p ? 1 : 0;
    if (auto p = std::get_if<double>(&v_)) {
        // Out-of-range floating point has no integer value; clamp instead of
        // invoking undefined behaviour.
        if (std::isnan(*p))
            return 0;
        // This bound is 2^63 as a double. Anything at or above it, for example 1e19, is clamped to
        // the int64 maximum instead of being cast out of range.
        if (*p >= 9.2233720368547758e18)
            return std::numeric_limits<int64_t>::max();
        if (*p <= -9.2233720368547758e18)
            return std::numeric_limits<int64_t>::min();
        // Within range the cast truncates toward zero: -2.7 gives -2.
        return static_cast<int64_t>(*p);
    }
    return 0;
}

uint64_t Value::toUInt() const
{
    if (auto p = std::get_if<uint64_t>(&v_))
        return *p;
    if (auto p = std::get_if<double>(&v_)) {
        if (std::isnan(*p))
            return 0;
        // Negative doubles go through toInt, so -2.7 truncates to -2 and that int64 then converts
        // to uint64 modulo 2^64.
        if (*p < 0)
            return static_cast<uint64_t>(toInt());
        // This bound is 2^64 as a double; anything at or above it is clamped to the uint64
        // maximum.
        if (*p >= 1.8446744073709552e19)
            return std::numeric_limits<uint64_t>::max();
        return static_cast<uint64_t>(*p);
    }
    // Int64, bool and the non-number alternatives go through toInt, which gives 0 for the
    // non-number ones.
    return static_cast<uint64_t>(toInt());
}

double Value::toDouble() const
{
    if (auto p = std::get_if<double>(&v_))
        return *p;
    // Checked before the fallback to toInt, so unsigned values above the int64 maximum keep their
    // magnitude instead of passing through a signed cast.
    if (auto p = std::get_if<uint64_t>(&v_))
        return static_cast<double>(*p);
    return static_cast<double>(toInt());
}

bool Value::toBool() const
{
    // Doubles are tested directly because toUInt would truncate first: 0.5 is true here but would
    // become 0 there.
    if (auto p = std::get_if<double>(&v_))
        return *p != 0.0;
    // Covers integers, unsigned values and bools; a bool goes through toInt to 1 or 0.
    if (isNumber())
        return toUInt() != 0;
    return false;
}

std::string Value::toText() const
{
    if (auto p = std::get_if<std::string>(&v_))
        return *p;
    return {};
}

Bytes Value::toBytes() const
{
    if (auto p = std::get_if<Bytes>(&v_))
        return *p;
    return {};
}

std::shared_ptr<AccessoryInfo> Value::toAccessoryInfo() const
{
    if (auto p = std::get_if<std::shared_ptr<AccessoryInfo>>(&v_))
        return *p;
    return nullptr;
}

} // namespace VoskLink
