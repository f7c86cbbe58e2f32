/*
 * Holds the name tables and raw-value conversions for the internal enums. kCommandNames is the
 * single list behind allCommands, commandsFromRaw and toString(Commands), and since Commands raw
 * values have gaps, those lookups scan it linearly. adminEvent and cmdResponse run from 0 without
 * gaps, so their raw conversions are range checks followed by casts. The adminEvent and
 * FrmWrkStatusEvent names are read by position through detail::nameAt.
 */
#include "InternalDefinitions.h"

#include <utility>

namespace VoskLink {

namespace {

// Pairs a case with its spelling; a case added to Commands but left out of this table is missing
// from allCommands, is rejected by commandsFromRaw, and prints as "?".
struct CommandName {
    Commands c;
    const char* name;
};

// Declaration order, with the case names as written.
const CommandName kCommandNames[] = {
    {Commands::None, "None"},
    {Commands::Loopback, "Loopback"},
    {Commands::HardwareVersion, "HardwareVersion"},
    {Commands::BootloaderVersion, "BootloaderVersion"},
    {Commands::SerialNumber, "SerialNumber"},
    {Commands::ModelName, "ModelName"},
    {Commands::FlashStatus, "FlashStatus"},
    {Commands::FlashDI, "FlashDI"},
    {Commands::FlashDO, "FlashDO"},
    {Commands::AccHWVErsion, "AccHWVErsion"},
    {Commands::AccFWVersion, "AccFWVersion"},
    {Commands::AccManufacturer, "AccManufacturer"},
    {Commands::AccProductName, "AccProductName"},
    {Commands::AccModelName, "AccModelName"},
    {Commands::AccSerialNumber, "AccSerialNumber"},
    {Commands::AccEAProtocolName, "AccEAProtocolName"},
    {Commands::AccAppBundleId, "AccAppBundleId"},
    {Commands::AccRequestAppLaunch, "AccRequestAppLaunch"},
    {Commands::CommitConfigParams, "CommitConfigParams"},
    {Commands::ImageType, "ImageType"},
    {Commands::AppAuthStatus, "AppAuthStatus"},
    {Commands::AppAuthChallenge, "AppAuthChallenge"},
    {Commands::AppAuthResponse, "AppAuthResponse"},
    {Commands::JumpToBootloader, "JumpToBootloader"},
    {Commands::ImageInfo, "ImageInfo"},
    {Commands::JumpToApp, "JumpToApp"},
    {Commands::DiagDVMChannel, "DiagDVMChannel"},
    {Commands::DiagDVMRead, "DiagDVMRead"},
    {Commands::DiagGPIOSelect, "DiagGPIOSelect"},
    {Commands::DiagGPIOPinCfg, "DiagGPIOPinCfg"},
    {Commands::DiagGPIOValue, "DiagGPIOValue"},
    {Commands::DiagEnableClockOutput, "DiagEnableClockOutput"},
    {Commands::DiagI2CClockRate, "DiagI2CClockRate"},
    {Commands::DiagI2CSetSlaveAddress, "DiagI2CSetSlaveAddress"},
    {Commands::DiagI2CRead, "DiagI2CRead"},
    {Commands::DiagI2CWrite, "DiagI2CWrite"},
    {Commands::DiagMBXCVRForce, "DiagMBXCVRForce"},
    {Commands::DiagVDDAuxAdj, "DiagVDDAuxAdj"},
    {Commands::DiagJtagOverride, "DiagJtagOverride"},
    {Commands::DiagMBCMState, "DiagMBCMState"},
    {Commands::DiagHWConfig, "DiagHWConfig"},
    {Commands::DiagHPVolume, "DiagHPVolume"},
    {Commands::FlashAccessStatus, "FlashAccessStatus"},
    {Commands::FlashAccessChallenge, "FlashAccessChallenge"},
    {Commands::FlashAccessResponse, "FlashAccessResponse"},
    {Commands::FlashRead, "FlashRead"},
    {Commands::FlashErase, "FlashErase"},
    {Commands::FlashWrite, "FlashWrite"},
    {Commands::FlashVerify, "FlashVerify"},
    {Commands::FlashCommit, "FlashCommit"},
    {Commands::FlashLock, "FlashLock"},
    {Commands::FlashControl, "FlashControl"},
    {Commands::BootControl, "BootControl"},
    {Commands::Reset, "Reset"},
    {Commands::AncAwarenessPreset, "AncAwarenessPreset"},
    {Commands::AppFWVersion, "AppFWVersion"},
    {Commands::Run2App, "Run2App"},
    {Commands::Jump, "Jump"},
    {Commands::UpdateImage, "UpdateImage"},
};

} // namespace

// Built once from kCommandNames on first call and returned by reference, so every caller iterates
// the same vector in declaration order.
const std::vector<Commands>& allCommands()
{
    static const std::vector<Commands> all = [] {
        std::vector<Commands> v;
        for (const auto& e : kCommandNames)
            v.push_back(e.c);
        return v;
    }();
    return all;
}

// Returns the declared raw value, so None gives -2.
int rawValue(Commands c)
{
    return static_cast<int>(c);
}

// Accepts only values that name a case: -2 gives None and 7 gives FlashDO, while 8, in the gap
// before 17, gives nullopt.
std::optional<Commands> commandsFromRaw(int64_t raw)
{
    for (const auto& e : kCommandNames)
        if (static_cast<int64_t>(e.c) == raw)
            return e.c;
    return std::nullopt;
}

// Returns the table's spelling, "AccHWVErsion" included as written; a value cast from a raw number
// with no case, such as 8, gives "?".
const char* toString(Commands c)
{
    for (const auto& e : kCommandNames)
        if (e.c == c)
            return e.name;
    return "?";
}

uint32_t rawValue(adminEvent e)
{
    return static_cast<uint32_t>(e);
}

std::optional<adminEvent> adminEventFromRaw(uint64_t raw)
{
    // Raw values 0 through 16 are cases and 17 or more gives nullopt; the unsigned parameter rules
    // out negatives.
    if (raw > static_cast<uint64_t>(adminEvent::PendingEnumeration))
        return std::nullopt;
    return static_cast<adminEvent>(raw);
}

const char* toString(adminEvent e)
{
    // Positions must follow the enum's order: 17 names for 17 cases, so index 16 reads
    // "PendingEnumeration".
    static const char* const names[] = {
        "AccessoryDisconnected", "AccessoryReconnected", "AccessoryInitializing",
        "AccessoryReady", "AccessoryNotReady", "AccessoryConnected", "AccessoryModified",
        "ExecutionPaused", "TaskBufferReady", "TaskBufferBusy", "TimeOut", "Resetting",
        "ResetDone", "ResetFailed", "PlaceHolder", "QueuesEmpty", "PendingEnumeration"};
    return detail::nameAt(names, static_cast<int>(e));
}

int rawValue(cmdResponse r)
{
    return static_cast<int>(r);
}

std::optional<cmdResponse> cmdResponseFromRaw(int64_t raw)
{
    // Accepts 0 (Successful) through 8 (Retry); negatives and 9 upward give nullopt.
    if (raw < 0 || raw > static_cast<int64_t>(cmdResponse::Retry))
        return std::nullopt;
    return static_cast<cmdResponse>(raw);
}

const char* toString(FrmWrkStatusEvent e)
{
    // Same positional rule as the adminEvent table: 17 names, from EraseProgress at 0 to
    // EndIncoming at 16.
    static const char* const names[] = {
        "EraseProgress", "Progress", "PrepImageUpdate", "PrepImageUpdateFailed",
        "ImageUpdateComplete", "ImageUpdateError", "ImageCommit", "CommitConfig", "CyclePlugin",
        "Message", "Debug", "ImageUpdatePreparing", "ImageUpdateInterrupted",
        "IncompleteImageUpdate", "AbortActiveFWOverwrite", "InvalidImage", "EndIncoming"};
    return detail::nameAt(names, static_cast<int>(e));
}

} // namespace VoskLink
