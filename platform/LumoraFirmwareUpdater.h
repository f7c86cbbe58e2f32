#pragma once

#include "IDeviceImpl.h"
#include "lumora/LumoraFwType.h"

#include <QObject>

namespace Platform {

// Installs a firmware bundle on a Lumora headset and publishes its status
// and progress for the user interface.
class LumoraFirmwareUpdater : public QObject
{
    Q_OBJECT

public:
    struct StatusParams
    {
        float progress = 0.0f; // 0 to 1
        LumoraFwType part = LumoraFwType::None;
    };

    enum Status
    {
        ReadyToStart = 0,
        Installing = 1,
        // The switch to the new set was asked for; the headset should leave.
        WaitingForRemoval = 2,
        WaitingForArrival = 3,
        Succeeded = 4,
        Failed = 5,
        SwitchRefused = 6,
    };

    using QObject::QObject;
    ~LumoraFirmwareUpdater() override = default;

    // params may be null.
    virtual Status getStatus(StatusParams* params) const = 0;
    virtual bool start(const Devices::SharedDeviceImpl& device) = 0;

signals:
    void sigStatusChanged();
    void sigProgressChanged();
    void sigFwTypeChanged();
};

} // namespace Platform
