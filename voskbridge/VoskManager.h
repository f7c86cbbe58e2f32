#pragma once

// VoskBridge's object interface: what the program uses to drive the
// accessory link. Objects are held by std::shared_ptr; enumerations cross
// as integer codes (the case's position); values are the bridge's own
// small Value type. Nothing here needs VoskLink's headers: code that also
// converts to and from VoskLink includes VoskBridgeLibrary.h.
//
// Message names (the first part of each message, with overloads where the
// message family shares it):
//   init / initForProtocol:                    AccessoryManager::init(), initForProtocol()
//   delegate / setDelegate:                    delegate(), setDelegate()
//   initManagerWithCmdFile:cmdData:            initManagerWithCmdFile()
//   defineCommandsWithFile:data:               defineCommandsWithFile()
//   defineWithCommand:[module:]group:id:type:setFormat:getFormat:
//                                              defineWithCommand() (two overloads)
//   define2WithCommand:group:id:type:setFormat:getFormat:
//                                              define2WithCommand()
//   setEnv::str:                               setEnv()
//   usbEnumerationWaitWithTime:                usbEnumerationWaitWithTime()
//   getSupportedCommandsForGroup:              getSupportedCommandsForGroup()
//   sendCommand:command: ... :::::: (0-5 values), sendCommand:command:address:inParams:to:,
//   sendCommand:action:input:addr:to:replyReqd:
//                                              sendCommand() (overloads by arguments)
//   sendCommandWithCommand:from:type:to:, ...:address:size:type:set:to:,
//   ...:address:image:version:type:runApp:set:to:
//                                              sendCommandWithCommand() (overloads)
//   switchImageToSet:, getFWInfo, setCurrentWithAccessoryId:, startFirmwareWithSet:,
//   abortCommand:, setBundleWithVersion:, testCommand, connectableUsbIdsWithVid:pids:,
//   setWithVendorId:deviceId:, setProtocolWithStrings:, connectAccessory,
//   disconnectAccessory, getCurrentAccessoryId, getAccessoryStatus, getAccessoryList,
//   getAccessories, getRemoteListFor:          members of the same names
// A nil object argument is an empty std::shared_ptr or std::nullopt; a nil
// string, array or data that a message requires is simply empty.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace VoskLink {
class AccessoryManager;
class Value;
enum class AdminEvent : int;
enum class StatusEvent : int;
enum class Status : int;
enum class Action : uint8_t;
} // namespace VoskLink

namespace VoskBridge {

// Version of the accessory-link library the bridge drives.
const char* linkedLibraryVersion();

using Bytes = std::vector<uint8_t>;

// --- Enumerations: code = position of the case --------------------------------

enum class Status : int64_t {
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

enum class StatusEvent : int64_t {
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

enum class AdminEvent : int64_t {
    AccessoryConnected,
    AccessoryDisconnected,
    AccessoryReady,
    AccessoryNotReady,
    AccessoryModified,
    TimeOut,
};

enum class ParamType : int64_t {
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

// One less than the wire's action nibble: Get is 0 here.
enum class Action : uint8_t {
    Get,
    Set,
    DirectSet,
    DirectGet,
};

enum class Act : uint8_t {
    Get,
    Set,
};

enum class ChipType : int64_t {
    PXLD,
    Vosk2,
};

enum class FWTech : int64_t {
    Single,
    Dual,
};

enum class ImageType : int64_t {
    None,
    Parameters,
    Firmware,
    Data,
    Persist,
};

enum class CommandType : int64_t {
    Direct,
    Buffered,
};

enum class Settings : int64_t {
    AutoImageUpdate,
    Env,
    Warn,
    Error,
    Msg,
    LowBusSpeed,
    QueueSetCurrent,
};

enum class Transport : int64_t {
    Unknown,
    Usb,
    Bluetooth,
};

enum class PacketFormat : int64_t {
    Default,
    Raw,
};

template <class E>
inline constexpr int64_t caseCount = 0;
template <> inline constexpr int64_t caseCount<Status> = 24;
template <> inline constexpr int64_t caseCount<StatusEvent> = 21;
template <> inline constexpr int64_t caseCount<AdminEvent> = 6;
template <> inline constexpr int64_t caseCount<ParamType> = 17;
template <> inline constexpr int64_t caseCount<Action> = 4;
template <> inline constexpr int64_t caseCount<Act> = 2;
template <> inline constexpr int64_t caseCount<ChipType> = 2;
template <> inline constexpr int64_t caseCount<FWTech> = 2;
template <> inline constexpr int64_t caseCount<ImageType> = 5;
template <> inline constexpr int64_t caseCount<CommandType> = 2;
template <> inline constexpr int64_t caseCount<Settings> = 7;
template <> inline constexpr int64_t caseCount<Transport> = 3;
template <> inline constexpr int64_t caseCount<PacketFormat> = 2;

// The case's code.
template <class E>
constexpr std::underlying_type_t<E> rawValue(E e)
{
    static_assert(caseCount<E> > 0, "not a bridge enumeration");
    return static_cast<std::underlying_type_t<E>>(e);
}

// The case at that position; nothing for any other code.
template <class E>
constexpr std::optional<E> fromRawValue(int64_t code)
{
    static_assert(caseCount<E> > 0, "not a bridge enumeration");
    if (code < 0 || code >= caseCount<E>)
        return std::nullopt;
    return static_cast<E>(code);
}

// --- Values ----------------------------------------------------------------------

class AccessoryInfo;
// A VoskLink object the bridge hands on without converting it (the record
// of AccessoryModified); VoskBridgeLibrary.h opens it.
struct LinkObject;

// A value as it crosses the bridge: nothing, a number (signed, unsigned,
// floating point or bool, kept as given), a text, bytes, an accessory record
// or an unconverted VoskLink object.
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
    Value(std::shared_ptr<const LinkObject> v) : v_(std::move(v)) {}

    bool isNull() const { return v_.index() == 0; }
    bool isNumber() const { return isInteger() || isUnsigned() || isDouble() || isBool(); }
    bool isInteger() const { return std::holds_alternative<int64_t>(v_); }
    bool isUnsigned() const { return std::holds_alternative<uint64_t>(v_); }
    bool isDouble() const { return std::holds_alternative<double>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isText() const { return std::holds_alternative<std::string>(v_); }
    bool isBytes() const { return std::holds_alternative<Bytes>(v_); }
    bool isAccessoryInfo() const { return std::holds_alternative<std::shared_ptr<AccessoryInfo>>(v_); }
    bool isLinkObject() const { return std::holds_alternative<std::shared_ptr<const LinkObject>>(v_); }

    // Numbers convert among each other as VoskLink converts them; anything
    // else gives 0, false or empty.
    int64_t toInt() const;
    uint64_t toUInt() const;
    double toDouble() const;
    bool toBool() const;
    std::string toText() const;
    Bytes toBytes() const;
    std::shared_ptr<AccessoryInfo> toAccessoryInfo() const;
    std::shared_ptr<const LinkObject> toLinkObject() const;

    bool operator==(const Value& o) const { return v_ == o.v_; }
    bool operator!=(const Value& o) const { return !(*this == o); }

    using Storage = std::variant<std::monostate, int64_t, uint64_t, double, bool, std::string, Bytes,
                                 std::shared_ptr<AccessoryInfo>, std::shared_ptr<const LinkObject>>;
    const Storage& storage() const { return v_; }

private:
    Storage v_;
};

// --- Records -----------------------------------------------------------------------
// Plain holders: texts and lists by value, sub-records by shared reference,
// no locks.

class ImageMaps {
public:
    uint32_t paramsAddress() const { return paramsAddress_; }
    void setParamsAddress(uint32_t v) { paramsAddress_ = v; }
    uint32_t paramsSize() const { return paramsSize_; }
    void setParamsSize(uint32_t v) { paramsSize_ = v; }
    uint32_t paramsVersion() const { return paramsVersion_; }
    void setParamsVersion(uint32_t v) { paramsVersion_ = v; }
    uint32_t firmwareAddress() const { return firmwareAddress_; }
    void setFirmwareAddress(uint32_t v) { firmwareAddress_ = v; }
    uint32_t firmwareSize() const { return firmwareSize_; }
    void setFirmwareSize(uint32_t v) { firmwareSize_ = v; }
    uint32_t firmwareVersion() const { return firmwareVersion_; }
    void setFirmwareVersion(uint32_t v) { firmwareVersion_ = v; }
    uint32_t dataAddress() const { return dataAddress_; }
    void setDataAddress(uint32_t v) { dataAddress_ = v; }
    uint32_t dataSize() const { return dataSize_; }
    void setDataSize(uint32_t v) { dataSize_ = v; }
    uint32_t dataVersion() const { return dataVersion_; }
    void setDataVersion(uint32_t v) { dataVersion_ = v; }

private:
    uint32_t paramsAddress_ = 0;
    uint32_t paramsSize_ = 0;
    uint32_t paramsVersion_ = 0;
    uint32_t firmwareAddress_ = 0;
    uint32_t firmwareSize_ = 0;
    uint32_t firmwareVersion_ = 0;
    uint32_t dataAddress_ = 0;
    uint32_t dataSize_ = 0;
    uint32_t dataVersion_ = 0;
};

class FWInfo {
public:
    bool appActive() const { return appActive_; }
    void setAppActive(bool v) { appActive_ = v; }
    FWTech fwTech() const { return fwTech_; }
    void setFwTech(FWTech v) { fwTech_ = v; }
    bool setZeroValid() const { return setZeroValid_; }
    void setSetZeroValid(bool v) { setZeroValid_ = v; }
    bool setOneValid() const { return setOneValid_; }
    void setSetOneValid(bool v) { setOneValid_ = v; }
    uint8_t currentFWSet() const { return currentFWSet_; }
    void setCurrentFWSet(uint8_t v) { currentFWSet_ = v; }
    uint8_t nextFWSet() const { return nextFWSet_; }
    void setNextFWSet(uint8_t v) { nextFWSet_ = v; }

private:
    bool appActive_ = false;
    FWTech fwTech_ = FWTech::Single;
    bool setZeroValid_ = false;
    bool setOneValid_ = false;
    uint8_t currentFWSet_ = 0;
    uint8_t nextFWSet_ = 0;
};

// VoskLink's hardware details of an accessory; only the library interface
// opens it.
struct HardwareDetails;

class AccessoryInfo {
public:
    Transport transport() const { return transport_; }
    void setTransport(Transport v) { transport_ = v; }
    uint8_t usbDeviceId() const { return usbDeviceId_; }
    void setUsbDeviceId(uint8_t v) { usbDeviceId_ = v; }
    uint8_t accessoryId() const { return accessoryId_; }
    void setAccessoryId(uint8_t v) { accessoryId_ = v; }
    bool connected() const { return connected_; }
    void setConnected(bool v) { connected_ = v; }
    bool reConnected() const { return reConnected_; }
    void setReConnected(bool v) { reConnected_ = v; }
    bool ready() const { return ready_; }
    void setReady(bool v) { ready_ = v; }
    std::string name() const { return name_; }
    void setName(std::string v) { name_ = std::move(v); }
    std::string manufacturer() const { return manufacturer_; }
    void setManufacturer(std::string v) { manufacturer_ = std::move(v); }
    std::string modelNumber() const { return modelNumber_; }
    void setModelNumber(std::string v) { modelNumber_ = std::move(v); }
    std::string firmwareRev() const { return firmwareRev_; }
    void setFirmwareRev(std::string v) { firmwareRev_ = std::move(v); }
    std::string hardwareRev() const { return hardwareRev_; }
    void setHardwareRev(std::string v) { hardwareRev_ = std::move(v); }
    std::string serialNumber() const { return serialNumber_; }
    void setSerialNumber(std::string v) { serialNumber_ = std::move(v); }
    std::string accProtocol() const { return accProtocol_; }
    void setAccProtocol(std::string v) { accProtocol_ = std::move(v); }
    std::string bundleId() const { return bundleId_; }
    void setBundleId(std::string v) { bundleId_ = std::move(v); }
    std::shared_ptr<ImageMaps> imageMap0() const { return imageMap0_; }
    void setImageMap0(std::shared_ptr<ImageMaps> v) { imageMap0_ = std::move(v); }
    std::shared_ptr<ImageMaps> imageMap1() const { return imageMap1_; }
    void setImageMap1(std::shared_ptr<ImageMaps> v) { imageMap1_ = std::move(v); }
    ChipType chipGeneration() const { return chipGeneration_; }
    void setChipGeneration(ChipType v) { chipGeneration_ = v; }
    FWTech fwTech() const { return fwTech_; }
    void setFwTech(FWTech v) { fwTech_ = v; }
    std::shared_ptr<FWInfo> fwInfo() const { return fwInfo_; }
    void setFwInfo(std::shared_ptr<FWInfo> v) { fwInfo_ = std::move(v); }

private:
    friend struct HardwareDetails;

    Transport transport_ = Transport::Unknown;
    uint8_t usbDeviceId_ = 0;
    uint8_t accessoryId_ = 0;
    bool connected_ = false;
    bool reConnected_ = false;
    bool ready_ = false;
    std::string name_;
    std::string manufacturer_;
    std::string modelNumber_;
    std::string firmwareRev_;
    std::string hardwareRev_;
    std::string serialNumber_;
    std::string accProtocol_;
    std::string bundleId_;
    std::shared_ptr<ImageMaps> imageMap0_ = std::make_shared<ImageMaps>();
    std::shared_ptr<ImageMaps> imageMap1_ = std::make_shared<ImageMaps>();
    ChipType chipGeneration_ = ChipType::Vosk2;
    FWTech fwTech_ = FWTech::Single;
    std::shared_ptr<FWInfo> fwInfo_ = std::make_shared<FWInfo>();
    std::shared_ptr<const HardwareDetails> hwDetails_;
};

class RemoteAccessory {
public:
    RemoteAccessory() = default;
    explicit RemoteAccessory(uint8_t accessoryId) : accessoryId_(accessoryId) {}
    uint8_t accessoryId() const { return accessoryId_; }
    void setAccessoryId(uint8_t v) { accessoryId_ = v; }

private:
    uint8_t accessoryId_ = 0;
};

class AccessoryManagerInitResult {
public:
    AccessoryManagerInitResult(int64_t status, std::string res) : status_(status), res_(std::move(res)) {}
    // A Status code.
    int64_t status() const { return status_; }
    void setStatus(int64_t v) { status_ = v; }
    std::string res() const { return res_; }
    void setRes(std::string v) { res_ = std::move(v); }

private:
    int64_t status_;
    std::string res_;
};

// --- Formats ---------------------------------------------------------------------
// Type lists hold ParamType codes; a code outside the cases is taken as Byte
// when the command is defined.

class ParameterFormat {
public:
    ParameterFormat(std::vector<int64_t> inputFormat, std::vector<std::string> outputName,
                    std::vector<int64_t> outputFormat)
        : inputFormat_(std::move(inputFormat))
        , outputName_(std::move(outputName))
        , outputFormat_(std::move(outputFormat))
    {
    }
    std::vector<int64_t> inputFormat() const { return inputFormat_; }
    void setInputFormat(std::vector<int64_t> v) { inputFormat_ = std::move(v); }
    std::vector<std::string> outputName() const { return outputName_; }
    void setOutputName(std::vector<std::string> v) { outputName_ = std::move(v); }
    std::vector<int64_t> outputFormat() const { return outputFormat_; }
    void setOutputFormat(std::vector<int64_t> v) { outputFormat_ = std::move(v); }

private:
    std::vector<int64_t> inputFormat_;
    std::vector<std::string> outputName_;
    std::vector<int64_t> outputFormat_;
};

// The output side as a mapping from value name to code; it keeps no order
// of its own.
class ParameterFormat2 {
public:
    ParameterFormat2(std::vector<int64_t> inputFormat, std::map<std::string, int64_t> outputFormat)
        : inputFormat_(std::move(inputFormat))
        , outputFormat_(std::move(outputFormat))
    {
    }
    std::vector<int64_t> inputFormat() const { return inputFormat_; }
    std::map<std::string, int64_t> outputFormat() const { return outputFormat_; }

private:
    std::vector<int64_t> inputFormat_;
    std::map<std::string, int64_t> outputFormat_;
};

// One received value under its name from the command's output format.
class OutputFormat {
public:
    OutputFormat(std::string name, Value value) : name_(std::move(name)), value_(std::move(value)) {}
    std::string name() const { return name_; }
    void setName(std::string v) { name_ = std::move(v); }
    Value value() const { return value_; }
    void setValue(Value v) { value_ = std::move(v); }

private:
    std::string name_;
    Value value_;
};

using OutputList = std::vector<std::shared_ptr<OutputFormat>>;

// --- Delegate ----------------------------------------------------------------------

// The program's receiver of the link's events. Calls come on the link's
// threads, and on the caller's own thread inside a send (the busy Message);
// they may call back into the manager. Objects handed in are the
// receiver's to keep.
class Vosk2Protocol {
public:
    virtual ~Vosk2Protocol() = default;
    // AdminEvent code. AccessoryReady and AccessoryNotReady carry an
    // AccessoryInfo (nothing when the link had no record), AccessoryModified
    // the link's own record as a LinkObject, the others the accessory id.
    virtual void adminEvent(int64_t event, const Value& value) = 0;
    // Status code.
    virtual void receivedResponse(const std::string& command, const OutputList& values, int64_t status) = 0;
    // StatusEvent code.
    virtual void receivedStatus(int64_t event, const Value& value) = 0;
    // Action code, Status code.
    virtual void receivedPushNotification(uint8_t action, const std::string& command, const OutputList& values,
                                          int64_t status) = 0;
};

// Derives the answer to the accessory's flash-access challenge from its
// serial number; one answer byte per challenge byte.
using ChallengeResponder = std::function<Bytes(const Bytes& serialNumber, const Bytes& challenge)>;

// --- Manager -------------------------------------------------------------------------

// Drives one VoskLink manager, which it owns; the link holds the bridge
// only weakly, so releasing the last reference frees both. Every operation
// runs on the caller's thread and returns after one call into the link;
// Status results are codes, and what the accessory answers comes later
// through the delegate. A code that names no case is refused: InputError
// for Status results, false for definitions, nothing done otherwise.
class AccessoryManager : public std::enable_shared_from_this<AccessoryManager> {
protected:
    // Only make() constructs: the link must learn of the new object.
    struct Construct {
        explicit Construct() = default;
    };

public:
    static std::shared_ptr<AccessoryManager> init();
    static std::shared_ptr<AccessoryManager> initForProtocol(const std::string& protocol);
    // A subclass that overrides the link's entry points below: its
    // constructor takes the Construct key (and a protocol text, or none) and
    // passes them on.
    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args)
    {
        auto manager = std::make_shared<T>(Construct{}, std::forward<Args>(args)...);
        manager->attachToLink();
        return manager;
    }

    AccessoryManager(Construct, const std::optional<std::string>& protocol = std::nullopt);
    virtual ~AccessoryManager();
    AccessoryManager(const AccessoryManager&) = delete;
    AccessoryManager& operator=(const AccessoryManager&) = delete;

    std::shared_ptr<Vosk2Protocol> delegate() const;
    // Once it returns, the former delegate is called no more: it waits for
    // calls running on other threads (not for those of the calling thread,
    // which is how a delegate may detach itself). Do not hold a lock that
    // the delegate takes while calling it.
    void setDelegate(std::shared_ptr<Vosk2Protocol> delegate);

    std::shared_ptr<AccessoryManagerInitResult> initManagerWithCmdFile(const std::optional<std::string>& cmdFile,
                                                                       const std::optional<Bytes>& cmdData);
    // Not part of the accessory link's own messages: the program's flash
    // access derivation, handed to the link.
    void setChallengeResponder(ChallengeResponder responder);

    // Definitions. The set format is required: without one nothing is
    // defined.
    bool defineCommandsWithFile(const std::optional<std::string>& file = std::nullopt,
                                const std::optional<Bytes>& data = std::nullopt);
    bool defineWithCommand(const std::string& command, uint8_t group, uint8_t id, int64_t type,
                           const std::shared_ptr<ParameterFormat>& setFormat,
                           const std::shared_ptr<ParameterFormat>& getFormat = nullptr);
    bool defineWithCommand(const std::string& command, uint8_t module, uint8_t group, uint8_t id, int64_t type,
                           const std::shared_ptr<ParameterFormat>& setFormat,
                           const std::shared_ptr<ParameterFormat>& getFormat = nullptr);
    bool define2WithCommand(const std::string& command, uint8_t group, uint8_t id, int64_t type,
                            const std::shared_ptr<ParameterFormat2>& setFormat,
                            const std::shared_ptr<ParameterFormat2>& getFormat = nullptr);
    void setEnv(int64_t setting, bool flag = false, const std::string& str = {});
    void usbEnumerationWaitWithTime(uint32_t time);
    std::vector<std::string> getSupportedCommandsForGroup(const std::optional<std::string>& group = std::nullopt);

    // Commands by name: the Action code, the name and up to five values.
    int64_t sendCommand(uint8_t action, const Value& command);
    int64_t sendCommand(uint8_t action, const Value& command, const Value& v1);
    int64_t sendCommand(uint8_t action, const Value& command, const Value& v1, const Value& v2);
    int64_t sendCommand(uint8_t action, const Value& command, const Value& v1, const Value& v2, const Value& v3);
    int64_t sendCommand(uint8_t action, const Value& command, const Value& v1, const Value& v2, const Value& v3,
                        const Value& v4);
    int64_t sendCommand(uint8_t action, const Value& command, const Value& v1, const Value& v2, const Value& v3,
                        const Value& v4, const Value& v5);
    int64_t sendCommand(uint8_t action, const std::string& command, uint32_t address, const std::vector<Value>& inParams,
                        uint8_t to);
    int64_t sendCommand(const std::optional<std::string>& command, uint8_t action, const Value& input, uint32_t addr,
                        uint8_t to, bool replyReqd);

    // Image work. `type` is an ImageType code.
    int64_t sendCommandWithCommand(const std::string& command, uint32_t from, int64_t type, uint8_t to);
    int64_t sendCommandWithCommand(const std::string& command, uint32_t address, uint32_t size, int64_t type,
                                   uint32_t set, uint8_t to);
    int64_t sendCommandWithCommand(const std::string& command, uint32_t address, const Bytes& image, uint32_t version,
                                   int64_t type, bool runApp, uint32_t set, uint8_t to);
    int64_t switchImageToSet(uint32_t set);
    int64_t getFWInfo();
    int64_t setCurrentWithAccessoryId(uint8_t accessoryId);
    int64_t startFirmwareWithSet(uint32_t set = 0);
    int64_t abortCommand(const std::string& command);
    int64_t setBundleWithVersion(uint32_t version);
    void testCommand();

    // Accessories and connection.
    void connectableUsbIdsWithVid(uint32_t vid, const std::vector<uint32_t>& pids = {});
    void setWithVendorId(uint32_t vendorId, uint32_t deviceId = 0);
    void setProtocolWithStrings(const std::vector<std::string>& strings);
    void connectAccessory();
    bool disconnectAccessory();
    // 0 when there is none.
    uint8_t getCurrentAccessoryId();
    std::shared_ptr<AccessoryInfo> getAccessoryStatus();
    std::vector<std::shared_ptr<AccessoryInfo>> getAccessoryList();
    std::vector<std::shared_ptr<AccessoryInfo>> getAccessories();
    std::vector<std::shared_ptr<RemoteAccessory>> getRemoteListFor(uint8_t accessoryId = 0);

    // The link's entry points (library interface): each converts what
    // the link reports and hands it to the delegate, when there is one.
    virtual void adminEvent(VoskLink::AdminEvent event, const VoskLink::Value& value);
    virtual void receivedResponse(const std::string& command,
                                  const std::vector<std::pair<std::string, VoskLink::Value>>& values,
                                  VoskLink::Status status);
    virtual void receivedStatus(VoskLink::StatusEvent event, const VoskLink::Value& value);
    virtual void receivedPushNotification(VoskLink::Action action, const std::string& command,
                                          const std::vector<std::pair<std::string, VoskLink::Value>>& values,
                                          VoskLink::Status status);

private:
    class DelegateCall;

    void attachToLink();
    int64_t sendValues(uint8_t action, std::vector<Value> values);

    mutable std::mutex delegateMutex_;
    mutable std::condition_variable delegateIdle_;
    std::shared_ptr<Vosk2Protocol> delegate_;
    // Bumped by every change of delegate; calls in progress by the
    // generation of the delegate they hold.
    uint64_t generation_ = 0;
    mutable std::map<uint64_t, int> callsInProgress_;
    std::shared_ptr<VoskLink::AccessoryManager> accessoryManager_;
};

} // namespace VoskBridge
