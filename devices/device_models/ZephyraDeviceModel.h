#pragma once

#include "DeviceData.h"
#include "IDeviceImpl.h"
#include "TimersThread.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Devices {
class DeviceProxy;
class IZephyraDeviceMain;
} // namespace Devices

namespace DeviceModels {

// Settings of the current Zephyra for the user interface. A setter shows the
// change at once and queues the write; a 10 ms tick on the worker sends one
// queued write at a time, so a slider moved quickly ends in one write of its
// last value and the slow headset never blocks the GUI. Status and battery
// are polled on the worker; polled values and failed writes are published on
// the GUI thread every 100 ms. GUI thread only, except where noted.
class ZephyraDeviceModel : public QObject
{
    Q_OBJECT

public:
    class Buffer;
    using EqBands = std::vector<DeviceData::ZephyraEqBandParams>;

    static constexpr int kMinEqGain = -12;
    static constexpr int kMaxEqGain = 12;

    explicit ZephyraDeviceModel(Devices::DeviceProxy* proxy);
    // Tests drive the worker's timers with their own clock.
    ZephyraDeviceModel(Devices::DeviceProxy* proxy, Utils::TimersThread::RawClock clock);
    ~ZephyraDeviceModel() override;

    // False for a value out of range; true without anything else for the
    // cached value.
    bool setGameChatMix(unsigned char value);
    bool setVpLevel(unsigned char value);
    // Written at once; cached only when the headset took it.
    bool setEarcupBalance(unsigned char value);
    bool setAmpGain(unsigned char value);
    // Sends pending equalizer bands first, then the index, waiting for both.
    bool setCurrentEqIndex(unsigned char index);
    bool setSidetoneLevel(unsigned char level);
    bool setAutoPowerOff(unsigned short seconds);
    bool setSidetone(bool on);

    unsigned char getBatteryLevel() const { return m_batteryLevel; }
    bool getMicMute() const { return m_micMute; }
    unsigned char getGameChatMix() const { return m_gameChatMix; }
    unsigned char getVpLevel() const { return m_vpLevel; }
    unsigned char getEarcupBalance() const { return m_earcupBalance; }
    unsigned char getAmpGain() const { return m_ampGain; }
    unsigned char getCurrentEqIndex() const { return m_eqIndex; }
    unsigned char getSidetoneLevel() const { return m_sidetoneLevel; }
    unsigned char getMaxSidetoneLevel() const { return m_maxSidetoneLevel; }
    unsigned short getAutoPowerOff() const { return m_autoPowerOff; }
    bool isSidetoneOn() const { return m_sidetoneOn; }
    QString getFwVersion() const { return m_fwVersion; }
    QString getDongleFwVersion() const { return m_dongleFwVersion; }
    bool isPoweredOn() const { return m_poweredOn; }
    bool isNewFilm() const { return m_isNewFilm; }
    bool isDongle() const { return m_dongle; }
    bool isFwOnly() const { return m_fwOnly; }
    bool isHw() const { return m_hardware; }
    // Returns once the worker thread has finished what it was running (a
    // poll or a write tick); false when the worker is gone.
    bool awaitWorker();
    // Returns once the worker has run everything that was due when called
    // (polls, write ticks); a test moves the clock past a period, then calls
    // this to see what that period did.
    bool awaitDueWork();
    // True while the worker has the write tick queued; a stop takes it off
    // before it waits for a run in progress. Any thread.
    bool isWriteTickQueued() const;
    // Poll ticks the worker has finished, whether they read the device or
    // stood back; a test awaits one to know a due poll had its chance.
    size_t statusPollsHandled() const { return m_statusPollsHandled; }
    size_t batteryPollsHandled() const { return m_batteryPollsHandled; }

    // Bands of one equalizer, gains in -12..12 dB; read from the device the
    // first time and cached.
    bool loadEqBands(unsigned char index, EqBands& out);
    bool loadEqBands(EqBands& out);
    bool setEqBandGain(unsigned char index, size_t band, int gain);
    bool setEqBandGain(size_t band, int gain);
    bool setEqBandsGains(unsigned char index, const std::vector<int>& gains);
    bool setEqBandsGains(const std::vector<int>& gains);
    int getEqBandGain(unsigned char index, size_t band) const;
    int getEqBandGain(size_t band) const;

    bool factoryReset();

signals:
    void deviceReady();
    void sigGameChatMixChanged();
    void sigVpLevelChanged();
    void sigEarcupBalanceChanged();
    void sigAmpGainChanged();
    void sigCurrentEqIndexChanged();
    void sigSidetoneLevelChanged();
    void sigAutoPowerOffChanged();
    void sigSidetoneChanged();
    void sigEqBandChanged(uchar eq_id, size_t band_id);
    void sigBatteryLevelChanged();
    void sigMicMuteChanged();

private slots:
    void onTimeout();
    void onDeviceReady();
    void onDeviceLost();

private:
    void loadData();
    void correctOutOfRange();
    void writeEarcupBalanceNow(unsigned char value);
    void stopPolls();
    void statusPoll(Devices::IZephyraDeviceMain* main);
    void batteryPoll(Devices::IZephyraDeviceMain* main);
    void reloadFailed(uint16_t key);
    void refreshFromDevice();
    void queueEqBands(unsigned char index);

    Devices::DeviceProxy* m_proxy;
    Devices::SharedDeviceImpl m_device;
    Devices::IZephyraDeviceMain* m_main = nullptr;
    QTimer m_publishTimer;
    // Declared before the buffer, which holds a reference to it.
    std::unique_ptr<Utils::TimersThread> m_worker;
    Utils::TimersThread::TimerId m_statusPollId = Utils::TimersThread::InvalidId;
    Utils::TimersThread::TimerId m_batteryPollId = Utils::TimersThread::InvalidId;

    std::unordered_map<uint8_t, EqBands> m_eqBands;
    QString m_fwVersion;
    QString m_dongleFwVersion;
    uint16_t m_autoPowerOff = 0;
    uint8_t m_gameChatMix = 0;
    uint8_t m_vpLevel = 0;
    uint8_t m_earcupBalance = 128;
    uint8_t m_ampGain = 0;
    uint8_t m_eqIndex = 0;
    uint8_t m_sidetoneLevel = 0;
    uint8_t m_maxSidetoneLevel = 0;
    bool m_poweredOn = false;
    bool m_sidetoneOn = false;
    bool m_dongle = false;
    bool m_fwOnly = false;
    bool m_hardware = false;
    bool m_isNewFilm = false;
    uint8_t m_batteryLevel = 0;
    bool m_micMute = false;
    std::atomic<uint8_t> m_polledBatteryLevel{0};
    std::atomic<bool> m_polledMicMute{false};
    std::atomic<size_t> m_statusPollsHandled{0};
    std::atomic<size_t> m_batteryPollsHandled{0};

    std::unique_ptr<Buffer> m_buffer;
};

} // namespace DeviceModels
