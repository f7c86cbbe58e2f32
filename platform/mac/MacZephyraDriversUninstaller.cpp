/*
 * Desktop stubs of the Zephyra driver uninstaller: support is reported absent, the status is
 * always failed, start does nothing, no headset counts as connected, and an uninstall request
 * answers with the connected-device status.
 */
#include "MacZephyraDriversUninstaller.h"

#include "PlatformFactories.h"

namespace Platform {

bool IZephyraDriversUninstaller::IsSupported()
{
    return false;
}

IZephyraDriversUninstaller::DrStatus MacZephyraDriversUninstaller::getStatus() const
{
    return DrFailed;
}

void MacZephyraDriversUninstaller::start() {}

bool ZephyraDriversHelper::IsAnyZephyraConnected()
{
    return false;
}

IZephyraDriversUninstaller::DrStatus ZephyraDriversHelper::UninstallZephyraDrivers()
{
    return IZephyraDriversUninstaller::DrDeviceConnected;
}

std::unique_ptr<IZephyraDriversUninstaller> CreateZephyraDriversUninstaller()
{
    return std::make_unique<MacZephyraDriversUninstaller>();
}

} // namespace Platform
