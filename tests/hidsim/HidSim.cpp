/*
 * Simulates a HID bus in memory, with devices whose transfers tests can fault, delay, record and
 * count. Every open and transfer on a Device first goes through admit, which counts the call,
 * picks up the latency and fires at most one matching fault under the device mutex. It then sleeps
 * outside the lock and may unplug the device before the virtual on... hook runs. Bus is a
 * process-wide singleton holding shared_ptrs to the plugged devices. It names empty interface
 * paths on plug, resolves paths back to a device and interface index, and on unplug clears the
 * device's plugged flag before calling onUnplug.
 */
#include "HidSim.h"

#include "DeviceListEntries.h"

#include <algorithm>
#include <thread>

namespace HidSim {

Device::Device(std::vector<Interface> interfaces) : interfaces_(std::move(interfaces)) {}

Device::~Device() = default;

void Device::injectFault(const Fault& fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The counter starts at zero and admit bumps it on each matching call, so skip 1 lets the
    // first call through and fires on the second.
    faults_.emplace_back(fault, 0);
}

void Device::clearFaults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

void Device::setLatency(std::chrono::milliseconds latency)
{
    std::lock_guard<std::mutex> lock(mutex_);
    latency_ = latency;
}

std::vector<std::vector<uint8_t>> Device::written() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::vector<uint8_t>> out;
    // Feature reports share this log and are filtered out; nothing is in it while the bus does not
    // record.
    for (const auto& t : transfers_)
        if (t.op == Op::Write)
            out.push_back(t.bytes);
    return out;
}

std::vector<Transfer> Device::transfers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return transfers_;
}

void Device::clearTransfers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    transfers_.clear();
}

int Device::calls(Op op) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
}

// Faults for this op are scanned in injection order. Each one still skipping counts this call, and
// scanning stops at the first that fires, so faults injected after it do not count this call.
Device::Verdict Device::admit(Op op, int& shortLength)
{
    std::chrono::milliseconds latency;
    Verdict verdict = Verdict::Pass;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++calls_[op];
        latency = latency_;
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (it->first.op != op)
                continue;
            // Compares the count before the increment: with skip 0 the first matching call fires.
            if (it->second++ < it->first.skip)
                continue;
            switch (it->first.kind) {
            case Fault::Kind::Error: verdict = Verdict::Error; break;
            case Fault::Kind::ShortRead:
                verdict = Verdict::Short;
                shortLength = it->first.length;
                break;
            case Fault::Kind::Unplug: verdict = Verdict::Unplug; break;
            }
            // erase invalidates it, so the loop must end here.
            faults_.erase(it);
            break;
        }
    }
    // Sleeping after the lock is released lets other threads inject faults or read records during
    // the delay.
    if (latency.count() > 0)
        std::this_thread::sleep_for(latency);
    // Unplugging takes the bus lock and calls onUnplug, so it runs without this device's mutex
    // held.
    if (verdict == Verdict::Unplug)
        unplugSelf();
    // A device that is off the bus, including one an Unplug fault just removed, answers Error
    // whatever the fault verdict was.
    if (!plugged())
        return Verdict::Error;
    return verdict;
}

void Device::unplugSelf()
{
    // Needs the device to be owned by a shared_ptr, as every plugged device is.
    Bus::instance().unplug(shared_from_this());
}

bool Device::open(int index)
{
    int shortLength = 0;
    // A ShortRead fault on Open also fails it, since only Pass reaches onOpen.
    if (admit(Op::Open, shortLength) != Verdict::Pass)
        return false;
    return onOpen(index);
}

void Device::close(int index)
{
    // Skips admit: no count, fault or latency, so closing a handle on an unplugged device still
    // reaches the plug-in.
    onClose(index);
}

int Device::transferOut(Op op, int index, const uint8_t* data, size_t length)
{
    int shortLength = 0;
    Verdict verdict = admit(op, shortLength);
    if (verdict == Verdict::Error || verdict == Verdict::Unplug)
        return -1;
    // Any op other than Write is handed to onSendFeatureReport.
    int result = op == Op::Write ? onWrite(index, data, length) : onSendFeatureReport(index, data, length);
    // Only successful transfers are recorded, always with every byte sent, even when a ShortRead
    // fault then shortens the result.
    if (result >= 0 && Bus::instance().recording()) {
        std::lock_guard<std::mutex> lock(mutex_);
        transfers_.push_back({op, index, std::vector<uint8_t>(data, data + length)});
    }
    // The device got the whole report; only the returned count shrinks, e.g. a 4-byte send under a
    // length-2 fault returns 2.
    if (verdict == Verdict::Short && result > shortLength)
        result = shortLength;
    return result;
}

int Device::transferIn(Op op, int index, uint8_t* data, size_t length, int timeoutMs)
{
    int shortLength = 0;
    Verdict verdict = admit(op, shortLength);
    if (verdict == Verdict::Error || verdict == Verdict::Unplug)
        return -1;
    int result = -1;
    switch (op) {
    case Op::Read: {
        // A poll (timeout 0) is not counted, so waitForWaitingReaders sees only reads that can
        // block.
        const bool waits = timeoutMs != 0;
        if (waits)
            countWaitingReader(+1);
        result = onRead(index, data, length, timeoutMs);
        if (waits)
            countWaitingReader(-1);
        break;
    }
    case Op::GetInputReport: result = onGetInputReport(index, data, length); break;
    case Op::GetFeatureReport: result = onGetFeatureReport(index, data, length); break;
    // Ops that are not reads fall through with -1.
    default: break;
    }
    if (verdict == Verdict::Short && result > shortLength)
        result = shortLength;
    return result;
}

void Device::countWaitingReader(int delta)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waitingReaders_ += delta;
    }
    // Notifying after the lock is released spares woken waiters from blocking on it at once.
    readersChanged_.notify_all();
}

bool Device::waitForWaitingReaders(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before waiting, so a count already reached returns true at once.
    return readersChanged_.wait_for(lock, limit, [&] { return waitingReaders_ >= count; });
}

bool Device::onOpen(int)
{
    return true;
}

void Device::onClose(int) {}

// The default hooks fail with -1, as a device that lacks that report would.
int Device::onWrite(int, const uint8_t*, size_t)
{
    return -1;
}

int Device::onSendFeatureReport(int, const uint8_t*, size_t)
{
    return -1;
}

int Device::onRead(int, uint8_t*, size_t, int)
{
    return -1;
}

int Device::onGetInputReport(int, uint8_t*, size_t)
{
    return -1;
}

int Device::onGetFeatureReport(int, uint8_t*, size_t)
{
    return -1;
}

void Device::onUnplug() {}

Bus& Bus::instance()
{
    // Never destroyed: library worker threads may still reach the bus while
    // static destructors run at exit, as they would reach real hidapi.
    static Bus* bus = new Bus;
    return *bus;
}

void Bus::plug(const std::shared_ptr<Device>& device)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Plugging the same device twice is ignored, and its paths stay as first assigned.
        if (std::find(devices_.begin(), devices_.end(), device) != devices_.end())
            return;
        // Ids are never reused, even across reset, so a second device's second interface gets
        // "hidsim/2/1" only if it was the second plug since start.
        unsigned id = nextId_++;
        for (size_t i = 0; i < device->interfaces_.size(); ++i) {
            if (device->interfaces_[i].path.empty())
                device->interfaces_[i].path = "hidsim/" + std::to_string(id) + "/" + std::to_string(i);
        }
        devices_.push_back(device);
    }
    device->plugged_ = true;
}

void Bus::unplug(const std::shared_ptr<Device>& device)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find(devices_.begin(), devices_.end(), device);
        if (it == devices_.end())
            return;
        devices_.erase(it);
    }
    device->plugged_ = false;
    // Runs with no bus lock held and after plugged_ is false, so a reader woken by the hook sees
    // the unplug.
    device->onUnplug();
}

void Bus::reset()
{
    // Iterates a copy, because unplug takes the bus lock and edits devices_.
    for (const auto& device : devices())
        unplug(device);
    // The open handle count and the registered factories are left as they are.
    initCalls_ = 0;
    exitCalls_ = 0;
    recording_ = true;
}

std::vector<std::shared_ptr<Device>> Bus::devices() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_;
}

// index is written only when a device is found.
std::shared_ptr<Device> Bus::find(const std::string& path, int& index) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& device : devices_) {
        const auto& records = device->interfaces();
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].path == path) {
                index = static_cast<int>(i);
                return device;
            }
        }
    }
    return nullptr;
}

void Bus::registerFactory(const std::string& kind, Factory factory)
{
    kinds_.add(kind, std::move(factory));
}

bool Bus::plugFromList(const std::string& deviceList)
{
    return kinds_.plugFromList(deviceList, [this](const std::shared_ptr<Device>& device) { plug(device); });
}

} // namespace HidSim
