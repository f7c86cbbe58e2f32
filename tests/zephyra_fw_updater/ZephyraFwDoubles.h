#pragma once

#include "HardwareBus.h"
#include "fake/FakeZephyraDeviceImpl.h"

#include <functional>
#include <string>
#include <vector>

namespace ZephyraFwTest {

// Records what the updater asks of the bus.
class BusDouble : public Platform::HardwareBus
{
public:
    std::vector<std::string> calls;
    std::function<void()> onRun;

    void runBus() override
    {
        calls.emplace_back("run");
        if (onRun)
            onRun();
    }
    void stopBus(bool closeDevices) override { calls.emplace_back(closeDevices ? "stop(close)" : "stop"); }
    void tryPairZephyraDongle() override { calls.emplace_back("pair"); }
};

// A Zephyra whose kind, battery answers and USB ids the test chooses.
class ZephyraDouble : public Devices::FakeZephyraDeviceImpl
{
public:
    bool dongle = false;
    std::vector<int> battery{80}; // one answer per read, -1 fails; the last one repeats
    bool idsReadable = true;
    int batteryReads = 0;

    bool isDongle() const override { return dongle; }
    bool readBatteryLevel(unsigned char& level) override
    {
        const int answer = battery[std::min<size_t>(static_cast<size_t>(batteryReads), battery.size() - 1)];
        ++batteryReads;
        if (answer < 0)
            return false;
        level = static_cast<unsigned char>(answer);
        return true;
    }
    bool getVidPid(unsigned short& vid, unsigned short& pid) const override
    {
        vid = 0x1038;
        pid = 0x12ad;
        return idsReadable;
    }
};

} // namespace ZephyraFwTest
