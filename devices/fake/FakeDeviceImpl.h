#pragma once

#include "IDeviceImpl.h"
#include "IDeviceMain.h"

#include <atomic>
#include <mutex>

namespace Devices {

// Simulated Orvix. Read from the GUI thread and from the dynamics model's
// polling threads at once, hence the atomics and the small lock.
class FakeDeviceImpl : public IDeviceImpl, public IDeviceMain
{
public:
    FakeDeviceImpl();

    bool isValid() const override { return true; }
    DeviceCategory getCategory() const override { return DeviceCategory::Simulated; }
    DeviceType getDeviceType() const override { return DeviceType::Orvix; }
    IDeviceMain* getOrvixDevice() override { return this; }

    bool setPersonalizationSettings(const DeviceData::PersonalizationSettings& settings) override;
    bool setEqProfile(DeviceData::EqProfile profile) override;
    bool loadPersonalizationSettings(DeviceData::PersonalizationSettings& settings) override;
    bool loadSoundMode(DeviceData::SoundMode& mode, bool& available) override;
    bool readHeadPosition(QQuaternion& position) override;
    bool readMicLevel(unsigned char& level) override;
    bool readMicMute(bool& muted) override;
    bool readBatteryPercentage(double& percentage) override;
    bool readEqProfilie(DeviceData::EqProfile& profile) override;

private:
    std::mutex m_settingsLock;
    DeviceData::PersonalizationSettings m_settings;
    std::atomic<DeviceData::EqProfile> m_eqProfile;
};

} // namespace Devices
