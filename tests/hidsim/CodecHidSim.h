// The Orvix codec's HID interface: input reports queued by the test and
// handed to readers in order.
//
//   auto hid = HidSim::CodecHidSim::plug();
//   hid->sendReport({7, 0, 1, 2, 3});
//   hid->waitDelivered(std::chrono::seconds(5)); // every report taken, reader back
#pragma once

#include "HidSim.h"

#include <chrono>
#include <condition_variable>
#include <deque>

namespace HidSim {

class CodecHidSim : public Device
{
public:
    explicit CodecHidSim(uint16_t vendorId = 0x0BDA, uint16_t productId = 0x4B0E);
    static std::shared_ptr<CodecHidSim> plug(uint16_t vendorId = 0x0BDA, uint16_t productId = 0x4B0E);

    void sendReport(std::vector<uint8_t> report);
    // Waits until every sent report was read and a reader waits for more;
    // false after `limit`.
    bool waitDelivered(std::chrono::milliseconds limit);

protected:
    int onRead(int index, uint8_t* data, size_t length, int timeoutMs) override;
    void onUnplug() override;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> reports_;
    int idleReaders_ = 0;
    bool gone_ = false;
};

} // namespace HidSim
