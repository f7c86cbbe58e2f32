#pragma once

#include <QObject>

namespace Platform {

// Removes the Zephyra's own drivers where a system has them. The desktop needs
// none, so its implementation is inert.
class IZephyraDriversUninstaller : public QObject
{
    Q_OBJECT

public:
    // The codes the Zephyra firmware page shows.
    enum DrStatus
    {
        DrNotStarted = 0,
        DrUninstalling = 1,
        DrSuccess = 2,
        DrDeviceConnected = 3,
        DrAccessDenied = 4,
        DrFailed = 5,
    };

    using QObject::QObject;
    ~IZephyraDriversUninstaller() override = default;

    virtual DrStatus getStatus() const = 0;
    virtual void start() = 0;

    static bool IsSupported();

signals:
    void sigStatusChanged();
};

class ZephyraDriversHelper
{
public:
    static bool IsAnyZephyraConnected();
    static IZephyraDriversUninstaller::DrStatus UninstallZephyraDrivers();
};

} // namespace Platform
