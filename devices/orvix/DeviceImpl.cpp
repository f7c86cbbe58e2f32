/*
 * Drives a real Orvix headset. The constructor probes vendor ids, then builds the DSP records:
 * host data first, then the meters, params and command queue that it locates. It reads the
 * firmware versions and the sound mode, and only after that starts the periodic link check. Most
 * setting and status calls forward to the shared transport, while personalization goes through the
 * DSP command queue and is cached under a mutex. WNX-dependent calls check m_wnxValid first,
 * because a failed WNX setup releases those records and leaves the device usable without them.
 */
#include "orvix/DeviceImpl.h"

#include "GlobalLogger.h"
#include "orvix/Converters.h"
#include "orvix/R2ClibAPIClient.h"
#include "orvix/R2ClibTransport.h"
#include "orvix/WaitClock.h"
#include "orvix/WnxCommandQueue2.h"
#include "orvix/WnxHostData2.h"
#include "orvix/WnxMeters2.h"
#include "orvix/WnxParams2.h"

#include <vector>

namespace Devices {

namespace {

constexpr uint8_t SuspiciousGd32Versions[] = {0, 240};
constexpr unsigned char MaxMicLevel = 100;
constexpr int DfuResetSleepMs = 3000;

} // namespace

DeviceImpl::DeviceImpl(Platform::R2ClibAPIClient* client, bool headTracking, const WaitClock* clock)
    : m_client(client), m_clock(clock ? clock : &WaitClock::System()),
      m_transport(std::make_unique<R2ClibTransport>(client)),
      m_headTrackingAvailable(headTracking)
{
    // Without the expected DSP id nothing else is attempted: m_initialised stays false, no timer
    // starts and isValid() reports false.
    if (!checkIds())
        return;
    // A WNX failure only disables WNX features through dropWnx(); construction goes on.
    initWnx();
    // Unreadable firmware versions leave the device uninitialised and without a link check.
    if (!initFwVersions())
        return;
    // A failed read only marks the sound mode unavailable; m_soundMode keeps its Surround7_1
    // default.
    m_soundModeAvailable = m_transport->readSoundMode(m_soundMode);
    m_initialised = true;

    m_timers = std::make_unique<Utils::TimersThread>(4);
    Utils::TimersThread::StartParams params;
    params.mode = Utils::TimersThread::FromRunStart;
    // The callback captures this, so the timer must be stopped before the object goes away; the
    // destructor and switchToDFU() do that.
    m_useTimerId = m_timers->startTimer(0, LinkCheckPeriodMs, [this] { onUse(); }, params);
}

DeviceImpl::~DeviceImpl()
{
    // Stopping the timer and then destroying the timers thread explicitly ends all onUse() calls
    // before the transport and other members are destroyed.
    stopUseTimer();
    m_timers.reset();
}

// Sets m_dspPresent as a side effect, so detect() refreshes isValid() as well.
bool DeviceImpl::checkIds()
{
    // A codec that reports the vendor's own id is some other product.
    if (m_transport->readCodecVid() == RealtekVendorId) {
        m_dspPresent = false;
        return false;
    }
    // readDspVid() gives 0 on a failed access, so an unreachable DSP also counts as absent.
    m_dspPresent = m_transport->readDspVid() == RealtekVendorId;
    return m_dspPresent;
}

bool DeviceImpl::isValid() const
{
    return m_dspPresent && m_initialised;
}

bool DeviceImpl::initWnx()
{
    auto& log = GlobalLogger::Instance();
    // Every failure path logs and releases whatever records were already built, so no half-built
    // WNX state remains.
    auto fail = [&] {
        log.message(QtDebugMsg, "WNX is invalid, WNX functionality is disabled for now.");
        dropWnx();
        return false;
    };

    // Host data is built first because the other three records are located and sized by addresses
    // and counts read from it.
    m_hostData = std::make_unique<WnxHostData2>(m_transport.get(), m_transport->readHostDataAddr(), m_clock);
    if (!m_hostData->isValid()) {
        log.message(QtWarningMsg, "WNX Host Data is invalid.");
        return fail();
    }
    m_meters = std::make_unique<WnxMeters2>(m_transport.get(), m_hostData->getWnxMeter2IdsAddr(),
                                            m_hostData->getWnxMetersCount(), m_hostData->getWnxMeter2ValuesAddr());
    if (!m_meters->isValid()) {
        log.message(QtWarningMsg, "WNX Meters are invalid.");
        return fail();
    }
    m_params = std::make_unique<WnxParams2>(m_transport.get(), m_hostData->getWnxParamsIdsAddr(),
                                            m_hostData->getWnxParamsCount(), m_hostData->getWnxParamsValuesAddr());
    if (!m_params->isValid()) {
        log.message(QtWarningMsg, "WNX Params are invalid.");
        return fail();
    }
    m_commandQueue = std::make_unique<WnxCommandQueue2>(m_transport.get(), m_hostData->getWnxCmdQueueAddr(),
                                                        m_hostData->getWnxCmdQueueLen());
    if (!m_commandQueue->isValid()) {
        log.message(QtWarningMsg, "WNX Command Queue is invalid.");
        return fail();
    }
    if (!initPersonalizationSettings())
        return fail();
    m_wnxValid = true;
    return true;
}

bool DeviceImpl::initPersonalizationSettings()
{
    auto& log = GlobalLogger::Instance();
    // The params record is read only after the DSP signals a params update; a wait longer than
    // WaitTimeoutMs fails the setup.
    if (!m_hostData->waitForUpdate(WnxHostData2::WaitParams, WaitTimeoutMs)) {
        log.message(QtWarningMsg, "Failed waiting for WNX params update.");
        return false;
    }
    double headCircumference = 0;
    double interAuralArc = 0;
    double roomAmbience = 0;
    if (!m_params->readHeadCircumference(headCircumference) || !m_params->readInterAuralArc(interAuralArc)
        || !m_params->readRoomAmbience(roomAmbience)) {
        log.message(QtWarningMsg, "Failed reading personalization settings.");
        return false;
    }
    // The lock covers only the cache write; all three reads happen before it, which keeps the
    // mutex out of headset traffic.
    std::lock_guard<std::mutex> lock(m_personalizationMutex);
    m_personalization.setHeadCircumference(headCircumference, UnitsType_Centimeters);
    m_personalization.setInterAuralArc(interAuralArc, UnitsType_Centimeters);
    m_personalization.setRoomAmbience(roomAmbience);
    return true;
}

void DeviceImpl::dropWnx()
{
    m_wnxValid = false;
    m_commandQueue.reset();
    m_params.reset();
    m_meters.reset();
    m_hostData.reset();
}

bool DeviceImpl::initFwVersions()
{
    if (!m_transport->readGd32FwVersion(m_gd32FwVersion))
        return false;
    bool ok = true;
    // A version of 0 or 240 triggers exactly one re-read, and whatever that second read returns is
    // kept, even if it is again one of these values.
    for (uint8_t suspicious : SuspiciousGd32Versions) {
        if (m_gd32FwVersion == suspicious) {
            GlobalLogger::Instance().message(QtWarningMsg, "gd32 version doesn't seem to be correct - %u, read it again...",
                                             unsigned(m_gd32FwVersion));
            ok = m_transport->readGd32FwVersion(m_gd32FwVersion);
            break;
        }
    }
    if (ok)
        ok = m_transport->readWnx7000FwVersion(m_wnx7000FwVersion)
             && m_transport->readAlc4042FwVersion(m_alc4042FwVersion);
    // Only the low byte of each DSP version word is kept, and this masking runs even when a read
    // failed.
    m_wnx7000FwVersion &= 0xFF;
    m_alc4042FwVersion &= 0xFF;
    return ok;
}

bool DeviceImpl::setPersonalizationSettings(const DeviceData::PersonalizationSettings& s)
{
    if (!m_wnxValid)
        return false;
    // The cache is copied under the lock and compared outside it, since the mutex is never held
    // during headset traffic.
    DeviceData::PersonalizationSettings current;
    {
        std::lock_guard<std::mutex> lock(m_personalizationMutex);
        current = m_personalization;
    }
    // Unchanged settings need no DSP round trip and count as success.
    if (s == current)
        return true;

    // != also counts a NaN as a change.
    std::vector<WnxCommandQueue2::Param> params;
    // Only changed fields are queued, each converted to a Q31 word; for example, a new head
    // circumference alone yields one HeadCircumference entry.
    if (s.getHeadCircumference(UnitsType_Centimeters) != current.getHeadCircumference(UnitsType_Centimeters))
        params.emplace_back(WnxParams2::HeadCircumference,
                            Converters::CmToWnxUint(s.getHeadCircumference(UnitsType_Centimeters)));
    if (s.getInterAuralArc(UnitsType_Centimeters) != current.getInterAuralArc(UnitsType_Centimeters))
        params.emplace_back(WnxParams2::InterAuralArc,
                            Converters::CmToWnxUint(s.getInterAuralArc(UnitsType_Centimeters)));
    if (s.getRoomAmbience() != current.getRoomAmbience())
        params.emplace_back(WnxParams2::RoomAmbience, Converters::RoomAmbienceToWnxUint(s.getRoomAmbience()));

    // On a queue or wait failure the cache keeps the old values, so a later call with the same
    // settings sends the write again.
    if (!m_commandQueue->setParams(params))
        return false;
    // Only a write the DSP has taken becomes the cache.
    if (!m_hostData->waitForUpdate(WnxHostData2::WaitCommandQueue, WaitTimeoutMs))
        return false;
    std::lock_guard<std::mutex> lock(m_personalizationMutex);
    m_personalization = s;
    return true;
}

bool DeviceImpl::setEqProfile(DeviceData::EqProfile profile)
{
    return m_transport->writeEqProfile(profile);
}

bool DeviceImpl::loadPersonalizationSettings(DeviceData::PersonalizationSettings& s)
{
    std::lock_guard<std::mutex> lock(m_personalizationMutex);
    s = m_personalization;
    return true;
}

bool DeviceImpl::loadSoundMode(DeviceData::SoundMode& mode, bool& available)
{
    available = m_soundModeAvailable;
    if (available)
        mode = m_soundMode;
    return true;
}

bool DeviceImpl::loadFwVersions(unsigned& alc4042, unsigned& gd32, unsigned& wnx7000)
{
    alc4042 = m_alc4042FwVersion;
    gd32 = m_gd32FwVersion;
    wnx7000 = m_wnx7000FwVersion;
    return true;
}

bool DeviceImpl::loadWnxValid(bool& valid)
{
    valid = m_wnxValid;
    return true;
}

bool DeviceImpl::readHeadPosition(QQuaternion& q)
{
    if (!m_wnxValid)
        return false;
    // The head position is read only after a fresh meters update; a wait longer than WaitTimeoutMs
    // fails the call.
    if (!m_hostData->waitForUpdate(WnxHostData2::WaitMeters, WaitTimeoutMs))
        return false;
    return m_meters->readHeadPosition(q);
}

bool DeviceImpl::readStatus3D(DeviceData::Status3D& status)
{
    return m_transport->readStatus3D(status);
}

bool DeviceImpl::readMicLevel(unsigned char& level)
{
    unsigned char value = 0;
    if (!m_transport->readMicLevel(value))
        return false;
    // A level above 100 gets one retry. If that read also fails or is still above 100, the call
    // fails and level is left untouched.
    if (value > MaxMicLevel) {
        GlobalLogger::Instance().message(QtWarningMsg, "mic level isn't correct - %u, read it again...", unsigned(value));
        if (!m_transport->readMicLevel(value) || value > MaxMicLevel)
            return false;
    }
    level = value;
    return true;
}

bool DeviceImpl::readMicMute(bool& muted)
{
    return m_transport->readMicMute(muted);
}

bool DeviceImpl::readBatteryPercentage(double& percent)
{
    return m_transport->readBatteryPercentage(percent);
}

bool DeviceImpl::readEqProfilie(DeviceData::EqProfile& profile)
{
    return m_transport->readEqProfile(profile);
}

bool DeviceImpl::setBatteryChargingEnabled(bool on)
{
    return m_transport->setBatteryChargingEnabled(on);
}

bool DeviceImpl::set3dStatus(DeviceData::Status3D status)
{
    return m_transport->setStatus3d(status);
}

bool DeviceImpl::centralize()
{
    return m_transport->centralize_3d();
}

bool DeviceImpl::setSoundMode(DeviceData::SoundMode mode)
{
    return m_transport->setSoundMode(mode);
}

bool DeviceImpl::isHeadtrackingAvailable() const
{
    return m_headTrackingAvailable;
}

bool DeviceImpl::startRecalibration()
{
    return m_transport->startRecalibration();
}

bool DeviceImpl::switchToDFU(bool resetDspFirst)
{
    // The link check is stopped first so no periodic read reaches the headset while it resets or
    // changes mode.
    stopUseTimer();
    if (resetDspFirst) {
        if (!m_transport->resetDsp())
            return false;
        // The sleep goes through m_clock, so a substituted WaitClock decides how long the reset
        // wait really takes.
        m_clock->sleepMs(DfuResetSleepMs);
    }
    return m_transport->switchToDFU();
}

void DeviceImpl::stopUseTimer()
{
    if (m_timers)
        m_timers->stopTimer(m_useTimerId);
}

bool DeviceImpl::detect()
{
    return checkIds();
}

void DeviceImpl::onUse()
{
    // The value is ignored; the read only exercises the link, and a failed access makes the client
    // close the device and emit deviceGone().
    m_transport->readDspVid();
}

} // namespace Devices
