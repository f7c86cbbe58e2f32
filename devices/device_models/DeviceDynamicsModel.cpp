/*
 * Polls an Orvix through two timer threads and caches each value in an atomic field, so the
 * getters can run on any thread. onDeviceReady binds the proxy's current device and resets the
 * polling periods. poll(true) then starts the head, status and battery timers, and onDeviceLost or
 * poll(false) stops them. Each successful read updates the cache before its signal is emitted, so
 * a receiver that calls the getter sees the new value. Head orientation is not an atomic field and
 * sits behind m_headLock instead.
 */
#include "device_models/DeviceDynamicsModel.h"

#include "DeviceProxy.h"
#include "IDeviceMain.h"
#include "orvix/WaitClock.h"

namespace DeviceModels {

DeviceDynamicsModel::DeviceDynamicsModel(Devices::DeviceProxy* proxy, QObject* parent)
    : QObject(parent), m_proxy(proxy), m_device(proxy->getDevice()),
      m_main(m_device ? m_device->getOrvixDevice() : nullptr),
      m_threadA(std::make_unique<Utils::TimersThread>(4)), m_threadB(std::make_unique<Utils::TimersThread>(4)),
      m_clock(&Devices::WaitClock::System()), m_status3D(Enumer<DeviceData::Status3D>::Default()),
      m_eqProfile(Enumer<DeviceData::EqProfile>::Default())
{
    connect(m_proxy, &Devices::DeviceProxy::deviceReady, this, &DeviceDynamicsModel::onDeviceReady);
    connect(m_proxy, &Devices::DeviceProxy::deviceLost, this, &DeviceDynamicsModel::onDeviceLost);
}

DeviceDynamicsModel::~DeviceDynamicsModel()
{
    // Timers stop first, waiting out a running poll. The threads are then destroyed explicitly, so
    // no callback, which captures this, outlives the atomics declared after them.
    stopTimers();
    m_threadA.reset();
    m_threadB.reset();
}

void DeviceDynamicsModel::setWaitClock(const Devices::WaitClock* clock)
{
    // Null restores the system clock. The pointer is atomic because onBatteryPoll loads it on
    // m_threadB.
    m_clock = clock ? clock : &Devices::WaitClock::System();
}

void DeviceDynamicsModel::onDeviceReady()
{
    m_device = m_proxy->getDevice();
    m_main = m_device ? m_device->getOrvixDevice() : nullptr;
    if (!m_main) {
        m_device.reset();
        return;
    }
    m_headTrackingAvailable = m_main->isHeadtrackingAvailable();
    // Periods set before this point are overwritten with the defaults for each newly ready device.
    m_headPollingPeriodMs = DefaultHeadPollingPeriodMs;
    m_statusPollingPeriodMs = DefaultStatusPollingPeriodMs;
    emit deviceReady();

    // A simulated device is not polled unless asked; show its values at once.
    if (m_device->getCategory() != Devices::DeviceCategory::Simulated)
        return;
    readHeadPositionOnce();
    onStatusPoll();
    onEqPoll();
    double percent = 0;
    // The battery is read directly here, without the charging toggle that onBatteryPoll performs.
    if (m_main->readBatteryPercentage(percent)) {
        m_batteryPercentage = percent;
        emit sigBatteryPercentageUpdated();
    }
}

void DeviceDynamicsModel::onDeviceLost()
{
    // Timers stop before the handle is dropped, so no poll reaches a released device.
    stopTimers();
    m_device.reset();
    m_main = nullptr;
}

bool DeviceDynamicsModel::IsRunning(Utils::TimersThread& thread, Utils::TimersThread::TimerId& id)
{
    // An InvalidId short-circuits the check, so a timer that was never started is not queried.
    return id != Utils::TimersThread::InvalidId && thread.isActive(id);
}

bool DeviceDynamicsModel::poll(bool on)
{
    // Stopping always succeeds, and starting returns true even when there is no Orvix to poll.
    if (!on) {
        stopTimers();
        return true;
    }
    // Without an Orvix there is nothing to poll.
    if (!m_main)
        return true;

    Utils::TimersThread::StartParams afterPeriod;
    afterPeriod.mode = Utils::TimersThread::FromRunStart;
    // The two parameter sets differ only in an explicit zero delay, which is given to the status
    // and battery timers.
    Utils::TimersThread::StartParams atOnce = afterPeriod;
    atOnce.hasDelay = true;
    atOnce.delayMs = 0;

    // Only timers not already running are started, so a repeated poll(true) adds none. The periods
    // are read here, so setHeadPollingPeriod(50) during polling keeps the 33 ms head timer until
    // poll(false) and then poll(true).
    if (m_headTrackingAvailable && !IsRunning(*m_threadA, m_headTimerId))
        m_headTimerId = m_threadA->startTimer(0, unsigned(m_headPollingPeriodMs), [this] { onHeadPoll(); }, afterPeriod);
    if (!IsRunning(*m_threadA, m_statusTimerId))
        m_statusTimerId = m_threadA->startTimer(0, unsigned(m_statusPollingPeriodMs), [this] { onStatusPoll(); }, atOnce);
    if (!IsRunning(*m_threadB, m_batteryTimerId))
        m_batteryTimerId = m_threadB->startTimer(0, BatteryPollingPeriodMs, [this] { onBatteryPoll(); }, atOnce);
    return true;
}

bool DeviceDynamicsModel::isPolling() const
{
    // The ids are copied because IsRunning takes its id by non-const reference and this method is
    // const.
    Utils::TimersThread::TimerId head = m_headTimerId;
    Utils::TimersThread::TimerId status = m_statusTimerId;
    Utils::TimersThread::TimerId battery = m_batteryTimerId;
    return IsRunning(*m_threadA, head) || IsRunning(*m_threadA, status) || IsRunning(*m_threadB, battery);
}

void DeviceDynamicsModel::stopTimers()
{
    m_threadA->stopTimer(m_headTimerId);
    m_threadA->stopTimer(m_statusTimerId);
    m_threadB->stopTimer(m_batteryTimerId);
}

bool DeviceDynamicsModel::isHeadtrackingAvailable() const
{
    return m_headTrackingAvailable;
}

bool DeviceDynamicsModel::setHeadPollingPeriod(int ms)
{
    if (ms < MinPollingPeriodMs)
        return false;
    m_headPollingPeriodMs = ms;
    return true;
}

bool DeviceDynamicsModel::setStatusPollingPeriod(int ms)
{
    if (ms < MinPollingPeriodMs)
        return false;
    m_statusPollingPeriodMs = ms;
    return true;
}

QQuaternion DeviceDynamicsModel::getHeadPosition() const
{
    // Busy-waits without yielding; the lock guards only one quaternion copy, which keeps the wait
    // short.
    while (m_headLock.test_and_set(std::memory_order_acquire)) {
    }
    const QQuaternion q = m_headPosition;
    m_headLock.clear(std::memory_order_release);
    return q;
}

void DeviceDynamicsModel::storeHeadPosition(const QQuaternion& q)
{
    while (m_headLock.test_and_set(std::memory_order_acquire)) {
    }
    m_headPosition = q;
    m_headLock.clear(std::memory_order_release);
}

DeviceData::Status3D DeviceDynamicsModel::getStatus3D() const
{
    return m_status3D;
}

unsigned char DeviceDynamicsModel::getMicLevel() const
{
    return m_micLevel;
}

bool DeviceDynamicsModel::isMicMuted() const
{
    return m_micMuted;
}

double DeviceDynamicsModel::getBatteryPercentage() const
{
    return m_batteryPercentage;
}

bool DeviceDynamicsModel::isChargingDisabled() const
{
    return m_chargingDisabled;
}

DeviceData::EqProfile DeviceDynamicsModel::getEqProfile() const
{
    return m_eqProfile;
}

bool DeviceDynamicsModel::isReadingBattery() const
{
    return m_readingBattery;
}

void DeviceDynamicsModel::forceEqPoll()
{
    onEqPoll();
}

void DeviceDynamicsModel::onEqPoll()
{
    DeviceData::EqProfile profile = m_eqProfile;
    // Emits on every successful read, even when the profile is unchanged.
    if (m_main && m_main->readEqProfilie(profile)) {
        m_eqProfile = profile;
        emit sigEqProfileUpdated();
    }
}

void DeviceDynamicsModel::setReadingBattery(bool reading)
{
    m_readingBattery = reading;
    emit sigReadingBatteryUpdated();
}

void DeviceDynamicsModel::readHeadPositionOnce()
{
    // A failed read leaves the identity, not a stale orientation.
    QQuaternion q;
    const bool ok = m_main && m_main->readHeadPosition(q);
    // The store happens even when the read fails, so getHeadPosition then returns the identity;
    // the signal fires only on success.
    storeHeadPosition(q);
    if (ok)
        emit sigHeadPositionUpdated();
}

void DeviceDynamicsModel::onHeadPoll()
{
    readHeadPositionOnce();
}

void DeviceDynamicsModel::onStatusPoll()
{
    if (!m_main)
        return;
    DeviceData::Status3D status = m_status3D;
    if (m_main->readStatus3D(status)) {
        m_status3D = status;
        emit sigStatus3dUpdated();
    }
    unsigned char level = 0;
    if (m_main->readMicLevel(level)) {
        m_micLevel = level;
        emit sigMicLevelUpdated();
    }
    bool muted = false;
    if (m_main->readMicMute(muted)) {
        m_micMuted = muted;
        emit sigMicMuteUpdated();
    }
}

void DeviceDynamicsModel::onBatteryPoll()
{
    // Its destructor clears the reading flag on every return path, including the early one, so
    // each true from setReadingBattery is followed by a false.
    struct Done
    {
        DeviceDynamicsModel* self;
        ~Done() { self->setReadingBattery(false); }
    };

    setReadingBattery(true);
    const Done done{this};
    // If charging cannot be turned off, the battery is not read at all.
    if (!m_main || !m_main->setBatteryChargingEnabled(false))
        return;
    m_chargingDisabled = true;
    // Blocks m_threadB for BatterySettleMs, 3000 ms, with charging off the whole time.
    m_clock.load()->sleepMs(BatterySettleMs);
    double percent = 0;
    if (m_main->readBatteryPercentage(percent)) {
        m_batteryPercentage = percent;
        emit sigBatteryPercentageUpdated();
    }
    // If re-enabling fails, m_chargingDisabled stays true and isChargingDisabled reports it.
    if (m_main->setBatteryChargingEnabled(true))
        m_chargingDisabled = false;
}

} // namespace DeviceModels
