/*
 * Finds HID devices that match the configured vendor and product rules, queues them, and probes
 * the head of the queue one at a time over feature reports. The probe reads a protocol string and
 * the identity strings, then posts a connected notification. The watcher's callbacks feed
 * connected() and removed(), which share the incoming_ queue under lockUsbC_. processNextDevice(),
 * enumerationComplete() and rejectDevice() move through that queue and report EndIncoming once it
 * is empty. The same report helpers carry the session's requests and replies, and pushed input
 * reports are reposted by dataIn().
 */
#include "UsbController.h"

#include "SessionPacket.h"
#include "UsbInterface.h"
#include "platform/HidManager.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/TimerService.h"
#include "platform/Utf8.h"
#include "utils.h"

#include <algorithm>
#include <array>
#include <thread>

namespace VoskLink {

// Probe request templates: body byte 1 is replaced by the chosen module id before each probe read,
// and requestReport() overwrites body byte 3.
const std::vector<uint8_t> UsbController::hwVersionCmd{0x00, 0x40, 0x04, 0x40, 0x11, 0x00,
                                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const std::vector<uint8_t> UsbController::fwVersionCmd{0x00, 0x40, 0x04, 0x40, 0x12, 0x00,
                                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const std::vector<uint8_t> UsbController::manufacturerCmd{0x00, 0x40, 0x81, 0x40, 0x00, 0x00,
                                                          0x00, 0x13, 0x40, 0x00, 0x00, 0x00};
const std::vector<uint8_t> UsbController::productStringCmd{0x00, 0x40, 0x81, 0x40, 0x00, 0x00,
                                                           0x00, 0x14, 0x80, 0x00, 0x00, 0x00};
const std::vector<uint8_t> UsbController::modelStringCmd{0x00, 0x40, 0x81, 0x40, 0x00, 0x00,
                                                         0x00, 0x15, 0x40, 0x00, 0x00, 0x00};
const std::vector<uint8_t> UsbController::serialNumberCmd{0x00, 0x40, 0x81, 0x40, 0x00, 0x00,
                                                          0x00, 0x16, 0x80, 0x00, 0x00, 0x00};
const std::vector<uint8_t> UsbController::protocolStringCmd{0x00, 0x40, 0x81, 0x40, 0x00, 0x00,
                                                            0x00, 0x17, 0x40, 0x00, 0x00, 0x00};
const std::vector<uint8_t> UsbController::bundleIdStringCmd{0x00, 0x40, 0x81, 0x40, 0x00, 0x00,
                                                            0x00, 0x18, 0x40, 0x00, 0x00, 0x00};

namespace {

// Report id of request headers and replies; dataIn() also requires it on pushed reports.
constexpr uint8_t kRequestId = 0xF0;
// Report id of the payload report, written by setupWrite() and read back for buffered replies.
constexpr uint8_t kPayloadId = 0xF1;
constexpr uint8_t kBufferedFlag = 0x80;
// Written into the status position of a reply that never became ready within kReplyLimit.
constexpr uint8_t kCommFailure = 7;
// Report bytes of a reply.
constexpr size_t kReadyByte = 1;
// Bit kBufferedFlag of this byte marks a reply whose body follows in a separate payload report.
constexpr size_t kActionByte = 4;
constexpr size_t kStatusByte = 5;
// The payload length field, read only for buffered replies.
constexpr size_t kLengthByte = 10;
// A reply must carry at least the header: report id, ready flag, 12 bytes.
constexpr size_t kMinReply = 2 + UsbController::kHeaderSize;

// Builds the report id, a zero byte and the body. Body byte k becomes report byte k + 2, so the
// write to index 5 replaces body byte 3. Callers must pass at least four body bytes, or index 5
// would be out of range.
std::vector<uint8_t> requestReport(const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> report;
    report.reserve(body.size() + 2);
    report.push_back(kRequestId);
    report.push_back(0x00);
    report.insert(report.end(), body.begin(), body.end());
    report[5] = 0x40;
    return report;
}

// Report byte k carries packet byte k + 2; the packet log masks the answer
// of an authentication request.
std::string describeReport(const std::vector<uint8_t>& report)
{
    // Two zero bytes are prepended so that the report lines up as a packet, and the first six
    // characters of the description are cut.
    std::vector<uint8_t> packet(2, 0);
    packet.insert(packet.end(), report.begin(), report.end());
    return SessionPacket::describeForLog(packet).substr(6);
}

std::string deviceText(const HidDeviceRef& device)
{
    return device ? device->describe() : std::string("<no device>");
}

} // namespace

std::shared_ptr<UsbController> UsbController::singleton()
{
    // A function-local static, so the controller is built once even when the first calls race.
    static const std::shared_ptr<UsbController> instance = [] {
        // Built first so that they outlive the controller's watcher at exit.
        Sys::NotificationCenter::defaultCenter();
        Sys::systemLog();
        Sys::timerService();
        return std::make_shared<UsbController>();
    }();
    return instance;
}

UsbController::UsbController()
{
    diagPrint("USB Controller Init called");
}

UsbController::~UsbController()
{
    // The watcher is stopped before the members go away. Its callbacks hold only a weak pointer to
    // the controller.
    stop();
    diagPrint("USB Controller Deinit called");
}

void UsbController::setDelegate(const std::shared_ptr<UsbCtrlProtocol>& delegate)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Held weakly, so the controller never keeps its delegate alive. delegate() returns null once
    // the delegate is gone.
    delegate_ = delegate;
}

std::shared_ptr<UsbCtrlProtocol> UsbController::delegate() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void UsbController::setUsbIds2Connect(std::map<uint32_t, std::vector<uint32_t>> ids)
{
    std::lock_guard<std::mutex> lock(mutex_);
    usbIds2Connect_ = std::move(ids);
}

std::map<uint32_t, std::vector<uint32_t>> UsbController::usbIds2Connect() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return usbIds2Connect_;
}

// Turns the id map into watcher rules, one per product, or one vendor-only rule when a vendor has
// no products. The default vendor is always added. Example: {0x0001: {}, 0x0002: {5, 6}} gives
// (0x0001, any), (0x0002, 5), (0x0002, 6) and (0x170D, any).
std::vector<UsbController::MatchingDictionary> UsbController::getUsbIds() const
{
    std::vector<MatchingDictionary> out;
    bool hasDefault = false;
    for (const auto& [vendor, products] : usbIds2Connect()) {
        hasDefault = hasDefault || vendor == kDefaultVendorId;
        if (products.empty())
            out.push_back({vendor, std::nullopt});
        for (uint32_t product : products)
            out.push_back({vendor, product});
    }
    if (!hasDefault)
        out.push_back({kDefaultVendorId, std::nullopt});
    return out;
}

// The rules are rebuilt from usbIds2Connect() on every call, so a running watcher picks up new
// ids. The watcher itself is created only once.
Sys::HidWatcher& UsbController::watcherWithRules()
{
    std::vector<Sys::HidWatcher::Rule> rules;
    for (const auto& d : getUsbIds())
        rules.push_back({d.vendorId, d.productId});
    // Called with watcherMutex_ held.
    if (!watcher_) {
        // The callbacks capture a weak pointer, so the watcher never keeps the controller alive.
        // Events that arrive after the controller is gone are dropped.
        std::weak_ptr<UsbController> weak = weak_from_this();
        watcher_ = std::make_shared<Sys::HidWatcher>(
            [weak](const HidDeviceRef& d) {
                if (auto self = weak.lock())
                    self->connected(d);
            },
            [weak](const HidDeviceRef& d) {
                if (auto self = weak.lock())
                    self->removed(d);
            });
    }
    watcher_->setRules(std::move(rules));
    return *watcher_;
}

void UsbController::connectAccessory()
{
    std::lock_guard<std::mutex> lock(watcherMutex_);
    watcherWithRules().start();
}

// The watcher is moved out under watcherMutex_ and stopped after the lock is released, so
// watching() and connectAccessory() are not held up while it shuts down. The queue is then
// cleared, so a later start begins empty.
void UsbController::stop()
{
    std::shared_ptr<Sys::HidWatcher> watcher;
    {
        std::lock_guard<std::mutex> lock(watcherMutex_);
        watcher = std::move(watcher_);
    }
    if (watcher)
        watcher->stop();
    std::lock_guard<std::mutex> lock(lockUsbC_);
    incoming_.clear();
}

bool UsbController::watching() const
{
    std::lock_guard<std::mutex> lock(watcherMutex_);
    return watcher_ && watcher_->running();
}

// If no watcher exists yet, this creates one without starting it. The local shared_ptr copy keeps
// the watcher alive through scanOnce() even if stop() runs meanwhile.
void UsbController::rescan()
{
    std::shared_ptr<Sys::HidWatcher> watcher;
    {
        std::lock_guard<std::mutex> lock(watcherMutex_);
        watcherWithRules();
        watcher = watcher_;
    }
    watcher->scanOnce();
}

// Records the device and appends it to the queue. Only the arrival that makes the queue non-empty
// raises PendingEnumeration. Example: two devices arriving back to back give counts 1 and 2, and
// only the first raises the event. Later arrivals wait their turn.
void UsbController::connected(const HidDeviceRef& device)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        device_ = device;
    }
    diagPrint("----- USBCtrl: NEW DEVICE CONNECTED ------");
    size_t count;
    {
        std::lock_guard<std::mutex> lock(lockUsbC_);
        incoming_.push_back(device);
        count = incoming_.size();
    }
    diagPrint("🔔 USBCtrl:USB Accessory Connected: " + std::to_string(count));
    if (count == 1) {
        if (auto d = delegate())
            d->usbControllerAdminEvent(adminEvent::PendingEnumeration, Value(0));
    }
}

// A device still in incoming_ was never announced, so it is dropped silently. Any other device
// gets a disconnected notification, which includes devices already rejected by the probe and
// therefore no longer queued.
void UsbController::removed(const HidDeviceRef& device)
{
    diagPrint("USBCtrl:USB Accessory Disconnected");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        device_ = device;
    }
    bool wasQueued = false;
    {
        std::lock_guard<std::mutex> lock(lockUsbC_);
        auto it = std::find(incoming_.begin(), incoming_.end(), device);
        if (it != incoming_.end()) {
            incoming_.erase(it);
            wasQueued = true;
        }
    }
    if (wasQueued) {
        diagPrint("👿 Device removed before Enumerated!");
        return;
    }
    Sys::NotificationCenter::defaultCenter()->post(HIDAccessoryDisconnected, {{"Device", device}});
}

size_t UsbController::incomingCount() const
{
    std::lock_guard<std::mutex> lock(lockUsbC_);
    return incoming_.size();
}

HidDeviceRef UsbController::device() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return device_;
}

// Waits usbEnumerationWaitTime seconds when it is set. It then peeks at the queue head without
// popping it. The head stays queued until enumerationComplete() or rejectDevice() removes it, and
// an empty queue ends the pass with EndIncoming.
void UsbController::processNextDevice()
{
    auto globals = state();
    if (uint32_t wait = globals ? globals->usbEnumerationWaitTime : 0)
        std::this_thread::sleep_for(std::chrono::seconds(wait));
    HidDeviceRef head;
    size_t count;
    {
        std::lock_guard<std::mutex> lock(lockUsbC_);
        count = incoming_.size();
        if (count)
            head = incoming_.front();
    }
    diagPrint("🏁 Process Next Device: Count=" + std::to_string(count));
    if (head) {
        matchProtocolString(head);
        return;
    }
    diagPrint("🏀 USBCtrl2: Enumerated all");
    endIncoming();
}

// Pops the queue only when the given device is at the head, then probes the next device. A device
// that is not at the head, or an empty queue, ends the pass instead. Each rejected device
// re-enters this path through rejectDevice(), so a run of rejections nests calls.
void UsbController::enumerationComplete(const HidDeviceRef& device)
{
    bool atHead = false;
    {
        std::lock_guard<std::mutex> lock(lockUsbC_);
        if (!incoming_.empty() && incoming_.front() == device) {
            incoming_.pop_front();
            atHead = true;
        }
    }
    if (atHead) {
        processNextDevice();
        return;
    }
    diagPrint("🏀 USBCtrl: Enumerated all");
    endIncoming();
}

void UsbController::endIncoming()
{
    if (auto d = delegate())
        d->usbControllerStatus(FrmWrkStatusEvent::EndIncoming, Value(0));
}

void UsbController::rejectDevice(const HidDeviceRef& device)
{
    // A device that is not ours leaves the queue like an enumerated one, so
    // the devices behind it are still probed.
    enumerationComplete(device);
}

// One probe exchange. A failed send yields an empty reply without polling.
std::vector<uint8_t> UsbController::probeRead(const std::vector<uint8_t>& templ, const HidDeviceRef& dev)
{
    if (send(templ, dev) != 0)
        return {};
    return getResponse(dev);
}

// The template's own module byte is tried first, and a zero status (reply byte 3) selects it.
// Otherwise the probe is retried with module byte 0x41. When neither gives a zero status,
// validModuleId_ keeps its previous value. An accepted device is not popped from incoming_ here.
void UsbController::matchProtocolString(const HidDeviceRef& device)
{
    diagPrint("🔔 USBCtrl:USB Processing Accessory " + deviceText(device));
    std::vector<uint8_t> reply = probeRead(protocolStringCmd, device);
    diagPrint("matchProtocolString: " + describe(reply));
    if (reply.empty()) {
        diagPrint("-Unable to read ProtocolString-");
        rejectDevice(device);
        return;
    }
    if (reply[3] == 0) {
        validModuleId_ = 0x40;
    } else {
        std::vector<uint8_t> second = protocolStringCmd;
        second[1] = 0x41;
        reply = probeRead(second, device);
        if (!reply.empty() && reply[3] == 0) {
            validModuleId_ = 0x41;
            diagPrint("UsbCtrl:ModuleId changed to 0x41 ==");
        } else {
            diagPrint("== No moduleId is valid ==");
        }
        if (reply.empty()) {
            diagPrint("-Unable to read ProtocolString-");
            rejectDevice(device);
            return;
        }
    }
    const std::string protocol = getStringFromData(reply);
    diagPrint("USBCtrl:ProtocolString: " + protocol);

    auto globals = state();
    // An empty validProtocols list accepts every protocol string. A non-empty list rejects any
    // string that is not in it.
    if (globals && !globals->validProtocols.empty()
        && std::find(globals->validProtocols.begin(), globals->validProtocols.end(), protocol)
               == globals->validProtocols.end()) {
        rejectDevice(device);
        return;
    }
    diagPrint("== Found our accessory ==");
    auto accessory = createNewHid(device);

    const uint8_t module = validModuleId_;
    // Each identity string is read from the module the protocol probe settled on. The module is
    // copied once, so a concurrent probe cannot change it halfway through the reads.
    auto withModule = [module](std::vector<uint8_t> templ) {
        templ[1] = module;
        return templ;
    };
    AccessoryStrings strings;
    // Failed reads give "0.0.0" for the versions and empty strings for the text fields. They do
    // not stop the accessory from being announced.
    strings.firmwareRev = versionFromReply(probeRead(withModule(fwVersionCmd), device));
    strings.hardwareRev = versionFromReply(probeRead(withModule(hwVersionCmd), device));
    strings.manufacturer = getStringFromData(probeRead(withModule(manufacturerCmd), device));
    strings.modelNumber = getStringFromData(probeRead(withModule(modelStringCmd), device));
    strings.serialNumber = getStringFromData(probeRead(withModule(serialNumberCmd), device));
    strings.name = getStringFromData(probeRead(withModule(productStringCmd), device));
    strings.bundleId = getStringFromData(probeRead(withModule(bundleIdStringCmd), device));
    strings.accProtocol = protocol;

    accessory->accessoryIdStrings = strings;
    accessory->name = strings.name;
    accessory->manufacturer = strings.manufacturer;
    accessory->modelNumber = strings.modelNumber;
    accessory->firmwareRev = strings.firmwareRev;
    accessory->hardwareRev = strings.hardwareRev;
    accessory->serialNumber = strings.serialNumber;
    accessory->protocolString = strings.accProtocol;
    accessory->bundleId = strings.bundleId;

    Sys::NotificationCenter::defaultCenter()->post(HIDAccessoryConnected, {{"Device", accessory}});

    if (device) {
        std::weak_ptr<UsbController> weak = weak_from_this();
        // Input reports of up to kPushReportSize bytes are routed to dataIn() through a weak
        // pointer, so they stop once the controller is gone.
        device->startInputReports(
            device,
            [weak](const HidDeviceRef& d, const uint8_t* report, size_t length) {
                if (auto self = weak.lock())
                    self->dataIn(d, report, length);
            },
            kPushReportSize);
    }
}

// The name starts as the device's product string. matchProtocolString() then overwrites it with
// the probed product string.
std::shared_ptr<HidAccessory> UsbController::createNewHid(const HidDeviceRef& device)
{
    auto accessory = std::make_shared<HidAccessory>();
    accessory->device = device;
    accessory->isConnected = true;
    accessory->accStringsModuleId = validModuleId_;
    if (device) {
        accessory->vendorId = device->vendorId;
        accessory->productId = device->productId;
        accessory->name = device->product;
    }
    Sys::sysLog("New USB Device: " + deviceText(device));
    return accessory;
}

// Reads reply bytes 10, 9 and 8, most significant first. Example: bytes 8, 9 and 10 holding 3, 2
// and 1 give "1.2.3". Replies shorter than 11 bytes give "0.0.0".
std::string UsbController::versionFromReply(const std::vector<uint8_t>& reply)
{
    if (reply.size() < 11)
        return "0.0.0";
    return std::to_string(reply[10]) + "." + std::to_string(reply[9]) + "." + std::to_string(reply[8]);
}

// Text runs from reply byte 12 to the first zero byte or to the end of the reply. A reply of 12
// bytes or fewer, or text that is not valid UTF-8, gives an empty string.
std::string UsbController::getStringFromData(const std::vector<uint8_t>& reply)
{
    if (reply.size() < 13)
        return {};
    auto begin = reply.begin() + 12;
    auto end = std::find(begin, reply.end(), uint8_t{0});
    std::string text(begin, end);
    return Sys::validUtf8(text) ? text : std::string();
}

// The body must be 4 to 127 bytes, so the report stays between 6 and kReportSize (129) bytes.
// Success means the device accepted exactly the full report length.
int32_t UsbController::send(const std::vector<uint8_t>& command, const HidDeviceRef& dev)
{
    // The status byte is overwritten, so a body needs at least four bytes;
    // the report holds at most 128 bytes after its id.
    if (!dev || command.size() < 4 || command.size() > kReportSize - 2)
        return -1;
    const std::vector<uint8_t> report = requestReport(command);
    Sys::sysLog("USBCtrl:Sending: " + describeReport(report));
    return dev->sendFeatureReport(report.data(), report.size()) == static_cast<int>(report.size()) ? 0 : -1;
}

// Only the first kHeaderSize bytes are sent, as a 14-byte report. Anything after them is expected
// to have gone out first through setupWrite().
int32_t UsbController::sendWrite(const std::vector<uint8_t>& command, const HidDeviceRef& dev)
{
    if (!dev || command.size() < kHeaderSize)
        return -1;
    const std::vector<uint8_t> report =
        requestReport(std::vector<uint8_t>(command.begin(), command.begin() + kHeaderSize));
    return dev->sendFeatureReport(report.data(), report.size()) == static_cast<int>(report.size()) ? 0 : -1;
}

// The report is always kMaxBodySize + 1 (257) bytes: the payload id, then the data, padded with
// zeros. Data longer than 256 bytes is refused.
int32_t UsbController::setupWrite(const std::vector<uint8_t>& data, const HidDeviceRef& dev)
{
    if (!dev || data.size() > kMaxBodySize)
        return -1;
    std::vector<uint8_t> report(kMaxBodySize + 1, 0);
    report[0] = kPayloadId;
    std::copy(data.begin(), data.end(), report.begin() + 1);
    return dev->sendFeatureReport(report.data(), report.size()) == static_cast<int>(report.size()) ? 0 : -1;
}

std::vector<uint8_t> UsbController::getResponse(const HidDeviceRef& dev)
{
    return readReply(dev, true);
}

std::vector<uint8_t> UsbController::getWriteStatus(const HidDeviceRef& dev)
{
    return readReply(dev, false);
}

void UsbController::setPollPause(std::function<void()> pause)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pollPause_ = std::move(pause);
}

// The hook is copied under the lock and called after it is released, so a hook may itself call
// setPollPause() without blocking on mutex_.
void UsbController::pause()
{
    std::function<void()> pause;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pause = pollPause_;
    }
    if (pause)
        pause();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Polls the request report until its ready byte is 1, then returns the report without its first
// two bytes. Non-empty results therefore hold at least kHeaderSize (12) bytes. logLines only
// controls logging; getResponse() turns it on and getWriteStatus() leaves it off.
std::vector<uint8_t> UsbController::readReply(const HidDeviceRef& dev, bool logLines)
{
    if (!dev)
        return {};
    auto clock = Sys::timerService();
    const auto start = clock->now();
    for (;;) {
        std::array<uint8_t, kReportSize> report{};
        report[0] = kRequestId;
        const int n = dev->getFeatureReport(report.data(), report.size());
        if (n < 0 || static_cast<size_t>(n) > report.size())
            return {}; // the device is gone or the read failed
        const auto length = static_cast<size_t>(n);
        if (length > kReadyByte && report[kReadyByte] == 1) {
            if (length < kMinReply) {
                if (logLines)
                    diagPrint("USBCtrl: short reply: " + describe({report.begin(), report.begin() + length}));
                return {};
            }
            std::vector<uint8_t> reply(report.begin() + 2, report.begin() + length);
            // A buffered reply with a zero status has its body fetched as a second, payload-id
            // report. Example: a length byte of 10 asks for 11 bytes, which are the id and 10 body
            // bytes appended to the header.
            if ((report[kActionByte] & kBufferedFlag) && report[kStatusByte] == 0) {
                // Counted in full width: a length byte of 255 asks for 256.
                const size_t wanted = size_t{report[kLengthByte]} + 1;
                std::array<uint8_t, kMaxBodySize + 1> more{};
                more[0] = kPayloadId;
                const int m = dev->getFeatureReport(more.data(), wanted);
                const size_t got = m > 0 ? std::min(static_cast<size_t>(m), wanted) : 0;
                if (logLines && diagOn()) {
                    diagPrint("USBCtrl:buff(H<-D): " + describe({more.begin(), more.begin() + got}));
                    diagPrint("USBCtrl:response: " + std::to_string(m < 0 ? -1 : 0) + " : "
                              + describe({more.begin() + std::min<size_t>(got, 1), more.begin() + got})
                              + " sz: " + std::to_string(m));
                }
                // The body is appended only when the device returned exactly the requested size;
                // any other count drops the whole reply.
                if (m < 0 || static_cast<size_t>(m) != wanted)
                    return {}; // shorter than announced, or more than asked for
                reply.insert(reply.end(), more.begin() + 1, more.begin() + got);
            }
            return reply;
        }
        const auto elapsed = clock->now() - start;
        // The limit is measured on the timer service's clock from the first poll. The last poll,
        // if it is at least kMinReply bytes, comes back with its status (reply byte 3, report byte
        // 5) set to kCommFailure, so callers see a failed reply rather than nothing.
        if (elapsed > kReplyLimit) {
            if (logLines)
                diagPrint("DEALLOCATING: 257 done:false TimeDiff: "
                          + std::to_string(std::chrono::duration<double>(elapsed).count()));
            if (length < kMinReply)
                return {};
            std::vector<uint8_t> reply(report.begin() + 2, report.begin() + length);
            reply[3] = kCommFailure;
            return reply;
        }
        pause();
    }
}

// Only reports starting with kRequestId are reposted. The first two bytes are stripped, so a
// 10-byte report becomes an 8-byte PushedData body.
void UsbController::dataIn(const HidDeviceRef& device, const uint8_t* report, size_t length)
{
    if (!report)
        return;
    const std::vector<uint8_t> bytes(report, report + length);
    Sys::sysLog("USBCtrl:DataIN callback! -> " + describe(bytes));
    if (bytes.empty() || bytes[0] != kRequestId)
        return;
    if (bytes.size() <= 2) {
        Sys::sysLog("-----Error ---");
        return;
    }
    Sys::NotificationCenter::defaultCenter()->post(
        HIDAccessoryDataReceived,
        {{"PushedData", std::vector<uint8_t>(bytes.begin() + 2, bytes.end())}, {"Device", device}});
}

} // namespace VoskLink
