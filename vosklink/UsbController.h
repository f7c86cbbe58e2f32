#pragma once

// VoskLink's only contact with USB: finds accessory-chip headsets on the HID
// bus, probes them one at a time, announces accepted, removed and pushing
// devices on the notification centre, and carries the session's requests and
// replies as HID feature reports.

#include "InternalDefinitions.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace VoskLink {

class UsbCtrlProtocol;
namespace Sys {
class HidWatcher;
}

// Notification names (posted with no sender).
// User info "Device": the new std::shared_ptr<HidAccessory>.
inline constexpr char HIDAccessoryConnected[] = "HIDAccessoryConnected";
// User info "Device": the removed HidDeviceRef.
inline constexpr char HIDAccessoryDisconnected[] = "HIDAccessoryDisconnected";
// User info "PushedData": the pushed body (Bytes); "Device": the HidDeviceRef.
inline constexpr char HIDAccessoryDataReceived[] = "HIDAccessoryDataReceived";
// Observed by the USB interface; nothing posts it.
inline constexpr char HIDAccessoryReady[] = "HIDAccessoryReady";

class UsbController : public std::enable_shared_from_this<UsbController> {
public:
    static constexpr uint32_t kDefaultVendorId = 0x170D;
    static constexpr size_t kReportSize = 129;   // report id and 128 bytes
    static constexpr size_t kMaxBodySize = 256;  // largest report body
    static constexpr size_t kPushReportSize = 32;
    static constexpr size_t kHeaderSize = 12;    // packet bytes 4 to 15
    static constexpr std::chrono::milliseconds kReplyLimit{1000};

    // One matching rule: a vendor, or a vendor and product.
    struct MatchingDictionary {
        uint32_t vendorId = 0;
        std::optional<uint32_t> productId;
        bool operator==(const MatchingDictionary& o) const
        {
            return vendorId == o.vendorId && productId == o.productId;
        }
    };

    // The process-wide controller, created on first use.
    static std::shared_ptr<UsbController> singleton();

    // Tests may create their own; the program uses singleton().
    UsbController();
    ~UsbController();
    UsbController(const UsbController&) = delete;
    UsbController& operator=(const UsbController&) = delete;

    // Held weakly: the interface owns nothing of the controller's.
    void setDelegate(const std::shared_ptr<UsbCtrlProtocol>& delegate);
    std::shared_ptr<UsbCtrlProtocol> delegate() const;

    void setUsbIds2Connect(std::map<uint32_t, std::vector<uint32_t>> ids);
    std::map<uint32_t, std::vector<uint32_t>> usbIds2Connect() const;
    std::vector<MatchingDictionary> getUsbIds() const;

    // Starts the HID watcher with the current matching rules; it runs until
    // stop(). A second call while it runs only refreshes the rules.
    void connectAccessory();
    // Stops the watcher and closes every device it opened (tests, shutdown).
    void stop();
    bool watching() const;
    // One enumeration pass on the caller's thread, serialised with the
    // watcher's own; matching and removal callbacks have run when it returns.
    void rescan();

    void processNextDevice();
    void enumerationComplete(const HidDeviceRef& device);
    void matchProtocolString(const HidDeviceRef& device);

    // Report I/O. Results are 0 on success, -1 on failure; replies are the
    // reply body, empty when the transfer failed.
    int32_t send(const std::vector<uint8_t>& command, const HidDeviceRef& dev);
    std::vector<uint8_t> getResponse(const HidDeviceRef& dev);
    int32_t setupWrite(const std::vector<uint8_t>& data, const HidDeviceRef& dev);
    int32_t sendWrite(const std::vector<uint8_t>& command, const HidDeviceRef& dev);
    std::vector<uint8_t> getWriteStatus(const HidDeviceRef& dev);

    // HID callbacks (the watcher and the device readers call them).
    void connected(const HidDeviceRef& device);
    void removed(const HidDeviceRef& device);
    void dataIn(const HidDeviceRef& device, const uint8_t* report, size_t length);

    uint8_t validModuleId() const { return validModuleId_.load(); }
    size_t incomingCount() const;
    HidDeviceRef device() const;

    // Called between two polls of a reply that is not ready; the limit is
    // measured on the timer service's clock. Default: sleep 1 ms.
    void setPollPause(std::function<void()> pause);

    // The probe's request templates (packet bytes 4 to 15).
    static const std::vector<uint8_t> hwVersionCmd;
    static const std::vector<uint8_t> fwVersionCmd;
    static const std::vector<uint8_t> manufacturerCmd;
    static const std::vector<uint8_t> productStringCmd;
    static const std::vector<uint8_t> modelStringCmd;
    static const std::vector<uint8_t> serialNumberCmd;
    static const std::vector<uint8_t> protocolStringCmd;
    static const std::vector<uint8_t> bundleIdStringCmd;

    // Reply decoding of the probe.
    static std::string versionFromReply(const std::vector<uint8_t>& reply);
    static std::string getStringFromData(const std::vector<uint8_t>& reply);

private:
    std::vector<uint8_t> readReply(const HidDeviceRef& dev, bool logLines);
    std::vector<uint8_t> probeRead(const std::vector<uint8_t>& templ, const HidDeviceRef& dev);
    std::shared_ptr<HidAccessory> createNewHid(const HidDeviceRef& device);
    void rejectDevice(const HidDeviceRef& device);
    void endIncoming();
    Sys::HidWatcher& watcherWithRules();
    void pause();

    mutable std::mutex mutex_; // delegate, ids, device, pause
    std::weak_ptr<UsbCtrlProtocol> delegate_;
    std::map<uint32_t, std::vector<uint32_t>> usbIds2Connect_;
    HidDeviceRef device_;
    std::function<void()> pollPause_;

    mutable std::mutex lockUsbC_; // incoming
    std::deque<HidDeviceRef> incoming_;

    std::atomic<uint8_t> validModuleId_{0x40};

    mutable std::mutex watcherMutex_;
    std::shared_ptr<Sys::HidWatcher> watcher_;
};

} // namespace VoskLink
