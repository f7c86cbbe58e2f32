/*
 * Drives a Bluetooth LE link to one accessory, chosen by its advertised local name, through a
 * BleCentral built by a process-wide factory. initBle installs the central and registers this
 * object as its delegate. Power-on releases any scan that startDiscovery asked for; finding the
 * preferred name leads to connection, then service and characteristic discovery, which records the
 * channels by UUID. Info-channel values carry device info and the MTU, read-channel values are
 * posted as bleDataNotification, and flash blocks go out one per confirmed write. Per-controller
 * state sits behind mutex_, which is always released before a call into the central.
 */
#include "BLESessionController.h"

#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/Utf8.h"
#include "utils.h"

#include <algorithm>
#include <cctype>

namespace VoskLink {

namespace {

// Values of the first little-endian word of an info-channel value, which decide how
// processInfoResponse reads the rest.
constexpr uint32_t kInfoDevice = 0;
constexpr uint32_t kInfoMtu = 1;
// A flash block carries two header bytes; a smaller MTU carries no data.
constexpr uint32_t kMinMtu = 3;

// Function-local statics, so the mutex and the factory slot are built on first use, whatever the
// order of static initialisation.
std::mutex& factoryMutex()
{
    static std::mutex m;
    return m;
}

BleCentralFactory& factorySlot()
{
    static BleCentralFactory factory;
    return factory;
}

// The flash writer's progress is shared by every transport object.
struct FlashWriterState {
    std::mutex mutex;
    // nextOffset is the first image byte not yet sent; completed records that the closing 01 02
    // block went out, so it is sent only once per transfer.
    size_t nextOffset = 0;
    bool completed = false;
};
FlashWriterState& flashWriter()
{
    static FlashWriterState state;
    return state;
}

// Casting to unsigned char keeps std::toupper defined for bytes above 0x7F, whose char value may
// be negative.
std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Reads four bytes from `at`, lowest first, so 01 00 00 00 gives 1; callers must check that four
// bytes exist.
uint32_t le32(const Bytes& data, size_t at)
{
    return uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16
        | uint32_t{data[at + 3]} << 24;
}

} // namespace

// The new factory is used only by later initBle calls; a controller already initialised keeps its
// central.
void setBleCentralFactory(BleCentralFactory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    factorySlot() = std::move(factory);
}

// Reports Unsupported at once; since that is not PoweredOn, the controller never becomes inited
// and startDiscovery never scans.
void InertBleCentral::setDelegate(std::weak_ptr<BleCentralDelegate> delegate)
{
    Sys::sysLog("BLE: no Bluetooth LE central on this platform");
    if (auto d = delegate.lock())
        d->centralManagerDidUpdateState(Unsupported);
}

BleSessionController::BleSessionController() = default;
BleSessionController::~BleSessionController() = default;

void BleSessionController::initBle(const std::string& name)
{
    // The factory is copied out under the lock and called after it is released, so a factory that
    // itself calls setBleCentralFactory cannot deadlock. An empty factory, or one returning null,
    // yields the inert central.
    BleCentralFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = factorySlot();
    }
    std::shared_ptr<BleCentral> central = factory ? factory() : nullptr;
    if (!central)
        central = std::make_shared<InertBleCentral>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        preferredAccessory_ = name;
        centralMan_ = central;
    }
    diagPrint("🌎 ===== initialized BLE Manager =======: " + name);
    // Registered only after preferredAccessory_ and centralMan_ are stored, because the central
    // may call back at once, as the inert one does. The reference is weak, so the central does not
    // keep the controller alive.
    central->setDelegate(weak_from_this());
}

// Records the wish to scan; before power-on nothing is scanned, and centralManagerDidUpdateState
// starts the scan later. The result is always true.
bool BleSessionController::startDiscovery()
{
    std::shared_ptr<BleCentral> central;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        startScan_ = true;
        if (inited_)
            central = centralMan_;
    }
    if (central)
        central->scanForPeripherals({Vosk2Uuid});
    return true;
}

void BleSessionController::centralManagerDidUpdateState(int state)
{
    diagPrint("🌎 BLE: State Updated " + std::to_string(state));
    // Other states only log; inited_ is never cleared, so it stays true after one power-on.
    if (state != BleCentral::PoweredOn) {
        diagPrint("🌎 Bluetooth not available.");
        return;
    }
    bool scan;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inited_ = true;
        scan = startScan_;
    }
    if (scan)
        startDiscovery();
}

void BleSessionController::didDiscoverPeripheral(const BlePeripheralRef& peripheral,
                                                  const BleAdvertisement& advertisement, int rssi)
{
    (void)rssi;
    if (advertisement.serviceUuids && !advertisement.serviceUuids->empty())
        diagPrint(advertisement.serviceUuids->front());
    else
        diagPrint("No vosk2 Uuid!");
    // Peripherals without a local name are ignored, since they are indexed by it.
    if (!advertisement.localName || !peripheral)
        return;
    const std::string& name = *advertisement.localName;
    diagPrint("Found Device: " + name);
    std::shared_ptr<BleCentral> central;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every named peripheral is kept, a repeat of the same name replacing the earlier entry;
        // only the preferred name connects and stops the scan.
        discPeripheral_[name] = peripheral;
        if (name != preferredAccessory_)
            return;
        selectedPeripheral_ = peripheral;
        central = centralMan_;
    }
    if (central) {
        central->connect(peripheral);
        central->stopScan();
    }
}

void BleSessionController::didConnectPeripheral(const BlePeripheralRef& peripheral)
{
    diagPrint("Connected:" + (peripheral ? peripheral->identifier : std::string()));
    std::shared_ptr<BleCentral> central;
    BlePeripheralRef selected;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        central = centralMan_;
        selected = selectedPeripheral_;
    }
    // Services are discovered on the stored selected peripheral, not on the one passed in.
    if (central && selected)
        central->discoverServices(selected);
}

void BleSessionController::didFailToConnectPeripheral(const BlePeripheralRef& peripheral, const BleError& error)
{
    (void)error;
    diagPrint("Unable to Connect:" + (peripheral ? peripheral->identifier : std::string()));
}

void BleSessionController::didDiscoverServices(const BlePeripheralRef& peripheral, const BleError& error)
{
    if (error) {
        diagPrint("3 error: " + *error);
        return;
    }
    if (!peripheral)
        return;
    std::string list;
    for (const auto& s : peripheral->services)
        list += (list.empty() ? "" : ", ") + (s ? s->uuid : std::string());
    diagPrint("Found " + std::to_string(peripheral->services.size()) + " services! :" + list);
    // Only the last listed service has its characteristics discovered.
    if (peripheral->services.empty() || !peripheral->services.back())
        return;
    if (auto central = centralMan())
        central->discoverCharacteristics(peripheral, peripheral->services.back());
}

void BleSessionController::didDiscoverCharacteristics(const BlePeripheralRef& peripheral,
                                                      const BleServiceRef& service, const BleError& error)
{
    (void)error;
    if (!service)
        return;
    auto central = centralMan();
    for (const auto& characteristic : service->characteristics) {
        if (!characteristic)
            continue;
        diagPrint("Found Char: " + characteristic->uuid);
        // Only the characteristic's UUID is upper-cased before it is compared with the channel
        // constants.
        const std::string uuid = upper(characteristic->uuid);
        bool isInfo = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (uuid == accryInfo) {
                infoChannel_ = characteristic;
                isInfo = true;
            } else if (uuid == writePipe) {
                writeChannel_ = characteristic;
            } else if (uuid == readPipe) {
                readChannel_ = characteristic;
            } else if (uuid == notifyPipe) {
                notifyChannel_ = characteristic;
            } else if (uuid == flashPipe) {
                flashChannel_ = characteristic;
            }
        }
        if (!central)
            continue;
        // The info channel is read once right away; notifications are enabled on every
        // characteristic, matched or not.
        if (isInfo)
            central->readValue(peripheral, characteristic);
        central->setNotifyValue(peripheral, characteristic, true);
    }
}

void BleSessionController::didUpdateValue(const BlePeripheralRef& peripheral,
                                          const BleCharacteristicRef& characteristic, const BleError& error)
{
    (void)peripheral;
    if (error) {
        diagPrint("Failed… error: " + *error);
        return;
    }
    if (!characteristic || !characteristic->value)
        return;
    const Bytes value = *characteristic->value;
    BleCharacteristicRef info, read, notify;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        info = infoChannel_;
        read = readChannel_;
        notify = notifyChannel_;
    }
    // Routed by pointer identity against the stored channels; values on the write or flash
    // channel, or any other characteristic, are dropped.
    if (characteristic == info)
        processInfoResponse(value);
    else if (characteristic == read)
        handleResponse(value);
    else if (characteristic == notify)
        handleNotification(value);
}

void BleSessionController::didWriteValue(const BlePeripheralRef& peripheral,
                                         const BleCharacteristicRef& characteristic, const BleError& error)
{
    (void)peripheral;
    if (error) {
        diagPrint("2 error: " + *error);
        return;
    }
    diagPrint("Write Charc for: " + (characteristic ? characteristic->uuid : std::string()));
    // A confirmed write on the flash channel sends the next block, so blocks go out one at a time,
    // each after the previous write succeeded; a write error returns above and ends the chain.
    if (characteristic && characteristic == flashChannel())
        updateNextBlock(false);
}

void BleSessionController::didUpdateNotificationState(const BlePeripheralRef& peripheral,
                                                      const BleCharacteristicRef& characteristic,
                                                      const BleError& error)
{
    (void)peripheral;
    (void)characteristic;
    if (error)
        diagPrint("1 error: " + *error);
}

void BleSessionController::didDisconnectPeripheral(const BlePeripheralRef& peripheral, const BleError& error)
{
    (void)error;
    diagPrint("DisConnected:" + (peripheral ? peripheral->identifier : std::string()));
    // Only the notification is posted; stored channels and peripherals stay as they are.
    Sys::NotificationCenter::defaultCenter()->post(streamsDownNotification);
}

void BleSessionController::processInfoResponse(const Bytes& data)
{
    // Values shorter than the type word are ignored, as are unknown types. Example: 01 00 00 00 F4
    // 00 00 00 has type 1 and payload F4 00 00 00, which getMtu reads as 244.
    if (data.size() < 4)
        return;
    const uint32_t type = le32(data, 0);
    const Bytes payload(data.begin() + 4, data.end());
    if (type == kInfoDevice)
        handleDeviceInfo(payload);
    else if (type == kInfoMtu)
        getMtu(payload);
}

void BleSessionController::handleDeviceInfo(const Bytes& data)
{
    // A payload that is not valid UTF-8 is dropped without the reply below.
    if (!Sys::validUtf8(data.data(), data.size()))
        return;
    const std::string text(data.begin(), data.end());
    diagPrint("Device Info: " + text);
    size_t start = 0;
    // Logs each NUL-separated field; the i == size case flushes the last one, so "a\0b" logs "a"
    // and "b".
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\0') {
            diagPrint(text.substr(start, i - start));
            start = i + 1;
        }
    }
    auto peripheral = preferredPeripheral();
    auto info = infoChannel();
    auto central = centralMan();
    if (peripheral && info && central)
        central->writeValue(peripheral, info, Bytes{0x01, 0x00, 0x00, 0x00}, false);
}

void BleSessionController::getMtu(const Bytes& data)
{
    if (data.size() < 4)
        return;
    const uint32_t mtu = le32(data, 0);
    // The floor also keeps mtu - 2 in updateNextBlock from wrapping below zero.
    if (mtu < kMinMtu) {
        diagPrint("MTU too small: " + std::to_string(mtu));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mtu_ = mtu;
    }
    // bleReadyNotification is posted only once a usable MTU is stored.
    Sys::NotificationCenter::defaultCenter()->post(bleReadyNotification);
    diagPrint("MTU: " + std::to_string(mtu));
}

void BleSessionController::handleResponse(const Bytes& data)
{
    diagPrint("Response: " + describe(data));
    diagPrint("--Send response upstairs --");
    Sys::NotificationCenter::defaultCenter()->post(bleDataNotification, {{"data", data}});
}

void BleSessionController::handleNotification(const Bytes& data)
{
    // Notify-channel values are only logged and go no further.
    diagPrint("Notification " + describe(data));
    diagPrint("--Send notification upstairs --");
}

// With begin true the transfer restarts at offset 0. While image bytes remain, each block is 01 01
// followed by up to mtu - 2 bytes; once all are sent, one 01 02 block closes the transfer and
// later calls send nothing. Relies on getMtu having stored an MTU of at least 3.
void BleSessionController::updateNextBlock(bool begin)
{
    Bytes image;
    uint32_t mtu;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The image and MTU are copied out, so mutex_ and the writer lock are never held together;
        // setFwData during a transfer takes effect from the next block.
        image = fwData_;
        mtu = mtu_;
    }
    Bytes block;
    {
        auto& writer = flashWriter();
        // The block is chosen and the offset advanced under one lock, so concurrent calls never
        // send the same range. This progress is shared by every controller in the process.
        std::lock_guard<std::mutex> lock(writer.mutex);
        if (begin) {
            writer.nextOffset = 0;
            writer.completed = false;
        }
        if (writer.nextOffset < image.size()) {
            // Example: a 500-byte image with MTU 244 gives 242-byte chunks 0–242, 242–484 and
            // 484–500 (16 bytes), then the 01 02 block. An empty image sends 01 02 right after
            // begin.
            const size_t end = std::min<size_t>(writer.nextOffset + (size_t{mtu} - 2), image.size());
            block = {0x01, 0x01};
            block.insert(block.end(), image.begin() + static_cast<std::ptrdiff_t>(writer.nextOffset),
                         image.begin() + static_cast<std::ptrdiff_t>(end));
            writer.nextOffset = end;
        } else if (writer.nextOffset == image.size() && !writer.completed) {
            writer.completed = true;
            block = {0x01, 0x02};
        }
    }
    if (block.empty())
        return;
    if (block[1] == 0x01) {
        diagPrint("hdr:opt = 01 01");
        diagPrint("hdr:opt:data = " + describe(block));
    } else {
        diagPrint("=========== FW Update Completed ===========");
    }
    auto peripheral = preferredPeripheral();
    auto flash = flashChannel();
    auto central = centralMan();
    if (peripheral && flash && central)
        central->writeValue(peripheral, flash, block, true);
}

void BleSessionController::setFwData(Bytes image)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fwData_ = std::move(image);
}

// Null until a peripheral with the preferred name has been discovered.
BlePeripheralRef BleSessionController::preferredPeripheral() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = discPeripheral_.find(preferredAccessory_);
    return it == discPeripheral_.end() ? nullptr : it->second;
}

// The accessors return a copy taken under mutex_, a snapshot that later callbacks may replace.
std::shared_ptr<BleCentral> BleSessionController::centralMan() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return centralMan_;
}

std::map<std::string, BlePeripheralRef> BleSessionController::discPeripheral() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return discPeripheral_;
}

BlePeripheralRef BleSessionController::selectedPeripheral() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return selectedPeripheral_;
}

std::string BleSessionController::preferredAccessory() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return preferredAccessory_;
}

bool BleSessionController::inited() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inited_;
}

bool BleSessionController::startScan() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return startScan_;
}

uint32_t BleSessionController::mtu() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mtu_;
}

// Generates one locked getter for each stored channel.
#define VOSK_BLE_CHANNEL(getter, field)                                                                                \
    BleCharacteristicRef BleSessionController::getter() const                                                        \
    {                                                                                                                \
        std::lock_guard<std::mutex> lock(mutex_);                                                                    \
        return field;                                                                                                \
    }
VOSK_BLE_CHANNEL(infoChannel, infoChannel_)
VOSK_BLE_CHANNEL(writeChannel, writeChannel_)
VOSK_BLE_CHANNEL(readChannel, readChannel_)
VOSK_BLE_CHANNEL(notifyChannel, notifyChannel_)
VOSK_BLE_CHANNEL(flashChannel, flashChannel_)
#undef VOSK_BLE_CHANNEL

} // namespace VoskLink
