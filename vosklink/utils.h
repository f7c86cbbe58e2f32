#pragma once

// Settings, the registry of known accessories, and the diagnostic print.

#include "GenericCommands.h"
#include "InternalDefinitions.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace VoskLink {

class AccessoryEngine;

// In-memory settings and run-time bookkeeping. Nothing is stored on disk.
// The fields read on every thread (debug, the sequence number) are atomic;
// the rest are plain values that callers serialise.
class Globals {
public:
    static std::shared_ptr<Globals> sharedInstance();

    std::string version = "0.0";
    OperatingState status = OperatingState::NotInitialized;
    AccessoryTech accessoryTech = AccessoryTech::SingleFirmware;
    bool autoImageUpdate = false;
    BtldrType btldrType = BtldrType::Vosk2;
    std::string activeBtldr = "Vosk2BtLdr";
    std::atomic<bool> debug{false};
    bool verbose = false;
    DockType dockType = DockType::All;
    uint32_t chunkSize = 128;
    uint8_t FwRunSet = 0;
    uint32_t currentFirmware = 0;
    uint32_t nextRunFirmware = 0;
    uint32_t reuseImage = 0;
    ImageType reuseSection = ImageType::None;
    bool fwSet0Valid = false;
    bool fwSet1Valid = false;
    bool forceApp = false;
    bool customFW = false;
    uint8_t moduleId = 0x43;
    std::vector<std::string> validProtocols;
    std::atomic<uint8_t> activeAccessory{0}; // set by the client, read on the reply thread
    uint8_t saveAccId = 0;
    float tunnelDelay = 0.0f;
    bool tunnelEnabled = true;
    std::atomic<uint32_t> sequenceNumber{10};
    std::string tag;
    std::string busProtocol = "Vosk";
    std::string overrideProtocol;
    uint32_t vendorId = 0x170D;
    uint32_t deviceId = 0;
    std::string protocolString;
    uint8_t tunnelRequestPID = 0x91;
    uint8_t tunnelResponsePID = 0x92;
    bool pendingEnumeration = false;
    uint8_t pendingCurrentAccessory = 0;
    bool queueSetCurrent = false;
    uint32_t usbEnumerationWaitTime = 0;
    std::map<uint32_t, std::vector<uint32_t>> usbIds2Connect;

    // Hands out the next packet sequence number; wraps after 0xFFFFFFFF.
    uint32_t takeSequenceNumber() { return sequenceNumber.fetch_add(1); }

    // The command banks. The client's thread adds banks while the reply and
    // device-watch threads look them up, so they are only reached through these.
    std::vector<CommandBankPtr> banks() const;
    CommandBankPtr bank(const std::string& name) const;
    void setBanks(std::vector<CommandBankPtr> banks);
    void addBank(const CommandBankPtr& bank);

private:
    mutable std::mutex banksMutex_;
    std::vector<CommandBankPtr> cmdBank_;
};
using GlobalsPtr = std::shared_ptr<Globals>;

// The settings object that gates diagnostic prints and that direct values
// are written through; the manager installs its own at start.
GlobalsPtr state();
void setState(GlobalsPtr s);

// The switches of AccessoryManager::setEnv. `str` is not used.
void setEnv(Globals& g, Settings setting, bool on, const std::string& str = {});

// Diagnostic line to the console, only while state()->debug is on.
void diagPrint(const std::string& line);
// Whether diagnostic lines are printed: callers skip building costly ones.
bool diagOn();
// Prints the second item when the first is dbgType::Show (and debug is on).
using DbgItem = std::variant<dbgType, std::string>;
void dbgPrint(const std::vector<DbgItem>& items, const std::string& separator = " ",
              const std::string& terminator = "\n");

// Hex dump of packet bytes for log lines.
std::string describe(const Bytes& bytes);

// The process-wide engine reference; the command tables define nothing
// while it is unset.
AccessoryEngine* engine();
void setEngine(AccessoryEngine* e);

// --- Accessory registry ---------------------------------------------------
// Entries are shared objects; the map itself is guarded so that lookups on
// the reply thread never see it half-changed.

using InternalAccessoryPtr = std::shared_ptr<InternalAccessory>;
using AccessoryList = std::map<uint8_t, InternalAccessoryPtr>;

AccessoryList accessoryList(); // snapshot, in id order
InternalAccessoryPtr findAccessory(uint8_t id);
void addAccessory(uint8_t id, InternalAccessoryPtr entry);
bool eraseAccessory(uint8_t id);
void clearAccessories();

// USB HID devices by id, and the ids in use.
std::map<uint8_t, HidDeviceRef> usbDeviceIds();
void setUsbDevice(uint8_t id, HidDeviceRef device);
void eraseUsbDevice(uint8_t id);
std::set<uint8_t> usbDevIdSet();
void insertUsbDevId(uint8_t id);
void eraseUsbDevId(uint8_t id);
void clearUsbDevices(); // devices and ids

// Registers a new accessory under an id drawn at random among 1..253 that
// neither the registry nor the USB id set holds; the id is recorded in the
// set. `make` builds the entry for the id. Returns 0, registering nothing,
// when no id is free.
uint8_t addNewAccessory(const std::function<InternalAccessoryPtr(uint8_t id)>& make);

uint8_t enumeratingAccId();
void setEnumeratingAccId(uint8_t id);

// Id of the entry whose record has the accessory's identification strings;
// 0 when none.
uint8_t matches(const HidAccessory& accessory);
uint8_t getUsbId(const HidDeviceRef& device);
std::vector<uint8_t> getRemotes(uint8_t accId);
void removeRemotes(uint8_t accId);
// Removes accId (or, with accId 0, the USB entry of that accessory's
// device) and its remotes; returns the removed id, 0 when none.
uint8_t remove(const std::shared_ptr<HidAccessory>& accessory, uint8_t accId);
AccessoryList match(const Bytes& moduleChain);
AccessoryList getIdFrom(const std::shared_ptr<HidAccessory>& accessory);

} // namespace VoskLink
