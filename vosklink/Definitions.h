#pragma once

// Public vocabulary of VoskLink: result codes, events, value types, the
// accessory records handed to the client, and the value type that carries
// numbers, texts and byte strings across the interface.
//
// Case order is part of the interface: the bridge converts every enum case
// by position, so never reorder or insert cases.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace VoskLink {

using Bytes = std::vector<uint8_t>;

// The text every client is told as the framework version.
const char* libraryVersion();

enum class Status : int {
    Success,
    Failed,
    Pending,
    NotFound,
    NotSupported,
    ExceedingLimits,
    NotReady,
    CommFailure,
    Queued,
    Submitted,
    Progress,
    Notification,
    TimeOut,
    Error,
    InvalidAddress,
    InputError,
    AccessoryNotConnected,
    ImageUpdateFailed,
    ImageWEraseFailed,
    UnknownCommand,
    CyclePluginSuccess,
    CyclePluginFail,
    Aborted,
    NoActiveAccessory,
};

enum class StatusEvent : int {
    EraseProgress,
    UpdateProgress,
    PrepImageUpdate,
    PrepImageUpdateFailed,
    ImageWritten,
    ImageUpdateComplete,
    ImageUpdateFinalize,
    CyclePlugin,
    Message,
    PrepImageError,
    ImageWriteError,
    ImageUpdateError,
    ImageVerifyError,
    ImageUpdatePreparing,
    ImageUpdateInterrupted,
    IncompleteImageUpdate,
    InputError,
    Error,
    AbortActiveFWOverwrite,
    InvalidImage,
    CurrentAccessory,
};

enum class AdminEvent : int {
    AccessoryConnected,
    AccessoryDisconnected,
    AccessoryReady,
    AccessoryNotReady,
    AccessoryModified,
    TimeOut,
};

// Raw value equals the position.
enum class ParamType : uint8_t {
    Int16,
    Int32,
    UInt32,
    Bool,
    Byte,
    Byte2,
    Byte4,
    Byte8,
    Byte16,
    Byte32,
    Byte64,
    Byte128,
    Byte192,
    Float,
    Double,
    String,
    Data,
};

// Raw values start at 1; the raw value is the action nibble on the wire.
enum class Action : uint8_t {
    Get = 1,
    Set = 2,
    DirectSet = 3,
    DirectGet = 4,
};

enum class Act : uint8_t {
    Get = 1,
    Set = 2,
};

enum class ChipType : int {
    PXLD,
    Vosk2,
};

// Raw values are the texts "Single" and "Dual".
enum class FWTech : int {
    Single,
    Dual,
};

enum class ImageType : uint32_t {
    None,
    Parameters,
    Firmware,
    Data,
    Persist,
};

enum class CommandType : int {
    Direct,
    Buffered,
};

enum class PacketFormat : int {
    Default,
    Raw,
};

enum class Settings : int {
    AutoImageUpdate,
    Env,
    Warn,
    Error,
    Msg,
    LowBusSpeed,
    QueueSetCurrent,
};

enum class Transport : int {
    Unknown,
    Usb,
    Bluetooth,
};

// Raw-value conversions. The "from" forms yield nothing for values that
// name no case.
uint8_t rawValue(ParamType t);
uint8_t rawValue(Action a);
uint8_t rawValue(Act a);
uint32_t rawValue(ImageType t);
std::string rawValue(FWTech t);
std::optional<ParamType> paramTypeFromRaw(unsigned raw);
std::optional<Action> actionFromRaw(unsigned raw);
std::optional<Act> actFromRaw(unsigned raw);
std::optional<ImageType> imageTypeFromRaw(uint64_t raw);
std::optional<FWTech> fwTechFromRaw(const std::string& raw);

// Case names, for log lines.
const char* toString(Status s);
const char* toString(StatusEvent e);
const char* toString(AdminEvent e);
const char* toString(ParamType t);
const char* toString(Action a);

struct AccessoryInfo;

// A number, text or byte string as it crosses the interface. Admin events
// also carry the accessory's record in it.
class Value {
public:
    Value() = default;
    Value(bool v) : v_(v) {}
    Value(int v) : v_(static_cast<int64_t>(v)) {}
    Value(long v) : v_(static_cast<int64_t>(v)) {}
    Value(long long v) : v_(static_cast<int64_t>(v)) {}
    Value(unsigned v) : v_(static_cast<uint64_t>(v)) {}
    Value(unsigned long v) : v_(static_cast<uint64_t>(v)) {}
    Value(unsigned long long v) : v_(static_cast<uint64_t>(v)) {}
    Value(float v) : v_(static_cast<double>(v)) {}
    Value(double v) : v_(v) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(Bytes v) : v_(std::move(v)) {}
    Value(std::shared_ptr<AccessoryInfo> v) : v_(std::move(v)) {}

    bool isNull() const { return v_.index() == 0; }
    bool isNumber() const; // integer, unsigned, floating point or bool
    bool isInteger() const { return std::holds_alternative<int64_t>(v_); }
    bool isUnsigned() const { return std::holds_alternative<uint64_t>(v_); }
    bool isDouble() const { return std::holds_alternative<double>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isText() const { return std::holds_alternative<std::string>(v_); }
    bool isBytes() const { return std::holds_alternative<Bytes>(v_); }
    bool isAccessoryInfo() const { return std::holds_alternative<std::shared_ptr<AccessoryInfo>>(v_); }

    // Numbers convert among each other (floating point truncates toward
    // zero); anything else gives 0, false or empty.
    int64_t toInt() const;
    uint64_t toUInt() const;
    double toDouble() const;
    bool toBool() const;
    std::string toText() const;
    Bytes toBytes() const;
    std::shared_ptr<AccessoryInfo> toAccessoryInfo() const;

    bool operator==(const Value& o) const { return v_ == o.v_; }
    bool operator!=(const Value& o) const { return !(*this == o); }

private:
    std::variant<std::monostate, int64_t, uint64_t, double, bool, std::string, Bytes,
                 std::shared_ptr<AccessoryInfo>>
        v_;
};

// One decoded output value: its name and its value.
using NamedValue = std::pair<std::string, Value>;
using NamedValues = std::vector<NamedValue>;

// Records. The reference-counted ones are held by shared_ptr: whoever holds
// one sees later changes the engine makes in place.

struct ImageMaps {
    uint32_t paramsAddress = 0;
    uint32_t paramsSize = 0; // in 4096-byte units
    uint32_t paramsVersion = 0;
    uint32_t firmwareAddress = 0;
    uint32_t firmwareSize = 0;
    uint32_t firmwareVersion = 0;
    uint32_t dataAddress = 0;
    uint32_t dataSize = 0;
    uint32_t dataVersion = 0;
};

struct FWInfo {
    bool appActive = false;
    FWTech fwTech = FWTech::Single;
    bool setZeroValid = false;
    bool setOneValid = false;
    uint8_t currentFWSet = 0;
    uint8_t nextFWSet = 0;
};

struct RemoteAccessory {
    uint8_t accessoryId = 0;
};

struct UsbHWDetails {
    uint32_t VID = 0;
    uint32_t PID = 0;
    bool operator==(const UsbHWDetails& o) const { return VID == o.VID && PID == o.PID; }
};

struct BTHWDetails {
    std::vector<uint8_t> BTAddress;
    bool operator==(const BTHWDetails& o) const { return BTAddress == o.BTAddress; }
};

// Cases in order: Usb (index 0), BT (index 1).
using HWDetails = std::variant<UsbHWDetails, BTHWDetails>;

struct AccessoryInfo {
    Transport transport = Transport::Usb;
    uint8_t usbDeviceId = 0;
    uint8_t accessoryId = 0;
    bool connected = false;
    bool reConnected = false;
    bool ready = false;
    std::string name;
    std::string manufacturer;
    std::string modelNumber;
    std::string firmwareRev;
    std::string hardwareRev;
    std::string serialNumber;
    std::string accProtocol;
    std::string bundleId;
    std::shared_ptr<ImageMaps> imageMap0 = std::make_shared<ImageMaps>();
    std::shared_ptr<ImageMaps> imageMap1 = std::make_shared<ImageMaps>();
    ChipType chipGeneration = ChipType::Vosk2;
    FWTech fwTech = FWTech::Single;
    std::shared_ptr<FWInfo> fwInfo = std::make_shared<FWInfo>();
    std::optional<HWDetails> HwDetails;
};

} // namespace VoskLink
