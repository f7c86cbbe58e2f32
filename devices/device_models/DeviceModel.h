#pragma once

#include "DeviceData.h"
#include "IDeviceImpl.h"

#include <QObject>

#include <memory>

namespace Devices {
class DeviceProxy;
class IDeviceMain;
} // namespace Devices

namespace DeviceModels {

class DeviceDynamicsModel;

// The current Orvix as the user interface sees it: what is read once when
// the device becomes current, and the user's commands. GUI thread only.
class DeviceModel : public QObject
{
    Q_OBJECT
public:
    // The 3-D "on" mode needs at least this DSP firmware.
    static constexpr unsigned Min3dOnWnx7000Version = 25;

    explicit DeviceModel(Devices::DeviceProxy* proxy);
    ~DeviceModel() override;

    DeviceDynamicsModel* getDynamics() const;

    DeviceData::PersonalizationSettings getPersonalizationSettings() const;
    // The cache follows at once; it returns to the previous settings when the
    // headset does not take them.
    bool setPersonalizationSettings(const DeviceData::PersonalizationSettings& s);
    // Values outside the profile table are refused.
    bool setEqProfile(DeviceData::EqProfile profile);
    void getFwVersion(unsigned& alc4042, unsigned& gd32, unsigned& wnx7000) const;
    bool isWnxValid() const;
    bool isSoundModeAvailable(DeviceData::SoundMode& mode) const;
    bool rotate3dMode();
    bool rotateSoundMode();
    bool centralize();

signals:
    void deviceReady();
    void sigPersonalizationSettingsChanged();

private slots:
    void onDeviceReady();
    void onDeviceLost();

private:
    Devices::DeviceProxy* m_proxy;
    Devices::SharedDeviceImpl m_device;
    Devices::IDeviceMain* m_main = nullptr;
    std::unique_ptr<DeviceDynamicsModel> m_dynamics;
    DeviceData::PersonalizationSettings m_personalization;
    DeviceData::SoundMode m_soundMode = DeviceData::SoundMode(0);
    unsigned m_alc4042FwVersion = 0;
    unsigned m_gd32FwVersion = 0;
    unsigned m_wnx7000FwVersion = 0;
    bool m_wnxValid = false;
    bool m_soundModeAvailable = false;
};

} // namespace DeviceModels
