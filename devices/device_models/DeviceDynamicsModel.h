#pragma once

#include "DeviceData.h"
#include "IDeviceImpl.h"
#include "TimersThread.h"

#include <QObject>
#include <QQuaternion>

#include <atomic>
#include <memory>

namespace Devices {
class DeviceProxy;
class IDeviceMain;
class WaitClock;
} // namespace Devices

namespace DeviceModels {

// What an Orvix changes by itself: head orientation, 3-D status, microphone
// level and mute, battery and EQ profile. Head and status are polled on one
// worker thread, the slow battery read on another; every new value is
// announced with a signal emitted on that worker (receivers connect queued).
class DeviceDynamicsModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultHeadPollingPeriodMs = 33;
    static constexpr int DefaultStatusPollingPeriodMs = 1000;
    static constexpr unsigned BatteryPollingPeriodMs = 300000;
    static constexpr int MinPollingPeriodMs = 10;
    // Charging is off this long before the battery is read.
    static constexpr int BatterySettleMs = 3000;

    explicit DeviceDynamicsModel(Devices::DeviceProxy* proxy, QObject* parent = nullptr);
    ~DeviceDynamicsModel() override;

    bool poll(bool on);
    // True while a poll is queued. Stopping waits for a poll in progress, so
    // once this is false nothing polls the device any more.
    bool isPolling() const;
    bool isHeadtrackingAvailable() const;
    // Below 10 ms is refused; takes effect the next time polling starts.
    bool setHeadPollingPeriod(int ms);
    bool setStatusPollingPeriod(int ms);

    QQuaternion getHeadPosition() const;
    DeviceData::Status3D getStatus3D() const;
    unsigned char getMicLevel() const;
    bool isMicMuted() const;
    double getBatteryPercentage() const;
    bool isChargingDisabled() const;
    DeviceData::EqProfile getEqProfile() const;
    bool isReadingBattery() const;

    void forceEqPoll();
    void onEqPoll();
    void setReadingBattery(bool reading);

    // Time source of the battery poll's wait; the system clock by default.
    void setWaitClock(const Devices::WaitClock* clock);

signals:
    void deviceReady();
    void sigHeadPositionUpdated();
    void sigStatus3dUpdated();
    void sigMicLevelUpdated();
    void sigMicMuteUpdated();
    void sigBatteryPercentageUpdated();
    void sigEqProfileUpdated();
    void sigReadingBatteryUpdated();

private slots:
    void onDeviceReady();
    void onDeviceLost();

private:
    void onHeadPoll();
    void onStatusPoll();
    void onBatteryPoll();
    void readHeadPositionOnce();
    void storeHeadPosition(const QQuaternion& q);
    void stopTimers();
    static bool IsRunning(Utils::TimersThread& thread, Utils::TimersThread::TimerId& id);

    Devices::DeviceProxy* m_proxy;
    Devices::SharedDeviceImpl m_device;
    Devices::IDeviceMain* m_main = nullptr;
    std::unique_ptr<Utils::TimersThread> m_threadA;
    std::unique_ptr<Utils::TimersThread> m_threadB;
    Utils::TimersThread::TimerId m_headTimerId = Utils::TimersThread::InvalidId;
    Utils::TimersThread::TimerId m_statusTimerId = Utils::TimersThread::InvalidId;
    Utils::TimersThread::TimerId m_batteryTimerId = Utils::TimersThread::InvalidId;
    int m_headPollingPeriodMs = DefaultHeadPollingPeriodMs;
    int m_statusPollingPeriodMs = DefaultStatusPollingPeriodMs;
    std::atomic<const Devices::WaitClock*> m_clock;

    mutable std::atomic_flag m_headLock = ATOMIC_FLAG_INIT;
    QQuaternion m_headPosition;
    std::atomic<double> m_batteryPercentage{0.0};
    std::atomic<DeviceData::Status3D> m_status3D;
    std::atomic<DeviceData::EqProfile> m_eqProfile;
    std::atomic<unsigned char> m_micLevel{0};
    std::atomic<bool> m_micMuted{false};
    std::atomic<bool> m_chargingDisabled{false};
    std::atomic<bool> m_readingBattery{false};
    std::atomic<bool> m_headTrackingAvailable{false};
};

} // namespace DeviceModels
