#pragma once

#include "IDeviceImpl.h"

#include <QObject>

namespace Platform {

// Finds the real headsets and announces their arrival and removal. One per
// process; receivers connect queued, since both signals may come from the
// bus's worker thread.
class HardwareBus : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~HardwareBus() override = default;

public slots:
    virtual void runBus() = 0;
    virtual void stopBus(bool closeDevices) = 0;
    virtual void tryPairZephyraDongle() = 0;

signals:
    void deviceArrived(Devices::SharedDeviceImpl device);
    void deviceRemoved(Devices::SharedDeviceImpl device);
};

} // namespace Platform
