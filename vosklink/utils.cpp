/*
 * Process-wide state for the accessory link lives here: a replaceable settings object, a raw
 * engine pointer, and a registry of accessories and USB devices guarded by one mutex. The registry
 * accessors copy maps out under the lock. The lookup helpers (matches, getRemotes, remove, match,
 * getIdFrom) therefore walk snapshots and call the locked accessors again for each change, never
 * holding the lock across a loop. setEnv maps setting switches onto Globals fields, and the
 * diagnostic prints read the debug flag of whatever state() currently returns.
 */
#include "utils.h"

#include "platform/Replaceable.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>

namespace VoskLink {

// Returns a copy taken under the lock, so callers can iterate it while other threads keep adding
// banks.
std::vector<CommandBankPtr> Globals::banks() const
{
    std::lock_guard<std::mutex> lock(banksMutex_);
    return cmdBank_;
}

CommandBankPtr Globals::bank(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(banksMutex_);
    // The search runs under the lock, so a concurrent addBank cannot reallocate the vector while
    // it is being scanned.
    return findBank(cmdBank_, name);
}

void Globals::setBanks(std::vector<CommandBankPtr> banks)
{
    std::lock_guard<std::mutex> lock(banksMutex_);
    cmdBank_ = std::move(banks);
}

void Globals::addBank(const CommandBankPtr& bank)
{
    std::lock_guard<std::mutex> lock(banksMutex_);
    cmdBank_.push_back(bank);
}

std::shared_ptr<Globals> Globals::sharedInstance()
{
    // The holder is heap-allocated and never deleted, so the instance outlives static destruction.
    // It is a different object from the one state() starts with, because stateSlot's factory
    // builds its own Globals.
    static const auto* instance = new std::shared_ptr<Globals>(std::make_shared<Globals>());
    return *instance;
}

namespace {

Sys::Replaceable<Globals>& stateSlot()
{
    // Process-wide state lives for the process: queued work may still read
    // it while static destructors run at exit.
    static auto* slot = new Sys::Replaceable<Globals>([] { return std::make_shared<Globals>(); });
    return *slot;
}

// Holds no ownership: setEngine neither deletes the previous engine nor keeps the new one alive.
std::atomic<AccessoryEngine*> gEngine{nullptr};

// All three containers share one mutex, so addNewAccessory can check accessories and usbIds
// together in a single critical section. enumerating is atomic and is read and written without the
// mutex.
struct Registry {
    std::mutex mutex;
    AccessoryList accessories;
    std::map<uint8_t, HidDeviceRef> usbDevices;
    std::set<uint8_t> usbIds;
    std::atomic<uint8_t> enumerating{0};
};

Registry& registry()
{
    // Never freed, for the same reason as stateSlot.
    static auto* r = new Registry;
    return *r;
}

} // namespace

GlobalsPtr state()
{
    return stateSlot().get();
}

void setState(GlobalsPtr s)
{
    stateSlot().set(std::move(s));
}

void setEnv(Globals& g, Settings setting, bool on, const std::string& /*str*/)
{
    switch (setting) {
    case Settings::AutoImageUpdate:
        g.autoImageUpdate = on;
        break;
    case Settings::Msg:
        g.debug = on;
        break;
    case Settings::LowBusSpeed:
        // On halves the chunk size to 64; off restores the default of 128.
        g.chunkSize = on ? 64 : 128;
        break;
    case Settings::QueueSetCurrent:
        g.queueSetCurrent = on;
        break;
    // These settings are accepted but change nothing here.
    case Settings::Env:
    case Settings::Warn:
    case Settings::Error:
        break;
    }
}

bool diagOn()
{
    return state()->debug;
}

void diagPrint(const std::string& line)
{
    if (!diagOn())
        return;
    Sys::consoleWrite(line + "\n");
}

void dbgPrint(const std::vector<DbgItem>& items, const std::string& separator,
              const std::string& terminator)
{
    // At least two items are needed and the first must be dbgType::Show: {Show, "hi"} prints "hi"
    // plus the terminator, while a lone item, or a string in first place, prints nothing.
    if (items.size() < 2 || !std::holds_alternative<dbgType>(items[0])
        || std::get<dbgType>(items[0]) != dbgType::Show)
        return;
    if (!state()->debug)
        return;
    // If the second item is a dbgType rather than a string, only the terminator is printed. Items
    // after the second are ignored.
    const auto* text = std::get_if<std::string>(&items[1]);
    // A lone item is printed alone; the separator would only stand between
    // items, so it is not written.
    (void)separator;
    Sys::consoleWrite((text ? *text : std::string()) + terminator);
}

std::string describe(const Bytes& bytes)
{
    // Written for every report on the wire: no formatted output here.
    static const char digits[] = "0123456789ABCDEF";
    if (bytes.empty())
        return {};
    // Each byte takes two hex digits and a separating space, with no trailing space: {0x1A, 0xFF}
    // gives "1A FF", length 2*3-1 = 5. The empty check above keeps size*3-1 from wrapping.
    std::string out(bytes.size() * 3 - 1, ' ');
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[i * 3] = digits[bytes[i] >> 4];
        out[i * 3 + 1] = digits[bytes[i] & 0x0F];
    }
    return out;
}

AccessoryEngine* engine()
{
    return gEngine.load();
}

void setEngine(AccessoryEngine* e)
{
    gEngine.store(e);
}

AccessoryList accessoryList()
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.accessories;
}

InternalAccessoryPtr findAccessory(uint8_t id)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.accessories.find(id);
    return it == r.accessories.end() ? nullptr : it->second;
}

void addAccessory(uint8_t id, InternalAccessoryPtr entry)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.accessories[id] = std::move(entry);
}

bool eraseAccessory(uint8_t id)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.accessories.erase(id) > 0;
}

void clearAccessories()
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.accessories.clear();
}

std::map<uint8_t, HidDeviceRef> usbDeviceIds()
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.usbDevices;
}

void setUsbDevice(uint8_t id, HidDeviceRef device)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.usbDevices[id] = std::move(device);
}

void eraseUsbDevice(uint8_t id)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.usbDevices.erase(id);
}

std::set<uint8_t> usbDevIdSet()
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.usbIds;
}

void insertUsbDevId(uint8_t id)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.usbIds.insert(id);
}

void eraseUsbDevId(uint8_t id)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.usbIds.erase(id);
}

void clearUsbDevices()
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.usbDevices.clear();
    r.usbIds.clear();
}

uint8_t addNewAccessory(const std::function<InternalAccessoryPtr(uint8_t id)>& make)
{
    // One generator per thread, seeded once, so drawing needs no lock of its own.
    static thread_local std::mt19937 random{std::random_device{}()};
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<uint8_t> free;
    // Ids 0, 254 and 255 are never handed out; 0 doubles as the "no id free" result.
    for (unsigned id = 1; id <= 253; ++id)
        if (r.accessories.count(static_cast<uint8_t>(id)) == 0 && r.usbIds.count(static_cast<uint8_t>(id)) == 0)
            free.push_back(static_cast<uint8_t>(id));
    if (free.empty())
        return 0;
    std::uniform_int_distribution<size_t> pick(0, free.size() - 1);
    const uint8_t id = free[pick(random)];
    // make runs with the registry mutex held. It must not call any registry accessor, since
    // std::mutex is not recursive.
    r.accessories[id] = make(id);
    r.usbIds.insert(id);
    return id;
}

uint8_t enumeratingAccId()
{
    return registry().enumerating.load();
}

void setEnumeratingAccId(uint8_t id)
{
    registry().enumerating.store(id);
}

uint8_t matches(const HidAccessory& accessory)
{
    // The first entry in id order whose record equals the accessory on all six strings wins.
    // Entries without a record are skipped.
    for (const auto& [id, entry] : accessoryList()) {
        const auto& rec = entry->accessory;
        if (!rec)
            continue;
        if (rec->name == accessory.name && rec->serialNumber == accessory.serialNumber
            && rec->modelNumber == accessory.modelNumber
            && rec->manufacturer == accessory.manufacturer
            && rec->firmwareRev == accessory.firmwareRev
            && rec->hardwareRev == accessory.hardwareRev)
            return id;
    }
    return 0;
}

uint8_t getUsbId(const HidDeviceRef& device)
{
    for (const auto& [id, dev] : usbDeviceIds())
        if (dev == device)
            return id;
    return 0;
}

std::vector<uint8_t> getRemotes(uint8_t accId)
{
    std::vector<uint8_t> out;
    for (const auto& [id, entry] : accessoryList()) {
        (void)id;
        // Only tunnel entries whose primaryLink is accId and that have a remote count. The id
        // returned is the remote accessory's own accessoryId, not this map key.
        if (entry->tunnelHeader && entry->primaryLink == accId && entry->remoteAccessory)
            out.push_back(entry->remoteAccessory->accessoryId);
    }
    return out;
}

void removeRemotes(uint8_t accId)
{
    // Each erase locks separately, so other threads can observe some remotes already gone.
    for (uint8_t id : getRemotes(accId))
        eraseAccessory(id);
}

namespace {

// Two absent devices count as the same; an absent one never equals a
// present one.
bool sameDevice(const std::shared_ptr<HidAccessory>& a, const std::shared_ptr<HidAccessory>& b)
{
    const HidDeviceRef da = a ? a->device : nullptr;
    const HidDeviceRef db = b ? b->device : nullptr;
    return da == db;
}

} // namespace

uint8_t remove(const std::shared_ptr<HidAccessory>& accessory, uint8_t accId)
{
    uint8_t id = accId;
    // With accId 0 the entry is found by device: the first USB-transport entry in id order whose
    // hidAccessory has the same device reference.
    if (id == 0) {
        if (!accessory)
            return 0;
        for (const auto& [key, entry] : accessoryList()) {
            if (entry->transport == Transport::Usb && entry->hidAccessory
                && sameDevice(entry->hidAccessory, accessory)) {
                id = key;
                break;
            }
        }
        if (id == 0)
            return 0;
    }
    removeRemotes(id);
    eraseAccessory(id);
    // The active accessory is cleared only once no entries at all remain.
    if (accessoryList().empty())
        state()->activeAccessory = 0;
    return id;
}

AccessoryList match(const Bytes& moduleChain)
{
    AccessoryList out;
    for (const auto& [id, entry] : accessoryList())
        if (entry->moduleIdChain == moduleChain)
            out.emplace(id, entry);
    return out;
}

AccessoryList getIdFrom(const std::shared_ptr<HidAccessory>& accessory)
{
    AccessoryList out;
    for (const auto& [id, entry] : accessoryList())
        if (sameDevice(entry->hidAccessory, accessory))
            out.emplace(id, entry);
    return out;
}

} // namespace VoskLink
