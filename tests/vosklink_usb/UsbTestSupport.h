#pragma once

// Fixture of the USB tests: the simulated HID bus, a recording notification
// centre, a hand-driven clock for reply polling and a controller of the
// test's own.

#include "VoskTestSupport.h"
#include "PollUntil.h"

#include "HidSim.h"
#include "UsbController.h"
#include "UsbInterface.h"
#include "VoskAccessorySim.h"
#include "platform/HidManager.h"
#include "platform/NotificationCenter.h"
#include "platform/TimerService.h"
#include "platform/WorkQueue.h"

#include <chrono>
#include <functional>
#include <thread>

namespace VoskTest {

using namespace std::chrono_literals;
using HidSim::VoskAccessorySim;

using QuarnelTest::pollUntil;

// Records what the controller reports to its delegate.
class RecordingCtrlDelegate : public VoskLink::UsbCtrlProtocol {
public:
    void usbControllerAdminEvent(VoskLink::adminEvent event, const VoskLink::Value&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        admin.push_back(event);
        if (onAdmin)
            onAdmin(event);
    }
    void usbControllerStatus(VoskLink::FrmWrkStatusEvent event, const VoskLink::Value&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        status.push_back(event);
    }
    size_t count(VoskLink::adminEvent e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count(admin.begin(), admin.end(), e));
    }
    size_t count(VoskLink::FrmWrkStatusEvent e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count(status.begin(), status.end(), e));
    }

    std::mutex mutex;
    std::vector<VoskLink::adminEvent> admin;
    std::vector<VoskLink::FrmWrkStatusEvent> status;
    std::function<void(VoskLink::adminEvent)> onAdmin; // called with the mutex held
};

class UsbFixture : public VoskFixture {
protected:
    void SetUp() override
    {
        VoskFixture::SetUp();
        HidSim::Bus::instance().reset();
        center = std::make_shared<VoskLink::Sys::RecordingNotificationCenter>();
        VoskLink::Sys::NotificationCenter::setDefaultCenter(center);
        clock = std::make_shared<VoskLink::Sys::ManualTimerService>();
        VoskLink::Sys::setTimerService(clock);
        controller = std::make_shared<VoskLink::UsbController>();
        // Each poll of a reply that is not ready moves the clock by 10 ms.
        controller->setPollPause([this] { clock->advance(10ms); });
    }

    void TearDown() override
    {
        if (controller)
            controller->stop();
        controller.reset();
        HidSim::Bus::instance().reset();
        VoskLink::Sys::setTimerService(nullptr);
        VoskLink::Sys::NotificationCenter::setDefaultCenter(nullptr);
        VoskFixture::TearDown();
    }

    std::vector<VoskLink::Sys::Notification> posted(const std::string& name) const
    {
        return center->posted(name);
    }

    // The accessory record of the last "HIDAccessoryConnected".
    std::shared_ptr<VoskLink::HidAccessory> lastConnected() const
    {
        auto list = center->posted(VoskLink::HIDAccessoryConnected);
        if (list.empty())
            return nullptr;
        auto* record = list.back().get<std::shared_ptr<VoskLink::HidAccessory>>("Device");
        return record ? *record : nullptr;
    }

    // Feature reports of that id the device received, in order.
    static std::vector<VoskLink::Bytes> featureReports(const HidSim::Device& device, uint8_t id)
    {
        std::vector<VoskLink::Bytes> out;
        for (const auto& t : device.transfers())
            if (t.op == HidSim::Op::SendFeatureReport && !t.bytes.empty() && t.bytes[0] == id)
                out.push_back(t.bytes);
        return out;
    }

    std::shared_ptr<VoskLink::Sys::RecordingNotificationCenter> center;
    std::shared_ptr<VoskLink::Sys::ManualTimerService> clock;
    std::shared_ptr<VoskLink::UsbController> controller;
};

} // namespace VoskTest
