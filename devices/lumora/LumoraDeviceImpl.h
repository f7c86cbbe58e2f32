/*
 * Declares the real Lumora, a Hardware device of type Lumora that is its own ILumoraDeviceMain and
 * owns a firmware wrapper around the same client.
 */
#pragma once

#include "IDeviceImpl.h"
#include "ILumoraDeviceMain.h"

#include <memory>
#include <string>
#include <vector>

namespace Platform {
class KadrelApiClient;
class KadrelFirmwareApi;
} // namespace Platform

namespace Devices {

// The real Lumora over the accessory-link client. Built on the bus thread,
// afterwards used from the GUI thread only; the client's signals come from the
// accessory link's threads.
class LumoraDeviceImpl : public IDeviceImpl, public ILumoraDeviceMain
{
public:
    // Presets 0..4, each holding exactly ten gains. init, setEqBand and loadEqPresetBands all
    // check against these.
    static constexpr unsigned kPresetCount = 5;
    static constexpr unsigned kBandCount = 10;

    // The client is a process-wide singleton and is not owned.
    explicit LumoraDeviceImpl(Platform::KadrelApiClient* client);
    ~LumoraDeviceImpl() override;

    // Set once in the constructor. It is false when there was no client or headset, or when any
    // step of init failed.
    bool isValid() const override { return m_valid; }
    DeviceCategory getCategory() const override { return DeviceCategory::Hardware; }
    DeviceType getDeviceType() const override { return DeviceType::Lumora; }
    ILumoraDeviceMain* getLumoraDevice() override { return this; }

    bool setSidetone(bool on) override;
    bool setGameVoiceMix(unsigned mix) override;
    bool setWirelessBtMix(unsigned mix) override;
    bool setAutoShutdownMinutes(unsigned minutes) override;
    bool setCurrentEqPreset(unsigned preset) override;
    bool setEqBand(unsigned preset, unsigned band, int gain) override;
    bool setMicLevel(unsigned level) override;

    bool loadAutoShutdownMinutes(unsigned& minutes) override;
    bool loadEqPresetBands(unsigned preset, std::vector<int>& gains) override;
    bool loadFirmwareVersion(std::string& version) override;

    bool readMicMute(bool& muted) override;
    bool readSidetone(bool& on) override;
    bool readMicLevel(unsigned& level) override;
    bool readBatteryLevel(unsigned& level) override;
    bool readCurrentEqPreset(unsigned& preset) override;
    bool readGameVoiceMix(unsigned& mix) override;
    bool readWirelessBtMix(unsigned& mix) override;

    QMetaObject::Connection connectDynamicsUpdatedCallback(QObject* context,
                                                           const std::function<void()>& callback) override;
    bool disconnectDynamicsUpdatedCallback(QObject* context) override;
    // Never null, because the wrapper is built in the constructor even for a null client.
    Platform::KadrelFirmwareApi* getFirmwareApi() override;

private:
    // Called only from the constructor, and only with a non-null client that has a device.
    bool init();

    Platform::KadrelApiClient* m_client;
    // Created for every construction; with a null client it simply fails each call.
    std::unique_ptr<Platform::KadrelFirmwareApi> m_firmwareApi;
    bool m_valid = false;
    std::string m_firmwareVersion;
    // One vector per preset. One not holding exactly ten gains marks a preset that can't be read
    // or written.
    std::vector<std::vector<int>> m_eqPresets;
    // Cached minutes; setAutoShutdownMinutes compares against this to skip repeated writes.
    unsigned m_autoShutdownMinutes = 0;
};

} // namespace Devices
