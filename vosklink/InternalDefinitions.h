/*
 * Declares the enums and records the engine uses internally: sparse device opcodes, life-cycle
 * events, reply statuses, framework status events, sequence and operation identifiers, and the
 * records for accessories, images, image maps and command watchdogs. The conversion functions
 * declared beside Commands, adminEvent, cmdResponse and FrmWrkStatusEvent work from name tables,
 * and detail::nameAt turns an out-of-range position into "?". ImageMetadata::header copies every
 * field except the image bytes, and InternalAccessory gathers a connection's transport, headers,
 * module chain and per-transport accessory handles.
 */
#pragma once

// Records and enums used only inside VoskLink.

#include "Definitions.h"
#include "platform/TimerService.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace VoskLink {

namespace detail {
// Case name by position for the name tables of the enums.
template <size_t N>
const char* nameAt(const char* const (&names)[N], int index)
{
    // N is deduced from the array, so a 17-name table accepts 0..16, while -1 or 17 gives "?"
    // instead of reading past either end.
    if (index < 0 || static_cast<size_t>(index) >= N)
        return "?";
    return names[index];
}
} // namespace detail

// Device command opcodes. Raw values are not consecutive.
enum class Commands : int {
    // The only negative value; Vosk2BtldrCommands skips it, along with every case above Reset.
    None = -2,
    Loopback = 0,
    HardwareVersion = 1,
    BootloaderVersion = 2,
    SerialNumber = 3,
    ModelName = 4,
    FlashStatus = 5,
    FlashDI = 6,
    FlashDO = 7,
    // Spelled as declared; toString returns this spelling, and Vosk2BtldrCommands replaces it with
    // "AccHWVersion".
    AccHWVErsion = 17,
    AccFWVersion = 18,
    AccManufacturer = 19,
    AccProductName = 20,
    AccModelName = 21,
    AccSerialNumber = 22,
    AccEAProtocolName = 23,
    AccAppBundleId = 24,
    AccRequestAppLaunch = 25,
    CommitConfigParams = 31,
    ImageType = 32,
    AppAuthStatus = 34,
    AppAuthChallenge = 35,
    AppAuthResponse = 36,
    JumpToBootloader = 37,
    ImageInfo = 41,
    JumpToApp = 42,
    DiagDVMChannel = 49,
    DiagDVMRead = 50,
    DiagGPIOSelect = 51,
    DiagGPIOPinCfg = 52,
    DiagGPIOValue = 53,
    DiagEnableClockOutput = 54,
    DiagI2CClockRate = 55,
    DiagI2CSetSlaveAddress = 56,
    DiagI2CRead = 57,
    DiagI2CWrite = 58,
    DiagMBXCVRForce = 59,
    DiagVDDAuxAdj = 60,
    DiagJtagOverride = 61,
    DiagMBCMState = 62,
    DiagHWConfig = 63,
    DiagHPVolume = 78,
    FlashAccessStatus = 114,
    FlashAccessChallenge = 115,
    FlashAccessResponse = 116,
    FlashRead = 117,
    FlashErase = 118,
    FlashWrite = 119,
    FlashVerify = 120,
    FlashCommit = 121,
    FlashLock = 122,
    FlashControl = 125,
    BootControl = 126,
    // Upper bound of the opcode dictionary: Vosk2BtldrCommands keeps only raw values 0 through
    // 127.
    Reset = 127,
    AncAwarenessPreset = 134,
    AppFWVersion = 135,
    Run2App = 153,
    Jump = 154,
    UpdateImage = 155,
};

// All 59 cases in declaration order.
const std::vector<Commands>& allCommands();
// The declared raw value, from -2 through 155.
int rawValue(Commands c);
// A table lookup rather than a cast, because numbers between cases, such as 8 through 16, are not
// cases.
std::optional<Commands> commandsFromRaw(int64_t raw);
const char* toString(Commands c);

// The engine's accessory life-cycle events; raw value = position.
enum class adminEvent : uint32_t {
    AccessoryDisconnected,
    AccessoryReconnected,
    AccessoryInitializing,
    AccessoryReady,
    AccessoryNotReady,
    AccessoryConnected,
    AccessoryModified,
    ExecutionPaused,
    TaskBufferReady,
    TaskBufferBusy,
    TimeOut,
    Resetting,
    ResetDone,
    ResetFailed,
    PlaceHolder,
    QueuesEmpty,
    PendingEnumeration,
};
// Position in the declaration, 0 through 16.
uint32_t rawValue(adminEvent e);
std::optional<adminEvent> adminEventFromRaw(uint64_t raw);
const char* toString(adminEvent e);

// Status byte of an accessory reply (packet byte 7); raw value = position.
enum class cmdResponse : int {
    Successful,
    Failed,
    Pending,
    NotFound,
    NotSupported,
    ExceedingLimits,
    NotReady,
    CommFailure,
    Retry,
};
int rawValue(cmdResponse r);
// A range check of 0..8 is enough, since positions run without gaps.
std::optional<cmdResponse> cmdResponseFromRaw(int64_t raw);

// Framework status events; toString gives the name by position, and values past EndIncoming give
// "?".
enum class FrmWrkStatusEvent : int {
    EraseProgress,
    Progress,
    PrepImageUpdate,
    PrepImageUpdateFailed,
    ImageUpdateComplete,
    ImageUpdateError,
    ImageCommit,
    CommitConfig,
    CyclePlugin,
    Message,
    Debug,
    ImageUpdatePreparing,
    ImageUpdateInterrupted,
    IncompleteImageUpdate,
    AbortActiveFWOverwrite,
    InvalidImage,
    EndIncoming,
};
const char* toString(FrmWrkStatusEvent e);

enum class Sequences : int {
    AccessoryStrings,
    UpdateImage,
    UpdateImageApp,
    UpdatePersistImage,
    UpdateImageAndRunApp,
    UpdateImageBtlMode,
    UpdateImageAppMode,
    ReadImage,
    JumpToBootloader,
    RunToAppMode,
    CustomSequence,
    tester,
    Btl0Tester,
    ResetAccessory,
    GetVersionsBtl,
    GetType1Versions,
    GetVersionsApp,
    PXLDJump2Bootloader,
    RunToAppSafe,
    StartFirmware,
    SwitchFirmware,
    BundleVersion,
    ReuseImage,
};

enum class Operations : int {
    AccessoryStrings,
    GetFWInfo,
    ReadFWInfo,
    ReadFWSet,
    ReadImageSet,
    SetImageSet,
    ImageType,
    ImageUpdatePrecondition,
    ImageReadPrecondition,
    ImageSwitchPrecondition,
    AuthenticateAppMode,
    AuthenticateBtlMode,
    EraseImage,
    WriteImage,
    ReadImage,
    WriteImageAndComplete,
    ValidateImage,
    FinalizeUpdate,
    FinalizeDummyUpdate,
    InvalidateFlash,
    SetRunAppOnStart,
    Jump2Bootloader,
    CustomOperation,
    tester,
    Btl0tester,
    Run2AppMode,
    AuthImageType,
    ParamsImageInfoBtl,
    FwImageInfoBtl,
    DataImageInfoBtl,
    Type1ParamsImageInfo,
    Type1DataImageInfo,
    Type1FwImageInfo,
    ParamsImageInfoApp,
    FwImageInfoApp,
    DataImageInfoApp,
    CheckAccReadiness,
    ResetAccessory,
    Run2AppValidy,
    ImageTypeForRun2App,
    BundleVersion,
    ReuseParametersImage,
    ReuseFirmwareImage,
    ReuseDataImage,
    ReUseImage,
    CheckExecMode,
    TunnelStatus,
};

enum class OperatingState : int { NotInitialized, Initializing, Initialized, Down, Ready, Paused };
enum class ExecMode : int { Undefined, App, Btl };
enum class Dest : int { App, Framework };
enum class AccessoryTech : int { SingleFirmware, DualFirmware };
enum class BtldrType : int { Vosk2, PXLD };
enum class DockType : int { Vosk2, Bt, Ble, All };
enum class dbgType : int { Show, Warning, Verbose, Error, Msg };

// The platform's HID device. Opaque here; the USB controller defines it.
// Two handles name the same device exactly when they point to one object.
struct HidDevice;
using HidDeviceRef = std::shared_ptr<HidDevice>;

struct AccessoryStrings {
    std::string name;
    std::string manufacturer;
    std::string modelNumber;
    std::string firmwareRev;
    std::string hardwareRev;
    std::string serialNumber;
    std::string accProtocol;
    std::string bundleId;
};

struct HidAccessory {
    uint8_t accStringsModuleId = 0x41;
    bool isConnected = false;
    std::string name;
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    HidDeviceRef device;
    std::string bundleId;
    std::string protocolString;
    std::string serialNumber;
    std::string manufacturer;
    std::string modelNumber;
    // Version strings start as "0.0.0" rather than empty, so a record that is never filled still
    // holds a three-part version.
    std::string firmwareRev = "0.0.0";
    std::string hardwareRev = "0.0.0";
    // nullopt means no AccessoryStrings set is held.
    std::optional<AccessoryStrings> accessoryIdStrings;
};

// One firmware image and its placement; version, counters and flags travel with it, and header()
// gives the same record without the bytes.
struct ImageMetadata {
    uint8_t imageSet = 0;
    uint32_t address = 0;
    ImageType imageType = ImageType::None;
    uint32_t version = 0;
    // The full image, and the only field that header() leaves empty.
    Bytes image;
    uint32_t leastCount = 0;
    uint32_t currCount = 0;
    bool read = false;
    uint32_t size = 0;
    // Its sequence is loaded (engine bookkeeping, not part of the image).
    bool sequenced = false;

    // Every field but the bytes: an image is a megabyte, and what reads
    // only its place and kind must not copy it. A new field goes here too.
    ImageMetadata header() const
    {
        // Default-constructed, so h.image starts empty and stays empty; every other field is
        // copied below by name.
        ImageMetadata h;
        h.imageSet = imageSet;
        h.address = address;
        h.imageType = imageType;
        h.version = version;
        h.leastCount = leastCount;
        h.currCount = currCount;
        h.read = read;
        h.size = size;
        // Engine bookkeeping is copied too, so a header keeps its source's sequenced flag.
        h.sequenced = sequenced;
        return h;
    }
};

// The public ImageMaps values grouped by kind.
struct ImageMap {
    // Addresses, sizes and versions held per kind, each defaulting to 0.
    uint32_t paramsAddress = 0;
    uint32_t firmwareAddress = 0;
    uint32_t dataAddress = 0;
    uint32_t paramsSize = 0;
    uint32_t firmwareSize = 0;
    uint32_t dataSize = 0;
    uint32_t paramsVersion = 0;
    uint32_t firmwareVersion = 0;
    uint32_t dataVersion = 0;
};

struct AccessoryState {
    ExecMode mode = ExecMode::Undefined;
    bool authenticated = false;
};

struct BleAccessory {
    std::string address;
};

struct BluetoothAccessory {
    std::string address;
};

// One command watchdog of the session; `watcher` is a timer of the
// platform timer service (0 when none is armed).
struct timer {
    Sys::TimerId watcher = 0;
    int retries = 0;
    // A default limit of 3 tries per command watchdog, with retries counting up from 0.
    int maxTries = 3;
    int currentCmd = 0;
    bool resetting = false;
};

class State {};

// Per-connection record: transport, readiness, headers and module chain, timestamps, mode, and one
// handle per accessory kind, each null unless set.
struct InternalAccessory {
    using TimePoint = std::chrono::system_clock::time_point;

    Transport transport = Transport::Unknown;
    // Starts as AccessoryNotReady, an adminEvent case reused here as a readiness state.
    adminEvent ready = adminEvent::AccessoryNotReady;
    // Both headers are optional: nullopt means no header is held, which differs from holding an
    // empty Bytes.
    std::optional<Bytes> tunnelHeader;
    std::optional<Bytes> originalHeader;
    Bytes moduleIdChain;
    int numHops = 0;
    uint8_t primaryLink = 0;
    // Defaults to 0x40, the same default moduleId that a CommandFormat carries.
    uint8_t appModuleId = 0x40;
    // Unset until a time is recorded; the optional keeps "never" apart from any real time point.
    std::optional<TimePoint> connectTime;
    std::optional<TimePoint> disconnectTime;
    PacketFormat packetFormat = PacketFormat::Default;
    ExecMode execMode = ExecMode::Undefined;
    bool jumping = false;
    // Shared handles, null unless an accessory record of that kind is set.
    std::shared_ptr<AccessoryInfo> accessory;
    std::shared_ptr<RemoteAccessory> remoteAccessory;
    std::shared_ptr<HidAccessory> hidAccessory;
    std::shared_ptr<BleAccessory> bleAccessory;
    std::shared_ptr<BluetoothAccessory> blu2thAccessory;
};

} // namespace VoskLink
