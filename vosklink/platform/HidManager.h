#pragma once

// The HID layer under the USB controller, over hidapi: a device handle whose
// calls are serialised, a reader thread per device for input reports, and a
// watcher that notices arrivals and removals by re-enumerating.

#include "../InternalDefinitions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct hid_device_;

namespace VoskLink {

// One HID interface of an attached device, open for the life of its
// attachment. Every hidapi call on it runs under one mutex.
struct HidDevice {
    using InputCallback = std::function<void(const HidDeviceRef& device, const uint8_t* report, size_t length)>;

    HidDevice() = default;
    ~HidDevice();
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    // From the enumeration record.
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    int interfaceNumber = -1;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;

    bool open();
    void close(); // stops the reader too; later calls fail
    bool isOpen() const;

    // hidapi results: bytes moved, or -1.
    int sendFeatureReport(const uint8_t* data, size_t length);
    int getFeatureReport(uint8_t* data, size_t length);

    // Starts (once) a thread that reads input reports into a buffer of
    // `bufferSize` bytes and hands each to `callback`.
    void startInputReports(std::weak_ptr<HidDevice> self, InputCallback callback, size_t bufferSize);

    std::string describe() const;

private:
    void readLoop(std::weak_ptr<HidDevice> self, InputCallback callback, size_t bufferSize);
    void stopReader();

    mutable std::mutex io_; // handle_ and every call on it
    hid_device_* handle_ = nullptr;

    std::mutex readerMutex_;
    std::condition_variable readerWake_;
    bool readerStop_ = false;
    std::thread reader_;
};

namespace Sys {

// Polls the HID bus and reports devices that match the rules appearing and
// disappearing. Callbacks run on the thread that scans (the watcher's own,
// or a caller of scanOnce()).
class HidWatcher : public std::enable_shared_from_this<HidWatcher> {
public:
    struct Rule {
        uint32_t vendorId = 0;
        std::optional<uint32_t> productId;
    };
    using DeviceCallback = std::function<void(const HidDeviceRef&)>;

    HidWatcher(DeviceCallback matched, DeviceCallback removed);
    ~HidWatcher(); // stop()
    HidWatcher(const HidWatcher&) = delete;
    HidWatcher& operator=(const HidWatcher&) = delete;

    void setRules(std::vector<Rule> rules);
    // Each pass enumerates every HID device of the machine; once a second
    // matches the application's own look for headsets and keeps an idle
    // program from doing it four times as often.
    void start(std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    // Joins the thread and closes every known device without reporting
    // removals. From a callback (its owner may die there) the thread is
    // only told to end; a watcher owned by a shared_ptr lives until it has.
    void stop();
    bool running() const;
    // One pass on the caller's thread; waits for a pass in progress first.
    // From inside a callback it only asks the running pass to go again.
    void scanOnce();

private:
    void run(std::chrono::milliseconds period);
    void pass();
    // One pass at a time, without holding a mutex across device traffic or
    // callbacks: the owner runs, others wait for it to finish.
    bool acquirePass();
    void releasePass();

    DeviceCallback matched_;
    DeviceCallback removed_;

    // Touched only by the owner of the pass.
    std::map<std::string, HidDeviceRef> known_;
    std::map<std::string, int> failures_; // open attempts that failed, by path

    mutable std::mutex mutex_; // everything below
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<Rule> rules_;
    bool stopping_ = false;
    bool busy_ = false;
    bool again_ = false;
    std::thread::id owner_;
    std::thread thread_;
};

// hid_init once per process; false when hidapi cannot start.
bool hidInit();

} // namespace Sys
} // namespace VoskLink
