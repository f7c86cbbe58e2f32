/*
 * Simulated Lumora. Sidetone, both mixes, the current preset and the mic level are kept in atomics
 * and read back. Writes of automatic shutdown and band gains always fail, so their loads keep
 * returning zero minutes and flat bands. Mute and battery read as fixed zeros.
 */
#include "FakeLumoraDeviceImpl.h"

namespace Devices {

namespace {
// Five presets of ten bands each. loadEqPresetBands accepts presets 0..4 only.
constexpr unsigned kPresetCount = 5;
constexpr unsigned kBandCount = 10;
// setMicLevel rejects anything above 100; 100 itself is stored.
constexpr unsigned kMaxMicLevel = 100;
} // namespace

bool FakeLumoraDeviceImpl::setSidetone(bool on)
{
    m_sidetone = on;
    return true;
}

// No range check: any mix value is stored and read back unchanged.
bool FakeLumoraDeviceImpl::setGameVoiceMix(unsigned mix)
{
    m_gameVoiceMix = mix;
    return true;
}

bool FakeLumoraDeviceImpl::setWirelessBtMix(unsigned mix)
{
    m_wirelessBtMix = mix;
    return true;
}

// Always fails, so loadAutoShutdownMinutes keeps answering 0.
bool FakeLumoraDeviceImpl::setAutoShutdownMinutes(unsigned)
{
    return false;
}

bool FakeLumoraDeviceImpl::setCurrentEqPreset(unsigned preset)
{
    m_currentEqPreset = preset;
    return true;
}

// Every band write fails, so loadEqPresetBands keeps returning all-zero gains.
bool FakeLumoraDeviceImpl::setEqBand(unsigned, unsigned, int)
{
    return false;
}

bool FakeLumoraDeviceImpl::setMicLevel(unsigned level)
{
    if (level > kMaxMicLevel)
        return false;
    m_micLevel = level;
    return true;
}

bool FakeLumoraDeviceImpl::loadAutoShutdownMinutes(unsigned& minutes)
{
    minutes = 0;
    return true;
}

// Example: preset 4 yields ten zeros, replacing whatever gains held. Preset 5 fails and leaves
// gains untouched.
bool FakeLumoraDeviceImpl::loadEqPresetBands(unsigned preset, std::vector<int>& gains)
{
    if (preset >= kPresetCount)
        return false;
    gains.assign(kBandCount, 0);
    return true;
}

bool FakeLumoraDeviceImpl::loadFirmwareVersion(std::string& version)
{
    version = "0";
    return true;
}

bool FakeLumoraDeviceImpl::readMicMute(bool& muted)
{
    muted = false;
    return true;
}

bool FakeLumoraDeviceImpl::readSidetone(bool& on)
{
    on = m_sidetone;
    return true;
}

bool FakeLumoraDeviceImpl::readMicLevel(unsigned& level)
{
    level = m_micLevel;
    return true;
}

bool FakeLumoraDeviceImpl::readBatteryLevel(unsigned& level)
{
    level = 0;
    return true;
}

bool FakeLumoraDeviceImpl::readCurrentEqPreset(unsigned& preset)
{
    preset = m_currentEqPreset;
    return true;
}

bool FakeLumoraDeviceImpl::readGameVoiceMix(unsigned& mix)
{
    mix = m_gameVoiceMix;
    return true;
}

bool FakeLumoraDeviceImpl::readWirelessBtMix(unsigned& mix)
{
    mix = m_wirelessBtMix;
    return true;
}

// The callback runs synchronously inside this call, before the connection is returned.
QMetaObject::Connection FakeLumoraDeviceImpl::connectDynamicsUpdatedCallback(QObject*,
                                                                             const std::function<void()>& callback)
{
    // An empty callback is not a case the models produce; ignore it rather
    // than throw.
    if (callback)
        callback();
    // A default Connection is invalid: nothing is connected, so the callback never runs again.
    return {};
}

bool FakeLumoraDeviceImpl::disconnectDynamicsUpdatedCallback(QObject*)
{
    // False because connect never made a connection for any context.
    return false;
}

} // namespace Devices
