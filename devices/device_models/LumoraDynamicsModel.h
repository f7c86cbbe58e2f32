#pragma once

#include "IDeviceImpl.h"

#include <QObject>

namespace Devices {
class DeviceProxy;
class ILumoraDeviceMain;
} // namespace Devices

namespace DeviceModels {

// Mic mute and battery level of the current Lumora, refreshed whenever the
// device reports new dynamic values. GUI thread only.
class LumoraDynamicsModel : public QObject
{
    Q_OBJECT

public:
    explicit LumoraDynamicsModel(Devices::DeviceProxy* proxy);
    ~LumoraDynamicsModel() override;

    bool isMicMuted() const { return m_micMuted; }
    unsigned getBatteryLevel() const { return m_batteryLevel; }

signals:
    void deviceReady();
    // Emitted on every successful read, changed or not.
    void sigMicMuteUpdated();
    void sigBatteryLevelUpdated();

public slots:
    void onDynamicsUpdated();

private slots:
    void onDeviceReady();
    void onDeviceLost();

private:
    Devices::DeviceProxy* m_proxy;
    Devices::SharedDeviceImpl m_device;
    Devices::ILumoraDeviceMain* m_main = nullptr;
    unsigned m_batteryLevel = 0;
    bool m_micMuted = false;
};

} // namespace DeviceModels
