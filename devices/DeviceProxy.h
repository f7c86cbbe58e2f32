#pragma once

#include "IDeviceImpl.h"

#include <QObject>

namespace Devices {

// Holds the device the user interface currently shows and tells the device
// models when it changes. Never empty: with no device selected it holds the
// null device. GUI thread only.
class DeviceProxy : public QObject
{
    Q_OBJECT

public:
    DeviceProxy();
    ~DeviceProxy() override;

    void resetImpl();
    // False for an empty pointer; true without signals for the current device.
    bool setDevice(const SharedDeviceImpl& device);

    SharedDeviceImpl getDevice() const;
    uint64_t getInstanceId() const;
    DeviceType getDeviceType() const;
    DeviceCategory getCategory() const;

signals:
    void deviceReady();
    // Emitted before the device changes, so receivers can still use the old one.
    void deviceLost();

private:
    SharedDeviceImpl m_device;
};

} // namespace Devices
