/*
 * Translates between the bridge's own enums, records and values and their VoskLink counterparts.
 * Each enum has a table whose index is the bridge code and whose entry is the VoskLink case.
 * `caseOf` searches a table to turn a link case into a bridge case, and `twinOf` indexes it to go
 * the other way; each direction has a fallback for cases it cannot match. Link records are copied
 * field by field into newly made shared bridge objects. `Value` converts to and from `L::Value` by
 * the kind it holds, and its numeric getters go through that conversion, so they follow the link's
 * rules.
 */
#include "VoskBridgeLibrary.h"

#include <array>

namespace VoskBridge {

namespace {

namespace L = VoskLink;

// VoskLink's cases in the order of the bridge's: the index is the code.
constexpr std::array<L::Status, caseCount<Status>> kStatus{
    L::Status::Success,          L::Status::Failed,
    L::Status::Pending,          L::Status::NotFound,
    L::Status::NotSupported,     L::Status::ExceedingLimits,
    L::Status::NotReady,         L::Status::CommFailure,
    L::Status::Queued,           L::Status::Submitted,
    L::Status::Progress,         L::Status::Notification,
    L::Status::TimeOut,          L::Status::Error,
    L::Status::InvalidAddress,   L::Status::InputError,
    L::Status::AccessoryNotConnected, L::Status::ImageUpdateFailed,
    L::Status::ImageWEraseFailed, L::Status::UnknownCommand,
    L::Status::CyclePluginSuccess, L::Status::CyclePluginFail,
    L::Status::Aborted,          L::Status::NoActiveAccessory,
};

// Entries must keep the bridge enum's order, because a position is the code; swapping two entries
// silently swaps their meanings in both directions.
constexpr std::array<L::StatusEvent, caseCount<StatusEvent>> kStatusEvent{
    L::StatusEvent::EraseProgress,          L::StatusEvent::UpdateProgress,
    L::StatusEvent::PrepImageUpdate,        L::StatusEvent::PrepImageUpdateFailed,
    L::StatusEvent::ImageWritten,           L::StatusEvent::ImageUpdateComplete,
    L::StatusEvent::ImageUpdateFinalize,    L::StatusEvent::CyclePlugin,
    L::StatusEvent::Message,                L::StatusEvent::PrepImageError,
    L::StatusEvent::ImageWriteError,        L::StatusEvent::ImageUpdateError,
    L::StatusEvent::ImageVerifyError,       L::StatusEvent::ImageUpdatePreparing,
    L::StatusEvent::ImageUpdateInterrupted, L::StatusEvent::IncompleteImageUpdate,
    L::StatusEvent::InputError,             L::StatusEvent::Error,
    L::StatusEvent::AbortActiveFWOverwrite, L::StatusEvent::InvalidImage,
    L::StatusEvent::CurrentAccessory,
};

// Only the inbound `from` uses this table; the bridge has no outbound conversion for admin events.
constexpr std::array<L::AdminEvent, caseCount<AdminEvent>> kAdminEvent{
    L::AdminEvent::AccessoryConnected, L::AdminEvent::AccessoryDisconnected, L::AdminEvent::AccessoryReady,
    L::AdminEvent::AccessoryNotReady,  L::AdminEvent::AccessoryModified,     L::AdminEvent::TimeOut,
};

// Used both ways: integer type codes in parameter formats are turned into link types through this
// table, with `Byte` as the fallback.
constexpr std::array<L::ParamType, caseCount<ParamType>> kParamType{
    L::ParamType::Int16,  L::ParamType::Int32,   L::ParamType::UInt32,  L::ParamType::Bool,
    L::ParamType::Byte,   L::ParamType::Byte2,   L::ParamType::Byte4,   L::ParamType::Byte8,
    L::ParamType::Byte16, L::ParamType::Byte32,  L::ParamType::Byte64,  L::ParamType::Byte128,
    L::ParamType::Byte192, L::ParamType::Float,  L::ParamType::Double,  L::ParamType::String,
    L::ParamType::Data,
};

constexpr std::array<L::Action, caseCount<Action>> kAction{
    L::Action::Get, L::Action::Set, L::Action::DirectSet, L::Action::DirectGet,
};

// These three are read only inbound, to fill the accessory and firmware records below.
constexpr std::array<L::Act, caseCount<Act>> kAct{L::Act::Get, L::Act::Set};
constexpr std::array<L::ChipType, caseCount<ChipType>> kChipType{L::ChipType::PXLD, L::ChipType::Vosk2};
constexpr std::array<L::FWTech, caseCount<FWTech>> kFWTech{L::FWTech::Single, L::FWTech::Dual};

constexpr std::array<L::ImageType, caseCount<ImageType>> kImageType{
    L::ImageType::None, L::ImageType::Parameters, L::ImageType::Firmware, L::ImageType::Data, L::ImageType::Persist,
};

// Used only outbound; no link command type is ever read back.
constexpr std::array<L::CommandType, caseCount<CommandType>> kCommandType{L::CommandType::Direct,
                                                                          L::CommandType::Buffered};

constexpr std::array<L::Settings, caseCount<Settings>> kSettings{
    L::Settings::AutoImageUpdate, L::Settings::Env, L::Settings::Warn,           L::Settings::Error,
    L::Settings::Msg,             L::Settings::LowBusSpeed, L::Settings::QueueSetCurrent,
};

constexpr std::array<L::Transport, caseCount<Transport>> kTransport{L::Transport::Unknown, L::Transport::Usb,
                                                                    L::Transport::Bluetooth};

// The bridge case whose VoskLink twin `v` is, else the fallback.
template <class E, class Link, size_t N>
E caseOf(const std::array<Link, N>& cases, Link v, E fallback)
{
    // The scan is linear, and the first match wins. Example: `L::Status::Queued` sits at index 8,
    // so it becomes the bridge `Status` with code 8.
    for (size_t i = 0; i < N; ++i)
        if (cases[i] == v)
            return static_cast<E>(i);
    // Reached by any link case the table lacks, so callers always receive some valid bridge case.
    return fallback;
}

// Callers hold valid cases: the enum type admits no other code through
// the object interface's checks.
template <class E, class Link, size_t N>
Link twinOf(const std::array<Link, N>& cases, E v)
{
    // Example: `Action::DirectSet` has code 2, so the result is `kAction[2]`, which is
    // `L::Action::DirectSet`.
    const auto i = static_cast<size_t>(rawValue(v));
    // An index past the table yields the first entry, for example `L::ImageType::None`, rather
    // than reading out of bounds.
    return i < N ? cases[i] : cases[0];
}

} // namespace

// The fallbacks differ by type: an unmatched status reads as `Error`, and an unmatched transport
// reads as `Unknown`.
Status from(L::Status v) { return caseOf(kStatus, v, Status::Error); }
StatusEvent from(L::StatusEvent v) { return caseOf(kStatusEvent, v, StatusEvent::Error); }
// An unmatched admin event reads as the accessory not being ready.
AdminEvent from(L::AdminEvent v) { return caseOf(kAdminEvent, v, AdminEvent::AccessoryNotReady); }
ParamType from(L::ParamType v) { return caseOf(kParamType, v, ParamType::Byte); }
Action from(L::Action v) { return caseOf(kAction, v, Action::Get); }
Act from(L::Act v) { return caseOf(kAct, v, Act::Get); }
ChipType from(L::ChipType v) { return caseOf(kChipType, v, ChipType::Vosk2); }
FWTech from(L::FWTech v) { return caseOf(kFWTech, v, FWTech::Single); }
ImageType from(L::ImageType v) { return caseOf(kImageType, v, ImageType::None); }
Settings from(L::Settings v) { return caseOf(kSettings, v, Settings::Warn); }
Transport from(L::Transport v) { return caseOf(kTransport, v, Transport::Unknown); }

// Only these five types and the command type can be sent to the link; statuses and events only
// come from it.
L::ParamType to(ParamType v) { return twinOf(kParamType, v); }
L::Action to(Action v) { return twinOf(kAction, v); }
L::ImageType to(ImageType v) { return twinOf(kImageType, v); }
L::CommandType to(CommandType v) { return twinOf(kCommandType, v); }
L::Settings to(Settings v) { return twinOf(kSettings, v); }

// A code with no bridge case, such as -1, becomes `Byte`. Example: code 13 is the bridge's
// `Float`, which maps to `L::ParamType::Float`.
L::ParamType toParamType(int64_t code)
{
    return to(fromRawValue<ParamType>(code).value_or(ParamType::Byte));
}

namespace {

// Keeps the length and order of `codes` and maps each code on its own.
std::vector<L::ParamType> typesOf(const std::vector<int64_t>& codes)
{
    std::vector<L::ParamType> out;
    out.reserve(codes.size());
    for (int64_t c : codes)
        out.push_back(toParamType(c));
    return out;
}

} // namespace

// Builds the link triple in its fixed order: the input types, then the output name, then the
// output types.
L::FormatTriple to(const ParameterFormat& format)
{
    return L::FormatTriple{typesOf(format.inputFormat()), format.outputName(), typesOf(format.outputFormat())};
}

// Each output name is paired with its own type, and the order of the outputs is kept.
L::NamedFormat to(const ParameterFormat2& format)
{
    L::NamedFormat out;
    out.first = typesOf(format.inputFormat());
    for (const auto& [name, code] : format.outputFormat())
        out.second.emplace_back(name, toParamType(code));
    return out;
}

// Creates a new object on every call, so later changes to it never reach the link record.
std::shared_ptr<ImageMaps> from(const L::ImageMaps& m)
{
    auto out = std::make_shared<ImageMaps>();
    out->setParamsAddress(m.paramsAddress);
    out->setParamsSize(m.paramsSize);
    out->setParamsVersion(m.paramsVersion);
    out->setFirmwareAddress(m.firmwareAddress);
    out->setFirmwareSize(m.firmwareSize);
    out->setFirmwareVersion(m.firmwareVersion);
    out->setDataAddress(m.dataAddress);
    out->setDataSize(m.dataSize);
    out->setDataVersion(m.dataVersion);
    return out;
}

std::shared_ptr<FWInfo> from(const L::FWInfo& f)
{
    auto out = std::make_shared<FWInfo>();
    out->setAppActive(f.appActive);
    // The firmware technology passes through the enum table and falls back to `Single`.
    out->setFwTech(from(f.fwTech));
    out->setSetZeroValid(f.setZeroValid);
    out->setSetOneValid(f.setOneValid);
    out->setCurrentFWSet(f.currentFWSet);
    out->setNextFWSet(f.nextFWSet);
    return out;
}

// Nested image maps and firmware info are converted recursively through the overloads above.
std::shared_ptr<AccessoryInfo> from(const L::AccessoryInfo& i)
{
    auto out = std::make_shared<AccessoryInfo>();
    out->setTransport(from(i.transport));
    out->setUsbDeviceId(i.usbDeviceId);
    out->setAccessoryId(i.accessoryId);
    out->setConnected(i.connected);
    out->setReConnected(i.reConnected);
    out->setReady(i.ready);
    out->setName(i.name);
    out->setManufacturer(i.manufacturer);
    out->setModelNumber(i.modelNumber);
    out->setFirmwareRev(i.firmwareRev);
    out->setHardwareRev(i.hardwareRev);
    out->setSerialNumber(i.serialNumber);
    out->setAccProtocol(i.accProtocol);
    out->setBundleId(i.bundleId);
    // A record may lack a sub-record; the copy then keeps a zeroed one.
    if (i.imageMap0)
        out->setImageMap0(from(*i.imageMap0));
    if (i.imageMap1)
        out->setImageMap1(from(*i.imageMap1));
    out->setChipGeneration(from(i.chipGeneration));
    out->setFwTech(from(i.fwTech));
    if (i.fwInfo)
        out->setFwInfo(from(*i.fwInfo));
    setHwDetails(*out, i.HwDetails);
    return out;
}

// Returns a copy of the stored details, or nullopt when none were stored.
std::optional<L::HWDetails> HardwareDetails::of(const AccessoryInfo& info)
{
    if (!info.hwDetails_)
        return std::nullopt;
    return info.hwDetails_->details;
}

// An empty optional clears any stored details. Otherwise the details are moved into a new const
// holder, so stored details are replaced as a whole rather than edited in place.
void HardwareDetails::set(AccessoryInfo& info, std::optional<L::HWDetails> details)
{
    info.hwDetails_ = details ? std::make_shared<const HardwareDetails>(HardwareDetails{std::move(*details)}) : nullptr;
}

// The checks run in order and the first kind that matches wins, so a value reporting itself both
// integer and unsigned becomes signed. Accessory info stays opaque inside a `LinkObject`, and any
// other kind becomes an empty `Value`.
Value from(const L::Value& v)
{
    if (v.isInteger())
        return Value(v.toInt());
    if (v.isUnsigned())
        return Value(v.toUInt());
    if (v.isDouble())
        return Value(v.toDouble());
    if (v.isBool())
        return Value(v.toBool());
    if (v.isText())
        return Value(v.toText());
    if (v.isBytes())
        return Value(v.toBytes());
    if (v.isAccessoryInfo())
        return Value(std::make_shared<const LinkObject>(LinkObject{v}));
    return Value();
}

// A `LinkObject` hands back the exact link value it wraps, so an accessory-info value survives
// `from` then `to` unchanged. A bridge-side `AccessoryInfo` pointer and a null `LinkObject` both
// yield an empty link value.
L::Value to(const Value& v)
{
    struct Visit {
        L::Value operator()(std::monostate) const { return {}; }
        L::Value operator()(int64_t x) const { return L::Value(x); }
        L::Value operator()(uint64_t x) const { return L::Value(x); }
        L::Value operator()(double x) const { return L::Value(x); }
        L::Value operator()(bool x) const { return L::Value(x); }
        L::Value operator()(const std::string& x) const { return L::Value(x); }
        L::Value operator()(const Bytes& x) const { return L::Value(x); }
        L::Value operator()(const std::shared_ptr<AccessoryInfo>&) const { return {}; }
        L::Value operator()(const std::shared_ptr<const LinkObject>& x) const { return x ? x->value : L::Value(); }
    };
    return std::visit(Visit{}, v.storage());
}

// Each name and value become one `OutputFormat`, and the link's order is kept.
OutputList from(const L::NamedValues& values)
{
    OutputList out;
    out.reserve(values.size());
    for (const auto& [name, value] : values)
        out.push_back(std::make_shared<OutputFormat>(name, from(value)));
    return out;
}

// Numbers convert as the link converts them, so both sides read a value
// alike.
int64_t Value::toInt() const { return to(*this).toInt(); }
uint64_t Value::toUInt() const { return to(*this).toUInt(); }
double Value::toDouble() const { return to(*this).toDouble(); }
bool Value::toBool() const { return to(*this).toBool(); }

// Only a stored string is returned; there is no conversion, so `Value(5).toText()` gives an empty
// string.
std::string Value::toText() const
{
    auto p = std::get_if<std::string>(&v_);
    return p ? *p : std::string();
}

// Like `toText`: anything other than stored bytes yields an empty `Bytes`.
Bytes Value::toBytes() const
{
    auto p = std::get_if<Bytes>(&v_);
    return p ? *p : Bytes();
}

// An accessory info wrapped in a `LinkObject`, which is what `from` produces, does not count here
// and gives nullptr.
std::shared_ptr<AccessoryInfo> Value::toAccessoryInfo() const
{
    auto p = std::get_if<std::shared_ptr<AccessoryInfo>>(&v_);
    return p ? *p : nullptr;
}

// Non-null only for values made by `from` from link accessory info, or built directly from a
// `LinkObject`.
std::shared_ptr<const LinkObject> Value::toLinkObject() const
{
    auto p = std::get_if<std::shared_ptr<const LinkObject>>(&v_);
    return p ? *p : nullptr;
}

} // namespace VoskBridge
