/*
 * Wraps the accessory-link client as a Lumora device. The constructor runs init only when the
 * client has a headset, and init's result becomes validity. init caches the five presets' bands,
 * the shutdown minutes and the firmware version, and checks that every dynamic value can be read.
 * Writes and cached loads fail on an invalid device. Shutdown-minute and band-gain writes skip the
 * client when the cache already matches, and update the cache only after the client succeeds.
 */
#include "lumora/LumoraDeviceImpl.h"

#include "lumora/KadrelApiClient.h"
#include "lumora/KadrelFirmwareApi.h"

namespace Devices {

// The five preset vectors exist from the start but are empty, so a preset that init never filled
// fails the ten-band checks in setEqBand and loadEqPresetBands.
LumoraDeviceImpl::LumoraDeviceImpl(Platform::KadrelApiClient* client)
    : m_client(client),
      m_firmwareApi(std::make_unique<Platform::KadrelFirmwareApi>(client)),
      m_eqPresets(kPresetCount)
{
    // Without a client or headset, m_valid stays false and nothing is cached.
    if (m_client && m_client->hasDevice())
        m_valid = init();
}

LumoraDeviceImpl::~LumoraDeviceImpl() = default;

bool LumoraDeviceImpl::init()
{
    // The first failing preset ends init. Presets loaded before it stay cached, but the device is
    // invalid, so no load or write reaches them.
    for (unsigned preset = 0; preset < kPresetCount; ++preset) {
        if (!m_client->loadEqPresetBands(preset, m_eqPresets[preset]))
            return false;
    }
    if (!m_client->loadAutoShutdownMinutes(m_autoShutdownMinutes))
        return false;

    // These only prove that the client already holds every dynamic value.
    unsigned value = 0;
    bool flag = false;
    // Short-circuit: the first failing read ends the check. value is overwritten by each read and
    // then discarded.
    if (!m_client->readMicLevel(value) || !m_client->readSidetone(flag) || !m_client->readCurrentEqPreset(value) ||
        !m_client->readGameVoiceMix(value) || !m_client->readWirelessBtMix(value))
        return false;

    // The last step, so a missing firmware version alone makes the device invalid.
    return m_client->loadFirmwareVersion(m_firmwareVersion);
}

bool LumoraDeviceImpl::setSidetone(bool on)
{
    return m_valid && m_client->setSidetone(on);
}

bool LumoraDeviceImpl::setGameVoiceMix(unsigned mix)
{
    return m_valid && m_client->setGameVoiceMix(mix);
}

bool LumoraDeviceImpl::setWirelessBtMix(unsigned mix)
{
    return m_valid && m_client->setWirelessBtMix(mix);
}

bool LumoraDeviceImpl::setAutoShutdownMinutes(unsigned minutes)
{
    if (!m_valid)
        return false;
    // Example: with 10 minutes cached, a call with 10 returns true without a message, and a call
    // with 20 is sent.
    if (minutes == m_autoShutdownMinutes)
        return true;
    // Cached only once the headset took it, so a retry after a failure is sent.
    if (!m_client->setAutoShutdownMinutes(minutes))
        return false;
    m_autoShutdownMinutes = minutes;
    return true;
}

bool LumoraDeviceImpl::setCurrentEqPreset(unsigned preset)
{
    return m_valid && m_client->setCurrentEqPreset(preset);
}

bool LumoraDeviceImpl::setEqBand(unsigned preset, unsigned band, int gain)
{
    // Only presets 0..4 and bands 0..9 get through; anything else fails before the client is
    // asked.
    if (!m_valid || preset >= kPresetCount || band >= kBandCount)
        return false;
    std::vector<int>& gains = m_eqPresets[preset];
    // A preset that init failed to fill is not ten gains long, so it cannot be written.
    if (gains.size() != kBandCount)
        return false;
    // Example: band 2 cached at 3. Writing 3 returns true with no message; writing 5 is sent and
    // cached only if the client accepts it.
    if (gains[band] == gain)
        return true;
    if (!m_client->setEqBand(preset, band, gain))
        return false;
    gains[band] = gain;
    return true;
}

bool LumoraDeviceImpl::setMicLevel(unsigned level)
{
    return m_valid && m_client->setMicLevel(level);
}

bool LumoraDeviceImpl::loadAutoShutdownMinutes(unsigned& minutes)
{
    if (!m_valid)
        return false;
    minutes = m_autoShutdownMinutes;
    return true;
}

bool LumoraDeviceImpl::loadEqPresetBands(unsigned preset, std::vector<int>& gains)
{
    // The preset is range-checked before m_eqPresets is indexed, so an out-of-range preset can't
    // read past the vector.
    if (preset >= kPresetCount || !m_valid || m_eqPresets[preset].size() != kBandCount)
        return false;
    gains = m_eqPresets[preset];
    return true;
}

bool LumoraDeviceImpl::loadFirmwareVersion(std::string& version)
{
    if (!m_valid)
        return false;
    version = m_firmwareVersion;
    return true;
}

// Reads go to the client even on an invalid device; it fails them while it
// holds no values.
bool LumoraDeviceImpl::readMicMute(bool& muted)
{
    return m_client && m_client->readMicMute(muted);
}

bool LumoraDeviceImpl::readSidetone(bool& on)
{
    return m_client && m_client->readSidetone(on);
}

bool LumoraDeviceImpl::readMicLevel(unsigned& level)
{
    return m_client && m_client->readMicLevel(level);
}

bool LumoraDeviceImpl::readBatteryLevel(unsigned& level)
{
    return m_client && m_client->readBatteryLevel(level);
}

bool LumoraDeviceImpl::readCurrentEqPreset(unsigned& preset)
{
    return m_client && m_client->readCurrentEqPreset(preset);
}

bool LumoraDeviceImpl::readGameVoiceMix(unsigned& mix)
{
    return m_client && m_client->readGameVoiceMix(mix);
}

bool LumoraDeviceImpl::readWirelessBtMix(unsigned& mix)
{
    return m_client && m_client->readWirelessBtMix(mix);
}

QMetaObject::Connection LumoraDeviceImpl::connectDynamicsUpdatedCallback(QObject* context,
                                                                         const std::function<void()>& callback)
{
    // Returns an invalid Connection when the client, context or callback is missing, and connects
    // nothing.
    if (!m_client || !context || !callback)
        return {};
    // Queued: the client signals on the accessory link's thread, the callback
    // belongs to the context's thread.
    return QObject::connect(m_client, &Platform::KadrelApiClient::dynamicDataUpdated, context, callback,
                            Qt::QueuedConnection);
}

bool LumoraDeviceImpl::disconnectDynamicsUpdatedCallback(QObject* context)
{
    if (!m_client || !context)
        return false;
    // Removes every connection from the client to this context, not only dynamicDataUpdated.
    return QObject::disconnect(m_client, nullptr, context, nullptr);
}

Platform::KadrelFirmwareApi* LumoraDeviceImpl::getFirmwareApi()
{
    // Owned by this device, so the pointer stays usable only while the device lives. It is
    // returned even when the device is invalid.
    return m_firmwareApi.get();
}

} // namespace Devices
