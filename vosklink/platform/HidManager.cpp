/*
 * Wraps hidapi. HidDevice serialises every call on its handle under io_ and can run a reader
 * thread that polls input reports. HidWatcher re-enumerates the bus on a timer, opens devices that
 * newly match and reports them through matched_, and closes and reports vanished ones through
 * removed_. Passes are serialised by acquirePass/releasePass rather than a held mutex, so
 * callbacks may call back into the watcher. Both classes detach instead of joining when stopped
 * from their own thread, because a callback may drop the last reference.
 */
#include "HidManager.h"

#include "SystemLog.h"
#include "Utf8.h"

#include <hidapi/hidapi.h>

#include <cstdio>
#include <set>

namespace VoskLink {

namespace {

// Pause between two polls of the input reports of one device.
constexpr std::chrono::milliseconds kReadPause{4};
// Open attempts per appearance: udev may grant access a moment after the
// node appears.
constexpr int kOpenAttempts = 8;

} // namespace

HidDevice::~HidDevice()
{
    close();
}

// Calling it again on an open device returns true without reopening.
bool HidDevice::open()
{
    std::lock_guard<std::mutex> lock(io_);
    if (handle_)
        return true;
    handle_ = hid_open_path(path.c_str());
    return handle_ != nullptr;
}

void HidDevice::close()
{
    // The reader is stopped before io_ is taken, because each of its polls locks io_; joining it
    // while holding io_ could deadlock. readerStop_ stays set, so input reports can never restart
    // after close.
    stopReader();
    std::lock_guard<std::mutex> lock(io_);
    if (handle_) {
        hid_close(handle_);
        handle_ = nullptr;
    }
}

bool HidDevice::isOpen() const
{
    std::lock_guard<std::mutex> lock(io_);
    return handle_ != nullptr;
}

int HidDevice::sendFeatureReport(const uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> lock(io_);
    // Returns -1 without calling hidapi when the device is closed, the buffer is null or the
    // length is zero.
    if (!handle_ || !data || length == 0)
        return -1;
    return hid_send_feature_report(handle_, data, length);
}

int HidDevice::getFeatureReport(uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> lock(io_);
    if (!handle_ || !data || length == 0)
        return -1;
    return hid_get_feature_report(handle_, data, length);
}

void HidDevice::startInputReports(std::weak_ptr<HidDevice> self, InputCallback callback, size_t bufferSize)
{
    std::lock_guard<std::mutex> lock(readerMutex_);
    // A no-op if a reader is running, if the reader was ever stopped, or if the buffer size is
    // zero. The thread holds the device only weakly.
    if (reader_.joinable() || readerStop_ || bufferSize == 0)
        return;
    reader_ = std::thread(&HidDevice::readLoop, this, std::move(self), std::move(callback), bufferSize);
}

void HidDevice::readLoop(std::weak_ptr<HidDevice> self, InputCallback callback, size_t bufferSize)
{
    std::vector<uint8_t> buffer(bufferSize);
    for (;;) {
        int n;
        {
            std::lock_guard<std::mutex> lock(io_);
            // Polled without blocking so that feature reports on the same
            // handle never wait behind a read.
            n = handle_ ? hid_read_timeout(handle_, buffer.data(), buffer.size(), 0) : -1;
        }
        if (n < 0)
            return; // closed or gone; the watcher reports the removal
        if (n > 0) {
            {
                // The strong reference lives only for the callback, so the device cannot die
                // mid-call, yet the thread never keeps it alive between reports.
                auto device = self.lock();
                if (!device)
                    return;
                callback(device, buffer.data(), static_cast<size_t>(n));
            }
            // The callback may have dropped the last reference: this object
            // is then gone and must not be touched.
            if (self.expired())
                return;
            continue; // drain what is queued before pausing
        }
        std::unique_lock<std::mutex> lock(readerMutex_);
        // The predicate makes the wait return true once readerStop_ is set, ending the loop;
        // otherwise polling resumes after kReadPause.
        if (readerWake_.wait_for(lock, kReadPause, [this] { return readerStop_; }))
            return;
    }
}

void HidDevice::stopReader()
{
    std::thread reader;
    {
        // The flag is set and the thread taken under the same mutex, so a concurrent
        // startInputReports sees the stop and starts nothing.
        std::lock_guard<std::mutex> lock(readerMutex_);
        readerStop_ = true;
        reader = std::move(reader_);
    }
    readerWake_.notify_all();
    if (!reader.joinable())
        return;
    // The last reference may be dropped by the reader's own callback.
    if (reader.get_id() == std::this_thread::get_id())
        reader.detach();
    else
        reader.join();
}

std::string HidDevice::describe() const
{
    char ids[32];
    // For vendor 0x1234 and product 0xAB this gives "1234:00AB".
    std::snprintf(ids, sizeof ids, "%04X:%04X", vendorId, productId);
    return std::string("<HID ") + ids + " \"" + product + "\" " + path + ">";
}

namespace Sys {

bool hidInit()
{
    // hid_init runs on the first call only; a failure is cached and never retried.
    static const bool ok = hid_init() == 0;
    return ok;
}

HidWatcher::HidWatcher(DeviceCallback matched, DeviceCallback removed)
    : matched_(std::move(matched)), removed_(std::move(removed))
{
}

HidWatcher::~HidWatcher()
{
    stop();
}

void HidWatcher::setRules(std::vector<Rule> rules)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_ = std::move(rules);
}

void HidWatcher::start(std::chrono::milliseconds period)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable())
        return;
    // Cleared so that a watcher can be restarted after stop. self is empty when no shared_ptr owns
    // the watcher.
    stopping_ = false;
    // The thread keeps a shared watcher alive: its owner may be released
    // inside a callback on this very thread.
    thread_ = std::thread([this, self = weak_from_this().lock(), period] { run(period); });
}

void HidWatcher::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach(); // ends after the pass in progress
        else
            thread.join();
    }
    // Waits for any pass in progress, then empties the device maps. Called from a callback on the
    // pass's own thread, acquirePass only sets again_, and the devices stay known. Devices are
    // closed after the pass is released, and removed_ is not called.
    if (!acquirePass())
        return;
    std::map<std::string, HidDeviceRef> known;
    known.swap(known_);
    failures_.clear();
    releasePass();
    for (auto& entry : known)
        entry.second->close();
}

bool HidWatcher::running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_.joinable() && !stopping_;
}

void HidWatcher::run(std::chrono::milliseconds period)
{
    for (;;) {
        scanOnce();
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, period, [this] { return stopping_; }))
            return;
    }
}

bool HidWatcher::acquirePass()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Re-entry from the thread that owns the pass asks for another pass instead of deadlocking;
    // other threads block until the pass ends.
    if (busy_ && owner_ == std::this_thread::get_id()) {
        again_ = true;
        return false;
    }
    idle_.wait(lock, [this] { return !busy_; });
    busy_ = true;
    owner_ = std::this_thread::get_id();
    return true;
}

void HidWatcher::releasePass()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = false;
        owner_ = {};
    }
    idle_.notify_all();
}

void HidWatcher::scanOnce()
{
    if (!hidInit() || !acquirePass())
        return;
    // The guard releases the pass on every exit from scanOnce.
    struct Release {
        HidWatcher* w;
        ~Release() { w->releasePass(); }
    } release{this};
    // The loop repeats while a callback has set again_ during the pass.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            again_ = false;
        }
        pass();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!again_)
            break;
    }
}

void HidWatcher::pass()
{
    std::vector<Rule> rules;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The rules are copied under the mutex, so setRules may run during a pass.
        rules = rules_;
    }

    // What is attached now, in rule order, one record per path.
    std::vector<std::pair<std::string, HidDeviceRef>> present;
    std::set<std::string> seen;
    for (const Rule& rule : rules) {
        if (rule.vendorId > 0xFFFF || (rule.productId && *rule.productId > 0xFFFF))
            continue; // cannot name a USB device
        // An absent productId passes 0, and hidapi then lists every product of the vendor.
        hid_device_info* list = hid_enumerate(static_cast<unsigned short>(rule.vendorId),
                                              static_cast<unsigned short>(rule.productId.value_or(0)));
        for (hid_device_info* it = list; it; it = it->next) {
            // Paths seen under an earlier rule are skipped, so a device that matches two rules is
            // kept once, from the first rule.
            if (!it->path || seen.count(it->path))
                continue;
            if (rule.productId && it->product_id != *rule.productId)
                continue; // product id 0 enumerates every product
            seen.insert(it->path);
            auto device = std::make_shared<HidDevice>();
            device->path = it->path;
            device->vendorId = it->vendor_id;
            device->productId = it->product_id;
            device->usagePage = it->usage_page;
            device->usage = it->usage;
            device->interfaceNumber = it->interface_number;
            device->manufacturer = Sys::wideToUtf8(it->manufacturer_string);
            device->product = Sys::wideToUtf8(it->product_string);
            device->serialNumber = Sys::wideToUtf8(it->serial_number);
            present.emplace_back(it->path, std::move(device));
        }
        hid_free_enumeration(list);
    }

    // Removals are handled before arrivals; each vanished device is closed before removed_ sees
    // it.
    std::vector<HidDeviceRef> gone;
    for (auto it = known_.begin(); it != known_.end();) {
        if (!seen.count(it->first)) {
            gone.push_back(it->second);
            it = known_.erase(it);
        } else {
            ++it;
        }
    }
    // Failure counts of paths no longer present are dropped, so a re-plugged device gets fresh
    // open attempts.
    for (auto it = failures_.begin(); it != failures_.end();)
        it = seen.count(it->first) ? std::next(it) : failures_.erase(it);
    for (const auto& device : gone) {
        device->close();
        if (removed_)
            removed_(device);
    }

    for (auto& [path, device] : present) {
        if (known_.count(path))
            continue;
        // A path still failing after kOpenAttempts passes (eight seconds at the default period) is
        // logged once. It is then skipped until it disappears from the bus.
        int& failures = failures_[path];
        if (failures >= kOpenAttempts)
            continue;
        if (!device->open()) {
            if (++failures == kOpenAttempts)
                sysLog("HID: cannot open " + device->describe());
            continue;
        }
        failures_.erase(path);
        known_.emplace(path, device);
        if (matched_)
            matched_(device);
    }
}

} // namespace Sys
} // namespace VoskLink
