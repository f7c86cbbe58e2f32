/*
 * Mirrors the Lumora's settings in plain fields for the user interface. onDeviceReady loads the
 * firmware version, the shutdown time, every EQ preset and the current readings, then subscribes
 * to the headset's dynamics callback. onDynamicsUpdated re-reads the live values through refresh,
 * which signals only real changes. Setters go through writeSetting, which updates the cache and
 * signals before writing and rolls back on failure; setMicLevel instead writes and then reads
 * back. onDeviceLost unsubscribes and drops the handle.
 */
#include "device_models/LumoraDeviceModel.h"

#include "DeviceProxy.h"
#include "ILumoraDeviceMain.h"
#include "device_models/LumoraDynamicsModel.h"

#include <algorithm>

namespace DeviceModels {

// Starts with kPresetCount presets of kBandCount zero gains, the shape that every later load must
// match.
LumoraDeviceModel::LumoraDeviceModel(Devices::DeviceProxy* proxy)
    : QObject(nullptr),
      m_proxy(proxy),
      m_device(proxy->getDevice()),
      m_main(m_device->getLumoraDevice()),
      m_dynamics(std::make_unique<LumoraDynamicsModel>(proxy)),
      m_eqPresets(kPresetCount, std::vector<int>(kBandCount, 0))
{
    // Only a Lumora is held.
    if (!m_main)
        m_device.reset();
    connect(m_proxy, &Devices::DeviceProxy::deviceReady, this, &LumoraDeviceModel::onDeviceReady);
    connect(m_proxy, &Devices::DeviceProxy::deviceLost, this, &LumoraDeviceModel::onDeviceLost);
}

LumoraDeviceModel::~LumoraDeviceModel() = default;

template <typename T, typename Write, typename Notify>
bool LumoraDeviceModel::writeSetting(T& cache, T value, Write write, Notify notify)
{
    // Example: with cache 3 and value 5, the cache becomes 5 and notify runs; if the write fails,
    // the cache returns to 3 and notify runs again. An equal value returns true even without a
    // device.
    if (cache == value)
        return true;
    if (!m_main)
        return false;
    // Kept alive across the signals, whose receivers may switch the device.
    const Devices::SharedDeviceImpl device = m_device;
    Devices::ILumoraDeviceMain* main = m_main;
    const T previous = cache;
    cache = value;
    notify();
    if (write(*main, value))
        return true;
    cache = previous;
    notify();
    return false;
}

template <typename T>
bool LumoraDeviceModel::refresh(Devices::ILumoraDeviceMain& main, T& cache, bool (Devices::ILumoraDeviceMain::*read)(T&),
                                void (LumoraDeviceModel::*changed)())
{
    T value = cache;
    if (!(main.*read)(value))
        return false;
    // Unlike writeSetting, a successful read of an unchanged value emits nothing. A failed read
    // leaves the cache as it was and returns false.
    if (value != cache) {
        cache = value;
        emit(this->*changed)();
    }
    return true;
}

bool LumoraDeviceModel::setSidetone(bool on)
{
    return writeSetting(
        m_sidetone, on, [](Devices::ILumoraDeviceMain& main, bool v) { return main.setSidetone(v); },
        [this] { emit sigSidetoneChanged(); });
}

bool LumoraDeviceModel::setGameVoiceMix(unsigned mix)
{
    return writeSetting(
        m_gameVoiceMix, mix, [](Devices::ILumoraDeviceMain& main, unsigned v) { return main.setGameVoiceMix(v); },
        [this] { emit sigGameVoiceMixChanged(); });
}

bool LumoraDeviceModel::setWirelessBtMix(unsigned mix)
{
    return writeSetting(
        m_wirelessBtMix, mix, [](Devices::ILumoraDeviceMain& main, unsigned v) { return main.setWirelessBtMix(v); },
        [this] { emit sigWirelessBtMixChanged(); });
}

bool LumoraDeviceModel::setAutoShutdownMinutes(unsigned minutes)
{
    return writeSetting(
        m_autoShutdownMinutes, minutes,
        [](Devices::ILumoraDeviceMain& main, unsigned v) { return main.setAutoShutdownMinutes(v); },
        [this] { emit sigAutoShutdownMinutesChanged(); });
}

bool LumoraDeviceModel::setCurrentEqPreset(unsigned preset)
{
    // An out-of-range preset is refused before any cache change or signal.
    if (preset >= kPresetCount)
        return false;
    return writeSetting(
        m_currentEqPreset, preset,
        [](Devices::ILumoraDeviceMain& main, unsigned v) { return main.setCurrentEqPreset(v); },
        [this] { emit sigCurrentPresetChanged(); });
}

bool LumoraDeviceModel::setEqBand(unsigned preset, unsigned band, int gain)
{
    if (preset >= kPresetCount || band >= kBandCount)
        return false;
    // Clamping happens before the cache comparison, so a gain that clamps to the stored value
    // returns true with no write.
    gain = std::clamp(gain, kMinGain, kMaxGain);
    return writeSetting(
        m_eqPresets[preset][band], gain,
        [preset, band](Devices::ILumoraDeviceMain& main, int v) { return main.setEqBand(preset, band, v); },
        [this, preset, band] { emit sigBandChanged(preset, band); });
}

bool LumoraDeviceModel::setEqBand(unsigned band, int gain)
{
    // Targets the cached current preset, which a failed readCurrentEqPreset leaves unchanged.
    return setEqBand(m_currentEqPreset, band, gain);
}

bool LumoraDeviceModel::setMicLevel(unsigned level)
{
    if (!m_main)
        return false;
    const Devices::SharedDeviceImpl device = m_device;
    // Not optimistic: the cache follows what the headset reports back, and both the write and the
    // read must succeed for a true result.
    const bool written = m_main->setMicLevel(level);
    const bool read = refresh(*m_main, m_micLevel, &Devices::ILumoraDeviceMain::readMicLevel,
                              &LumoraDeviceModel::sigMicLevelChanged);
    return written && read;
}

int LumoraDeviceModel::getEqBand(unsigned preset, unsigned band) const
{
    // Out-of-range indices read as 0, not as an error.
    if (preset >= kPresetCount || band >= kBandCount)
        return 0;
    return m_eqPresets[preset][band];
}

int LumoraDeviceModel::getEqBand(unsigned band) const
{
    return getEqBand(m_currentEqPreset, band);
}

void LumoraDeviceModel::onDeviceReady()
{
    m_device = m_proxy->getDevice();
    m_main = m_device->getLumoraDevice();
    if (!m_main) {
        m_device.reset();
        return;
    }

    // A failed load or read keeps the previous value.
    std::string fwVersion;
    if (m_main->loadFirmwareVersion(fwVersion))
        m_fwVersion = fwVersion;
    m_main->loadAutoShutdownMinutes(m_autoShutdownMinutes);
    for (unsigned preset = 0; preset < kPresetCount; ++preset) {
        std::vector<int> gains;
        // The band list is indexed by the UI, so only a full preset is taken.
        if (m_main->loadEqPresetBands(preset, gains) && gains.size() == kBandCount)
            m_eqPresets[preset] = std::move(gains);
    }
    // These reads fill the members directly, and their results are ignored.
    m_main->readMicLevel(m_micLevel);
    m_main->readSidetone(m_sidetone);
    unsigned preset = m_currentEqPreset;
    if (m_main->readCurrentEqPreset(preset))
        m_currentEqPreset = preset;
    m_main->readGameVoiceMix(m_gameVoiceMix);
    m_main->readWirelessBtMix(m_wirelessBtMix);

    // Subscribed after the initial loads, with this as the context, so the callback runs in this
    // object's thread.
    m_main->connectDynamicsUpdatedCallback(this, [this] { onDynamicsUpdated(); });
    emit deviceReady();
}

void LumoraDeviceModel::onDeviceLost()
{
    // Unsubscribed before the handle is dropped, while m_main still points at the device.
    if (m_main)
        m_main->disconnectDynamicsUpdatedCallback(this);
    m_device.reset();
    m_main = nullptr;
}

void LumoraDeviceModel::onDynamicsUpdated()
{
    // A queued update may still arrive after the device was switched away.
    if (!m_main)
        return;
    // Held locally because a receiver of a refresh signal may switch the device, which would clear
    // m_main between reads.
    const Devices::SharedDeviceImpl device = m_device;
    Devices::ILumoraDeviceMain* main = m_main;

    refresh(*main, m_micLevel, &Devices::ILumoraDeviceMain::readMicLevel, &LumoraDeviceModel::sigMicLevelChanged);
    refresh(*main, m_sidetone, &Devices::ILumoraDeviceMain::readSidetone, &LumoraDeviceModel::sigSidetoneChanged);
    refresh(*main, m_currentEqPreset, &Devices::ILumoraDeviceMain::readCurrentEqPreset,
            &LumoraDeviceModel::sigCurrentPresetChanged);
    refresh(*main, m_gameVoiceMix, &Devices::ILumoraDeviceMain::readGameVoiceMix,
            &LumoraDeviceModel::sigGameVoiceMixChanged);
    refresh(*main, m_wirelessBtMix, &Devices::ILumoraDeviceMain::readWirelessBtMix,
            &LumoraDeviceModel::sigWirelessBtMixChanged);
}

} // namespace DeviceModels
