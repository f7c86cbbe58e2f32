/*
 * Simulated Orvix. The personalization settings and the equalizer profile are stored as written
 * and read back. Sound mode, head position, mic level, mute and battery give fixed answers. Every
 * call here returns true.
 */
#include "FakeDeviceImpl.h"

#include "Enumer.h"

namespace Devices {

// The profile starts at the enum's default, so readEqProfilie returns that value before any
// setEqProfile.
FakeDeviceImpl::FakeDeviceImpl() : m_eqProfile(Enumer<DeviceData::EqProfile>::Default())
{
}

bool FakeDeviceImpl::setPersonalizationSettings(const DeviceData::PersonalizationSettings& settings)
{
    // The settings struct is not atomic, so the lock stops a reader on another thread from copying
    // a half-written value.
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_settings = settings;
    return true;
}

bool FakeDeviceImpl::setEqProfile(DeviceData::EqProfile profile)
{
    // m_eqProfile is atomic, so this store needs no lock.
    m_eqProfile = profile;
    return true;
}

bool FakeDeviceImpl::loadPersonalizationSettings(DeviceData::PersonalizationSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    settings = m_settings;
    return true;
}

bool FakeDeviceImpl::loadSoundMode(DeviceData::SoundMode& mode, bool& available)
{
    // Reports the sound mode as unavailable, but still fills in the default mode so the caller's
    // value is defined.
    available = false;
    mode = Enumer<DeviceData::SoundMode>::Default();
    return true;
}

bool FakeDeviceImpl::readHeadPosition(QQuaternion& position)
{
    // Identity quaternion (w = 1, no vector part): the simulated head never turns.
    position = QQuaternion(1.0f, 0.0f, 0.0f, 0.0f);
    return true;
}

bool FakeDeviceImpl::readMicLevel(unsigned char& level)
{
    level = 0;
    return true;
}

bool FakeDeviceImpl::readMicMute(bool& muted)
{
    muted = false;
    return true;
}

bool FakeDeviceImpl::readBatteryPercentage(double& percentage)
{
    percentage = 0.0;
    return true;
}

bool FakeDeviceImpl::readEqProfilie(DeviceData::EqProfile& profile)
{
    profile = m_eqProfile;
    return true;
}

} // namespace Devices
