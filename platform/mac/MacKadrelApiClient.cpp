/*
 * Exposes the Kadrel client interface as a thin front over MacKadrelApiClientImpl. The constructor
 * builds the implementation from the options' clock and challenge responder and relays its five
 * signals through this object. Each method forwards its call and returns the implementation's
 * result unchanged. GetMacKadrelApiClient returns one process-wide instance, built with default
 * options on its first call.
 */
#include "mac/MacKadrelApiClient.h"

#include "mac/MacKadrelApiClientImpl.h"

namespace Platform {

// There is no QObject parent; the instance's lifetime comes from its owner, such as the
// function-local static below.
MacKadrelApiClient::MacKadrelApiClient(Options options)
    : KadrelApiClient(nullptr)
    , m_impl(std::make_unique<MacKadrelApiClientImpl>(std::move(options.clock), std::move(options.challengeResponder)))
{
    // Direct: the signals stay on the thread that raised them.
    auto* impl = m_impl.get();
    // These are signal-to-signal connections: each emission from the implementation is re-emitted
    // by this object with the same arguments.
    connect(impl, &MacKadrelApiClientImpl::deviceGone, this, &KadrelApiClient::deviceGone, Qt::DirectConnection);
    connect(impl, &MacKadrelApiClientImpl::dynamicDataUpdated, this, &KadrelApiClient::dynamicDataUpdated,
            Qt::DirectConnection);
    connect(impl, &MacKadrelApiClientImpl::installingFwFinished, this, &KadrelApiClient::installingFwFinished,
            Qt::DirectConnection);
    connect(impl, &MacKadrelApiClientImpl::installingFwFailed, this, &KadrelApiClient::installingFwFailed,
            Qt::DirectConnection);
    connect(impl, &MacKadrelApiClientImpl::installingFwProgress, this, &KadrelApiClient::installingFwProgress,
            Qt::DirectConnection);
}

// Defaulted here, where MacKadrelApiClientImpl is a complete type, so the unique_ptr can destroy
// it.
MacKadrelApiClient::~MacKadrelApiClient() = default;

// As a function-local static, it is built once on the first call, even under concurrent first
// calls, and destroyed at program exit.
MacKadrelApiClient* MacKadrelApiClient::GetMacKadrelApiClient()
{
    static MacKadrelApiClient client;
    return &client;
}

// The forwarders below add no checks; out-parameters are filled exactly as the implementation
// fills them.
bool MacKadrelApiClient::hasDevice() const { return m_impl->hasDevice(); }
bool MacKadrelApiClient::pollDynamics(bool on) { return m_impl->pollDynamics(on); }
bool MacKadrelApiClient::loadAutoShutdownMinutes(unsigned& minutes) { return m_impl->loadAutoShutdownMinutes(minutes); }
bool MacKadrelApiClient::loadEqPresetBands(unsigned preset, std::vector<int>& gains)
{
    return m_impl->loadEqPresetBands(preset, gains);
}
bool MacKadrelApiClient::loadFirmwareVersion(std::string& version) { return m_impl->loadFirmwareVersion(version); }
bool MacKadrelApiClient::setSidetone(bool on) { return m_impl->setSidetone(on); }
bool MacKadrelApiClient::setGameVoiceMix(unsigned mix) { return m_impl->setGameVoiceMix(mix); }
bool MacKadrelApiClient::setWirelessBtMix(unsigned mix) { return m_impl->setWirelessBtMix(mix); }
bool MacKadrelApiClient::setAutoShutdownMinutes(unsigned minutes) { return m_impl->setAutoShutdownMinutes(minutes); }
bool MacKadrelApiClient::setCurrentEqPreset(unsigned preset) { return m_impl->setCurrentEqPreset(preset); }
bool MacKadrelApiClient::setEqBand(unsigned preset, unsigned band, int gain)
{
    return m_impl->setEqBand(preset, band, gain);
}
bool MacKadrelApiClient::setMicLevel(unsigned level) { return m_impl->setMicLevel(level); }
bool MacKadrelApiClient::readMicMute(bool& muted) { return m_impl->readMicMute(muted); }
bool MacKadrelApiClient::readSidetone(bool& on) { return m_impl->readSidetone(on); }
bool MacKadrelApiClient::readMicLevel(unsigned& level) { return m_impl->readMicLevel(level); }
bool MacKadrelApiClient::readBatteryLevel(unsigned& level) { return m_impl->readBatteryLevel(level); }
bool MacKadrelApiClient::readCurrentEqPreset(unsigned& preset) { return m_impl->readCurrentEqPreset(preset); }
bool MacKadrelApiClient::readGameVoiceMix(unsigned& mix) { return m_impl->readGameVoiceMix(mix); }
bool MacKadrelApiClient::readWirelessBtMix(unsigned& mix) { return m_impl->readWirelessBtMix(mix); }
bool MacKadrelApiClient::installFw(LumoraFwType part, const std::vector<unsigned char>& image, unsigned bundleVersion)
{
    return m_impl->installFw(part, image, bundleVersion);
}
bool MacKadrelApiClient::setFwBundleVersion(unsigned version) { return m_impl->setFwBundleVersion(version); }
bool MacKadrelApiClient::switchFw() { return m_impl->switchFw(); }

} // namespace Platform
