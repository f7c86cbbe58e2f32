#pragma once

#include "IDeviceImpl.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Devices {
class DeviceProxy;
class ILumoraDeviceMain;
} // namespace Devices

namespace DeviceModels {

class LumoraDynamicsModel;

// Settings of the current Lumora for the user interface. Writes go to the
// headset at once; the headset's own changes arrive with the device's
// dynamics callback. GUI thread only.
class LumoraDeviceModel : public QObject
{
    Q_OBJECT

public:
    explicit LumoraDeviceModel(Devices::DeviceProxy* proxy);
    ~LumoraDeviceModel() override;

    LumoraDynamicsModel* getDynamics() const { return m_dynamics.get(); }

    unsigned getEqPresetsCount() const { return kPresetCount; }
    unsigned getEqBandsCount() const { return kBandCount; }
    std::pair<int, int> getEqBandsRange() const { return {kMinGain, kMaxGain}; }

    // An unchanged value returns true at once. A changed one is cached and
    // signalled before the write; a failed write restores the previous value
    // and signals again, so the cache shows what the headset holds.
    bool setSidetone(bool on);
    bool setGameVoiceMix(unsigned mix);
    bool setWirelessBtMix(unsigned mix);
    bool setAutoShutdownMinutes(unsigned minutes);
    bool setCurrentEqPreset(unsigned preset);
    // The gain is limited to the band range.
    bool setEqBand(unsigned preset, unsigned band, int gain);
    bool setEqBand(unsigned band, int gain);
    // The headset may move the level to its nearest step; the cache follows
    // what it reads back.
    bool setMicLevel(unsigned level);

    bool getSidetone() const { return m_sidetone; }
    unsigned getGameVoiceMix() const { return m_gameVoiceMix; }
    unsigned getWirelessBtMix() const { return m_wirelessBtMix; }
    unsigned getAutoShutdownMinutes() const { return m_autoShutdownMinutes; }
    unsigned getCurrentEqPreset() const { return m_currentEqPreset; }
    unsigned getMicLevel() const { return m_micLevel; }
    std::string getFwVersion() const { return m_fwVersion; }
    int getEqBand(unsigned preset, unsigned band) const;
    int getEqBand(unsigned band) const;

signals:
    void deviceReady();
    void sigSidetoneChanged();
    void sigGameVoiceMixChanged();
    void sigWirelessBtMixChanged();
    void sigAutoShutdownMinutesChanged();
    void sigCurrentPresetChanged();
    void sigBandChanged(uint32_t preset_id, uint32_t band_id);
    void sigMicLevelChanged();

private slots:
    void onDeviceReady();
    void onDeviceLost();

private:
    static constexpr unsigned kPresetCount = 5;
    static constexpr unsigned kBandCount = 10;
    static constexpr int kMinGain = -12;
    static constexpr int kMaxGain = 12;

    template <typename T, typename Write, typename Notify>
    bool writeSetting(T& cache, T value, Write write, Notify notify);
    // Reads one value; a changed one is cached and signalled. False when the
    // read failed (the cache stays).
    template <typename T>
    bool refresh(Devices::ILumoraDeviceMain& main, T& cache, bool (Devices::ILumoraDeviceMain::*read)(T&),
                 void (LumoraDeviceModel::*changed)());
    void onDynamicsUpdated();

    Devices::DeviceProxy* m_proxy;
    Devices::SharedDeviceImpl m_device;
    Devices::ILumoraDeviceMain* m_main = nullptr;
    std::unique_ptr<LumoraDynamicsModel> m_dynamics;
    std::string m_fwVersion;
    std::vector<std::vector<int>> m_eqPresets;
    unsigned m_currentEqPreset = 0;
    unsigned m_gameVoiceMix = 0;
    unsigned m_wirelessBtMix = 0;
    unsigned m_autoShutdownMinutes = 0;
    unsigned m_micLevel = 0;
    bool m_sidetone = false;
};

} // namespace DeviceModels
