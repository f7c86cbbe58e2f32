#pragma once

#include <QObject>

namespace Devices {
class DeviceProxy;
}

namespace DeviceModels {
class DeviceModel;
class DeviceDynamicsModel;
} // namespace DeviceModels

namespace UIMediators {

// Decides whether the Orvix dynamics model polls: only a real headset is
// polled, and the firmware page can hold polling off while it works.
class UIPollMediator : public QObject
{
    Q_OBJECT
public:
    UIPollMediator(DeviceModels::DeviceModel* model, Devices::DeviceProxy* proxy, QObject* parent = nullptr);
    ~UIPollMediator() override;

    void onModelReady();
    void onDynamicsModelReady();
    void setPollingEnabled(bool enabled);
    void updatePolling();

private:
    DeviceModels::DeviceModel* m_model;
    DeviceModels::DeviceDynamicsModel* m_dynamics;
    Devices::DeviceProxy* m_proxy;
    bool m_enabled = true;
    bool m_hardware = false;
};

} // namespace UIMediators
