#pragma once

// VoskBridge's library interface: what code built against both libraries
// sees besides the object interface. Conversions between bridge and
// VoskLink enumerations go case by case (never through VoskLink's raw
// values, which differ for Action, Act and FWTech); records and values are
// copied both ways.

#include "VoskManager.h"

#include "AccessoryManager.h"
#include "Definitions.h"
#include "GenericCommands.h"

namespace VoskBridge {

// ParamType codes by name.
inline constexpr int64_t kInt16 = 0;
inline constexpr int64_t kInt32 = 1;
inline constexpr int64_t kUInt32 = 2;
inline constexpr int64_t kBool = 3;
inline constexpr int64_t kByte = 4;
inline constexpr int64_t kByte2 = 5;
inline constexpr int64_t kByte4 = 6;
inline constexpr int64_t kByte8 = 7;
inline constexpr int64_t kByte16 = 8;
inline constexpr int64_t kByte32 = 9;
inline constexpr int64_t kByte64 = 10;
inline constexpr int64_t kByte128 = 11;
inline constexpr int64_t kByte192 = 12;
inline constexpr int64_t kFloat = 13;
inline constexpr int64_t kDouble = 14;
inline constexpr int64_t kString = 15;
inline constexpr int64_t kData = 16;

// VoskLink to bridge. A VoskLink value outside the cases known here gives
// the fallback: Status Error, StatusEvent Error, AdminEvent
// AccessoryNotReady, ParamType Byte, ChipType Vosk2, Settings Warn, and the
// first case for the others.
Status from(VoskLink::Status v);
StatusEvent from(VoskLink::StatusEvent v);
AdminEvent from(VoskLink::AdminEvent v);
ParamType from(VoskLink::ParamType v);
Action from(VoskLink::Action v);
Act from(VoskLink::Act v);
ChipType from(VoskLink::ChipType v);
FWTech from(VoskLink::FWTech v);
ImageType from(VoskLink::ImageType v);
Settings from(VoskLink::Settings v);
Transport from(VoskLink::Transport v);

// Bridge to VoskLink: the VoskLink case at the same position.
VoskLink::ParamType to(ParamType v);
VoskLink::Action to(Action v);
VoskLink::ImageType to(ImageType v);
VoskLink::CommandType to(CommandType v);
VoskLink::Settings to(Settings v);

// A format's type code: the case at that position, Byte for any other code.
VoskLink::ParamType toParamType(int64_t code);
VoskLink::FormatTriple to(const ParameterFormat& format);
// The output pairs in the mapping's own order.
VoskLink::NamedFormat to(const ParameterFormat2& format);

// Records copied from VoskLink's; they share nothing with them.
std::shared_ptr<AccessoryInfo> from(const VoskLink::AccessoryInfo& info);
std::shared_ptr<ImageMaps> from(const VoskLink::ImageMaps& maps);
std::shared_ptr<FWInfo> from(const VoskLink::FWInfo& info);

// A VoskLink object handed on as it is.
struct LinkObject {
    VoskLink::Value value;
};

// Values: numbers, texts and bytes keep their kind; a VoskLink accessory
// record becomes a LinkObject, and a LinkObject gives its VoskLink value
// back. A bridge AccessoryInfo has no VoskLink form and gives nothing.
Value from(const VoskLink::Value& value);
VoskLink::Value to(const Value& value);
// One OutputFormat per pair, in order.
OutputList from(const VoskLink::NamedValues& values);

// The hardware details that a record copied from VoskLink keeps whole.
struct HardwareDetails {
    VoskLink::HWDetails details;

    static std::optional<VoskLink::HWDetails> of(const AccessoryInfo& info);
    static void set(AccessoryInfo& info, std::optional<VoskLink::HWDetails> details);
};

inline std::optional<VoskLink::HWDetails> hwDetails(const AccessoryInfo& info)
{
    return HardwareDetails::of(info);
}

inline void setHwDetails(AccessoryInfo& info, std::optional<VoskLink::HWDetails> details)
{
    HardwareDetails::set(info, std::move(details));
}

} // namespace VoskBridge
