#pragma once

#include "IDeviceImpl.h"

#include <QObject>

namespace Platform {

// Writes a saved firmware image into a Zephyra headset or dongle. Status and
// progress are published on the main thread.
class IZephyraFwUpdater : public QObject
{
    Q_OBJECT

public:
    struct StatusParams
    {
        float progress = 0.0f; // 0 to 1
    };

    enum Status : int
    {
        NotStarted = 0,
        Started = 1,  // transfer under way
        Applying = 2, // the new firmware is being applied
        Succeeded = 3,
        Failed = 4,
    };

    using QObject::QObject;
    ~IZephyraFwUpdater() override = default;

    // params may be null.
    virtual Status getStatus(StatusParams* params) const = 0;
    virtual bool start(const Devices::SharedDeviceImpl& device) = 0;

signals:
    void sigStatusChanged();
    void sigProgressChanged();
};

} // namespace Platform
