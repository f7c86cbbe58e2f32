/*
 * Simulates one HID interface whose input reports the test queues with sendReport and readers
 * drain in order through onRead. All state sits under one mutex and one condition variable. While
 * it waits, onRead counts itself in idleReaders_, so waitDelivered can tell when the queue is
 * empty and a reader is parked for more. onUnplug sets gone_, which wakes every waiter and makes
 * later reads return -1.
 */
#include "CodecHidSim.h"

#include <algorithm>
#include <cstring>

namespace HidSim {

CodecHidSim::CodecHidSim(uint16_t vendorId, uint16_t productId)
    : Device({Interface{"", vendorId, productId, 0xFF00, 0x01, 3, 0x0100, L"Tessaly", L"Orvix", L""}})
{
}

std::shared_ptr<CodecHidSim> CodecHidSim::plug(uint16_t vendorId, uint16_t productId)
{
    auto device = std::make_shared<CodecHidSim>(vendorId, productId);
    Bus::instance().plug(device);
    return device;
}

void CodecHidSim::sendReport(std::vector<uint8_t> report)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(std::move(report));
    changed_.notify_all();
}

bool CodecHidSim::waitDelivered(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return reports_.empty() && idleReaders_ > 0; });
}

int CodecHidSim::onRead(int, uint8_t* data, size_t length, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&] { return gone_ || !reports_.empty(); };
    if (!ready() && timeoutMs != 0) {
        ++idleReaders_;
        changed_.notify_all();
        if (timeoutMs < 0)
            changed_.wait(lock, ready);
        else
            changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        --idleReaders_;
    }
    if (gone_)
        return -1;
    if (reports_.empty())
        return 0;
    const std::vector<uint8_t> report = std::move(reports_.front());
    reports_.pop_front();
    changed_.notify_all();
    // A report longer than the caller's buffer is cut and the rest is lost. For example, a 5-byte
    // report read into 3 bytes returns 3.
    const size_t n = std::min(length, report.size());
    std::memcpy(data, report.data(), n);
    return int(n);
}

void CodecHidSim::onUnplug()
{
    std::lock_guard<std::mutex> lock(mutex_);
    gone_ = true;
    changed_.notify_all();
}

} // namespace HidSim
