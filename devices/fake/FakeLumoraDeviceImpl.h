/*
 * Declares the simulated Lumora, reported as a Simulated device of type Lumora that is its own
 * ILumoraDeviceMain.
 */
#pragma once

#include "IDeviceImpl.h"
#include "ILumoraDeviceMain.h"

#include <atomic>

namespace Devices {

// Simulated Lumora: keeps written values in memory; the automatic shutdown and
// the band gains cannot be changed.
class FakeLumoraDeviceImpl : public IDeviceImpl, public ILumoraDeviceMain
{
public:
    // Nothing to set up; reads return the member initializers below until a set replaces them.
    FakeLumoraDeviceImpl() = default;

    bool isValid() const override { return true; }
    DeviceCategory getCategory() const override { return DeviceCategory::Simulated; }
    DeviceType getDeviceType() const override { return DeviceType::Lumora; }
    // Returns itself, so the device and its Lumora interface are one object.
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

    // Calls the callback once, at once, on the calling thread; nothing later.
    QMetaObject::Connection connectDynamicsUpdatedCallback(QObject* context,
                                                           const std::function<void()>& callback) override;
    bool disconnectDynamicsUpdatedCallback(QObject* context) override;
    // No firmware access: callers get null and have no updater to drive.
    Platform::KadrelFirmwareApi* getFirmwareApi() override { return nullptr; }

private:
    // Atomics, so a set on one thread and a read on another don't race. Reads start at preset 0,
    // game/voice mix 50, wireless/Bluetooth mix 8, mic level 50 and sidetone off.
    std::atomic<unsigned> m_currentEqPreset{0};
    std::atomic<unsigned> m_gameVoiceMix{50};
    std::atomic<unsigned> m_wirelessBtMix{8};
    std::atomic<unsigned> m_micLevel{50};
    std::atomic<bool> m_sidetone{false};
};

} // namespace Devices
