/*
 * Bridges the USB controller and the session's UsbProtocol delegate. It observes the controller's
 * connected, ready, disconnected and data notifications, keeps a map from device to accessory
 * record plus the current device under mutex_, and forwards each event to the delegate. Outgoing
 * packets from transmit() run on the global work queue. There, send() picks a transfer shape from
 * the packet's action nibble, and each reply is framed and handed to accessoryDataReceived().
 */
#include "UsbInterface.h"

#include "UsbController.h"
#include "platform/HidManager.h"
#include "platform/WorkQueue.h"

#include <deque>
#include <functional>

namespace VoskLink {

namespace {

constexpr size_t kSeqBytes = 4;
// Offset of the request bytes that are echoed after a direct reply whose status is non-zero.
constexpr size_t kRequestValues = 12; // request bytes that follow a direct reply

// Prepends four zero bytes, so a reply body starts at packet byte 4. Example: a body of {A, B}
// becomes {0, 0, 0, 0, A, B}.
std::vector<uint8_t> framed(const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> packet(kSeqBytes, 0);
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

using SendJob = std::function<void()>;

// Sends asked for while this thread runs a send (the reply path queues the
// next request of a transfer): they run here, one after the other, once the
// running one has returned, instead of waiting for another worker to wake.
thread_local std::deque<SendJob>* tlPendingSends = nullptr;

// The thread-local queue lives on this frame while the loop runs. Scope clears the pointer on
// exit, so later transmit() calls on this worker go back to the global queue.
void runSends(SendJob first)
{
    std::deque<SendJob> pending;
    pending.push_back(std::move(first));
    struct Scope {
        explicit Scope(std::deque<SendJob>* p) { tlPendingSends = p; }
        ~Scope() { tlPendingSends = nullptr; }
    } scope(&pending);
    while (!pending.empty()) {
        SendJob job = std::move(pending.front());
        pending.pop_front();
        try {
            job();
        } catch (...) {
            // One failed send must not drop those queued behind it.
        }
    }
}

std::string deviceText(const HidDeviceRef& device)
{
    return device ? device->describe() : std::string("<no device>");
}

void logAccessory(const HidAccessory& accessory)
{
    diagPrint(accessory.manufacturer);
    diagPrint(accessory.name);
    diagPrint(accessory.modelNumber);
    diagPrint(std::to_string(accessory.productId));
    diagPrint(accessory.serialNumber);
}

} // namespace

// A null controller falls back to the process-wide singleton.
UsbInterface::UsbInterface(std::shared_ptr<UsbController> controller)
    : usbController_(controller ? std::move(controller) : UsbController::singleton())
{
    auto center = Sys::NotificationCenter::defaultCenter();
    // The observers keep the interface alive while they run, when it is
    // owned by a shared_ptr; the tokens go first in the destructor.
    auto observe = [this, &center](const char* name, void (UsbInterface::*handler)(const Sys::Notification&)) {
        observers_.push_back(center->addObserver(name, [this, handler](const Sys::Notification& n) {
            // A null lock result still runs the handler. It only means that nothing extends the
            // interface's lifetime during the call.
            auto keep = weak_from_this().lock();
            (this->*handler)(n);
        }));
    };
    observe(HIDAccessoryConnected, &UsbInterface::usbAccessoryConnected);
    observe(HIDAccessoryReady, &UsbInterface::usbAccessoryReady);
    observe(HIDAccessoryDisconnected, &UsbInterface::usbAccessoryDisconnected);
    observe(HIDAccessoryDataReceived, &UsbInterface::usbAccessoryDataReceived);
}

UsbInterface::~UsbInterface()
{
    observers_.clear();
    diagPrint("USB Interface Deinit called");
}

GlobalsPtr UsbInterface::myState() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return myState_;
}

void UsbInterface::setMyState(GlobalsPtr state)
{
    std::lock_guard<std::mutex> lock(mutex_);
    myState_ = std::move(state);
}

std::shared_ptr<UsbProtocol> UsbInterface::delegate() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void UsbInterface::setDelegate(const std::shared_ptr<UsbProtocol>& delegate)
{
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
}

std::map<HidDeviceRef, std::shared_ptr<HidAccessory>> UsbInterface::usbAccessories() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return usbAccessories_;
}

HidDeviceRef UsbInterface::currentAccessory() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return currentAccessory_;
}

// The delegate is set only when the interface is owned by a shared_ptr; otherwise weak_from_this()
// locks to null. Without settings it returns false and never starts the watcher.
bool UsbInterface::usbInterface()
{
    usbController_->setDelegate(weak_from_this().lock());
    auto settings = myState();
    if (!settings)
        return false;
    usbController_->setUsbIds2Connect(settings->usbIds2Connect);
    usbController_->connectAccessory();
    return true;
}

// Returns true once the send is queued, not when it succeeds. Accessory id 0 never resolves to a
// device.
bool UsbInterface::transmit(const std::vector<uint8_t>& bytes, uint8_t accessoryId, bool reply, bool keepAlive)
{
    (void)keepAlive; // changes nothing in the transfer
    diagPrint("USBXface: sending to " + std::to_string(accessoryId));
    HidDeviceRef device;
    if (accessoryId != 0) {
        if (auto entry = findAccessory(accessoryId); entry && entry->hidAccessory)
            device = entry->hidAccessory->device;
    }
    if (!device) {
        diagPrint("USB INTERFACE -> Sending:📍toAccessory is nil --> Not sending📍");
        return false;
    }
    std::weak_ptr<UsbInterface> weak = weak_from_this();
    // The job holds a weak pointer, so a send still queued after the interface is destroyed does
    // nothing.
    SendJob job = [weak, bytes, reply, device] {
        if (auto self = weak.lock())
            self->send(bytes, reply, device);
    };
    // A transmit made from inside a running send on this thread is appended to that thread's
    // queue. It then runs right after the current send, which keeps a transfer's requests in
    // order.
    if (tlPendingSends) {
        tlPendingSends->push_back(std::move(job));
        return true;
    }
    Sys::globalQueue()->async([job = std::move(job)]() mutable { runSends(std::move(job)); });
    return true;
}

// The low nibble of packet byte 2 picks the transfer. Example: byte 2 of 0x84 selects case 4
// (DirectGet). Replies are delivered only when they are non-empty; failures are logged and
// dropped.
void UsbInterface::send(const std::vector<uint8_t>& bytes, bool reply, const HidDeviceRef& device)
{
    UsbController& controller = *usbController_;
    const int action = bytes.size() > 2 ? (bytes[2] & 0x0F) : 0;
    switch (action) {
    case 3: { // DirectSet
        // Goes through UsbController::send(), which accepts bodies of 4 to 127 bytes only.
        if (controller.send(bytes, device) != 0) {
            diagPrint("USBXface:Unable to send write Command");
            return;
        }
        if (!reply)
            return;
        const auto status = controller.getWriteStatus(device);
        if (diagOn())
            diagPrint("USBXface:F: " + describe(status));
        if (!status.empty())
            deliver(framed(status));
        return;
    }
    case 4: { // DirectGet: always read back
        if (controller.send(bytes, device) != 0) {
            diagPrint("USBXface:Unable to send read Command");
            return;
        }
        const auto response = controller.getResponse(device);
        if (response.empty())
            return; // failed transfer: the session's timer deals with it
        auto packet = framed(response);
        // Non-empty replies hold at least 12 bytes, so byte 3 is in range. With a non-zero status,
        // the request bytes from index 12 onward follow the reply. Example: a 20-byte request adds
        // 8 bytes after the framed reply.
        if (response[3] != 0 && bytes.size() > kRequestValues)
            packet.insert(packet.end(), bytes.begin() + kRequestValues, bytes.end());
        if (diagOn())
            diagPrint("USBXface: " + describe(response) + " -> " + describe(packet));
        deliver(packet);
        return;
    }
    case 1:
    // The payload report must reach the device before the header, which is sent through
    // sendWrite(). A payload longer than 256 bytes fails setupWrite(), and nothing is sent.
    case 2: { // buffered Get, Set: payload report first, then the header
        if (bytes.size() < UsbController::kHeaderSize) {
            diagPrint("USBXface:Unable to setup write Command");
            return;
        }
        const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + UsbController::kHeaderSize);
        const std::vector<uint8_t> payload(bytes.begin() + UsbController::kHeaderSize, bytes.end());
        if (controller.setupWrite(payload, device) != 0) {
            diagPrint("USBXface:Unable to setup write Command");
            return;
        }
        if (controller.sendWrite(header, device) != 0) {
            diagPrint("USBXface:Unable to send write Command");
            return;
        }
        if (!reply)
            return;
        const auto status = controller.getWriteStatus(device);
        if (diagOn())
            diagPrint("USBXface:F:[" + deviceText(device) + "] " + describe(status));
        if (!status.empty())
            deliver(framed(status));
        return;
    }
    default:
        diagPrint("USBXface: Unknown CommandId");
        return;
    }
}

void UsbInterface::deliver(const std::vector<uint8_t>& packet)
{
    if (auto d = delegate())
        d->accessoryDataReceived(packet);
}

// Only searches the records. currentAccessory_ is not changed here.
bool UsbInterface::setCurrent(HidDeviceRef accessory)
{
    bool found = false;
    for (const auto& [key, record] : usbAccessories()) {
        if (record && record->device == accessory) {
            diagPrint("SetCurrentAcc: " + deviceText(key) + " -> " + deviceText(record->device));
            found = true;
        }
    }
    diagPrint(std::string("✳️ USB: SetCurrent: ") + (found ? "true" : "false"));
    return found;
}

// The delegate receives a fresh, empty accessory record, because no device has been probed yet.
void UsbInterface::usbControllerAdminEvent(adminEvent event, const Value& value)
{
    (void)value;
    diagPrint("UsbXFace: Pending Enumeration");
    if (auto d = delegate())
        d->usbEvent(event, std::make_shared<HidAccessory>(), Dest::App);
}

void UsbInterface::usbControllerStatus(FrmWrkStatusEvent event, const Value& value)
{
    diagPrint("🏀 USBXFace: Enumerated all");
    if (auto d = delegate())
        d->receivedUsbStatus(event, value);
}

// Records are keyed by device, so a repeated announcement replaces the record. Unlike the ready
// notification, this one leaves currentAccessory_ unchanged.
void UsbInterface::usbAccessoryConnected(const Sys::Notification& notification)
{
    diagPrint("✅ USBXface: Accessory Connected");
    const auto* record = notification.get<std::shared_ptr<HidAccessory>>("Device");
    if (!record || !*record)
        return;
    const auto accessory = *record;
    logAccessory(*accessory);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        usbAccessories_[accessory->device] = accessory;
    }
    if (auto d = delegate())
        d->usbEvent(adminEvent::AccessoryConnected, accessory, Dest::App);
}

void UsbInterface::usbAccessoryReady(const Sys::Notification& notification)
{
    const auto* record = notification.get<std::shared_ptr<HidAccessory>>("Device");
    if (!record || !*record)
        return;
    const auto accessory = *record;
    diagPrint("✅  USBXface: Accessory Ready");
    logAccessory(*accessory);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        currentAccessory_ = accessory->device;
        usbAccessories_[accessory->device] = accessory;
    }
    if (auto d = delegate())
        d->usbEvent(adminEvent::AccessoryReady, accessory, Dest::App);
}

// The current device is cleared only when it is the one removed. A device the probe rejected was
// never recorded, so its removal is only logged and the delegate hears nothing.
void UsbInterface::usbAccessoryDisconnected(const Sys::Notification& notification)
{
    diagPrint("❌  USBXface: Accessory Disconnected");
    const auto* device = notification.get<HidDeviceRef>("Device");
    if (!device)
        return;
    std::shared_ptr<HidAccessory> accessory;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = usbAccessories_.find(*device);
        if (it != usbAccessories_.end()) {
            accessory = it->second;
            usbAccessories_.erase(it);
            if (currentAccessory_ == *device)
                currentAccessory_.reset();
        }
    }
    if (!accessory) {
        diagPrint("Disconnected accessory is not in the list! " + deviceText(*device));
        return;
    }
    logAccessory(*accessory);
    if (auto d = delegate())
        d->usbEvent(adminEvent::AccessoryDisconnected, accessory, Dest::App);
}

void UsbInterface::usbAccessoryDataReceived(const Sys::Notification& notification)
{
    const auto* bytes = notification.get<std::vector<uint8_t>>("PushedData");
    const auto* device = notification.get<HidDeviceRef>("Device");
    if (!bytes || !device || !*device)
        return;
    // Stays 0 when the device matches no accessory in the list. The packet is still delivered with
    // that id.
    uint8_t id = 0;
    for (const auto& [key, entry] : accessoryList()) {
        if (entry && entry->hidAccessory && entry->hidAccessory->device == *device) {
            id = key;
            break;
        }
    }
    auto packet = framed(*bytes);
    // Byte 1 of the four framing bytes carries the accessory id. Example: body {A, B} from
    // accessory 3 becomes {0, 3, 0, 0, A, B}.
    packet[1] = id;
    if (auto d = delegate())
        d->pushReceived(packet, Status::Notification);
}

} // namespace VoskLink
