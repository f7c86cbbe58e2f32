#pragma once

#include <QString>

#include <memory>

class App;

namespace Devices {
class DeviceProxy;
}

namespace Platform {

class AppExtensions;
class DnsSdImpl;
class FirmwareUpdater;
class HardwareBus;
class IZephyraDriversUninstaller;
class IZephyraFwUpdater;
class KeysSimulator;
class Launcher;
class R2ClibAPIClient;

// The only way callers outside this library reach the desktop
// implementations. Every Create... and GetKeysSimulator hands out a new
// object owned by the caller; QObjects come without a parent.
std::unique_ptr<HardwareBus> CreateHardwareBus();
// The process-wide codec client; not owned by the caller.
R2ClibAPIClient* GetR2ClibAPIClient();
std::unique_ptr<KeysSimulator> GetKeysSimulator();
std::unique_ptr<Launcher> CreatePlatformLauncher();
std::unique_ptr<AppExtensions> CreateAppExtensions();
std::unique_ptr<FirmwareUpdater> CreateAllFwUpdater(const QString& file, App* app, Devices::DeviceProxy* proxy);
std::unique_ptr<DnsSdImpl> CreateDnsSdImpl();
std::unique_ptr<IZephyraFwUpdater> CreateZephyraFwUpdater(const QString& file, HardwareBus& bus);
std::unique_ptr<IZephyraDriversUninstaller> CreateZephyraDriversUninstaller();

} // namespace Platform
