/*
 * Simulated Zephyra. Mixer, voice prompt, balance, gain, power-off, sidetone and equalizer index
 * are stored in atomics and read back. The read calls forward to the matching load calls, so both
 * give the same stored value. Equalizer bands can be neither written nor loaded, and the sidetone
 * level is capped by a fixed maximum. Identity, firmware, power, mute and battery give fixed
 * answers.
 */
#include "FakeZephyraDeviceImpl.h"

#include "Enumer.h"

namespace Devices {

// Returns the enum's invalid value: the simulation has no hardware type.
ZephyraHwType FakeZephyraDeviceImpl::getHwType() const
{
    return Enumer<ZephyraHwType>::Invalid();
}

// Fails without writing vid or pid; the caller's variables keep what they held.
bool FakeZephyraDeviceImpl::getVidPid(unsigned short&, unsigned short&) const
{
    return false;
}

bool FakeZephyraDeviceImpl::setGameChatMix(unsigned char value)
{
    m_gameChatMix = value;
    return true;
}

bool FakeZephyraDeviceImpl::setVpLevel(unsigned char value)
{
    m_vpLevel = value;
    return true;
}

// Any value from 0 to 255 is accepted and stored.
bool FakeZephyraDeviceImpl::setEarcupBalance(unsigned char value)
{
    m_earcupBalance = value;
    return true;
}

bool FakeZephyraDeviceImpl::setAmpGain(unsigned char value)
{
    m_ampGain = value;
    return true;
}

bool FakeZephyraDeviceImpl::setAutoPowerOff(unsigned short seconds)
{
    m_autoPowerOff = seconds;
    return true;
}

bool FakeZephyraDeviceImpl::setSidetone(bool on)
{
    m_sidetone = on;
    return true;
}

// With the maximum of 25: level 25 is stored, while 26 fails and the previous level stays.
bool FakeZephyraDeviceImpl::setSidetoneLevel(unsigned char level)
{
    if (level > m_maxSidetoneLevel)
        return false;
    m_sidetoneLevel = level;
    return true;
}

bool FakeZephyraDeviceImpl::setEqIndex(unsigned char index)
{
    m_eqIndex = index;
    return true;
}

// Always fails; no bands are ever stored.
bool FakeZephyraDeviceImpl::setEqBands(unsigned char, const std::vector<DeviceData::ZephyraEqBandParams>&)
{
    return false;
}

bool FakeZephyraDeviceImpl::loadGameChatMix(unsigned char& value)
{
    value = m_gameChatMix;
    return true;
}

bool FakeZephyraDeviceImpl::loadVpLevel(unsigned char& value)
{
    value = m_vpLevel;
    return true;
}

bool FakeZephyraDeviceImpl::loadEarcupBalance(unsigned char& value)
{
    value = m_earcupBalance;
    return true;
}

bool FakeZephyraDeviceImpl::loadAmpGain(unsigned char& value)
{
    value = m_ampGain;
    return true;
}

bool FakeZephyraDeviceImpl::loadAutoPowerOff(unsigned short& seconds)
{
    seconds = m_autoPowerOff;
    return true;
}

bool FakeZephyraDeviceImpl::loadSidetone(bool& on)
{
    on = m_sidetone;
    return true;
}

bool FakeZephyraDeviceImpl::loadSidetoneLevel(unsigned char& level)
{
    level = m_sidetoneLevel;
    return true;
}

bool FakeZephyraDeviceImpl::loadMaxSidetoneLevel(unsigned char& level)
{
    level = m_maxSidetoneLevel;
    return true;
}

// Clears the caller's string and succeeds, so the version reads as empty rather than as an error.
bool FakeZephyraDeviceImpl::loadFwVersion(QString& version)
{
    version.clear();
    return true;
}

bool FakeZephyraDeviceImpl::loadDongleFwVersion(QString& version)
{
    version.clear();
    return true;
}

// Always reports the headset as powered off.
bool FakeZephyraDeviceImpl::loadPoweredOn(bool& on)
{
    on = false;
    return true;
}

bool FakeZephyraDeviceImpl::loadEqIndex(unsigned char& index)
{
    index = m_eqIndex;
    return true;
}

// Always fails and leaves the caller's vector as passed; there are no bands to load.
bool FakeZephyraDeviceImpl::loadEqBands(unsigned char, std::vector<DeviceData::ZephyraEqBandParams>&)
{
    return false;
}

bool FakeZephyraDeviceImpl::loadIsNewFilm(bool& isNew)
{
    isNew = false;
    return true;
}

bool FakeZephyraDeviceImpl::readMicMute(bool& muted)
{
    muted = false;
    return true;
}

bool FakeZephyraDeviceImpl::readBatteryLevel(unsigned char& level)
{
    level = 0;
    return true;
}

// There is no separate live reading: this returns the same stored index as loadEqIndex.
bool FakeZephyraDeviceImpl::readEqIndex(unsigned char& index)
{
    return loadEqIndex(index);
}

bool FakeZephyraDeviceImpl::readGameChatMix(unsigned char& value)
{
    return loadGameChatMix(value);
}

bool FakeZephyraDeviceImpl::readSidetone(bool& on)
{
    return loadSidetone(on);
}

bool FakeZephyraDeviceImpl::readSidetoneLevel(unsigned char& level)
{
    return loadSidetoneLevel(level);
}

} // namespace Devices
