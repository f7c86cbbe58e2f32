#pragma once

#include "IDeviceImpl.h"
#include "IDeviceMain.h"
#include "TimersThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Platform {
class R2ClibAPIClient;
}

namespace Devices {

class R2ClibTransport;
class WnxHostData2;
class WnxMeters2;
class WnxParams2;
class WnxCommandQueue2;
class WaitClock;

// A real Orvix. The constructor checks the ids, reads the firmware versions,
// the sound mode and the DSP records, and starts a two-second link check;
// isValid() tells whether that worked.
//
// Called from the link-check thread, the dynamics model's polling threads and
// the GUI thread; all headset traffic is serialised by the transport.
class DeviceImpl : public IDeviceImpl, public IDeviceMain
{
public:
    static constexpr unsigned RealtekVendorId = 0x10EC;
    static constexpr unsigned LinkCheckPeriodMs = 2000;
    static constexpr int WaitTimeoutMs = 1000;

    // `clock` times the DSP handshakes; the system clock when null.
    DeviceImpl(Platform::R2ClibAPIClient* client, bool headTracking, const WaitClock* clock = nullptr);
    ~DeviceImpl() override;

    // IDeviceImpl
    bool isValid() const override;
    DeviceCategory getCategory() const override { return DeviceCategory::Hardware; }
    DeviceType getDeviceType() const override { return DeviceType::Orvix; }
    IDeviceMain* getOrvixDevice() override { return this; }

    // IDeviceMain
    bool setPersonalizationSettings(const DeviceData::PersonalizationSettings& s) override;
    bool setEqProfile(DeviceData::EqProfile profile) override;
    bool loadPersonalizationSettings(DeviceData::PersonalizationSettings& s) override;
    bool loadSoundMode(DeviceData::SoundMode& mode, bool& available) override;
    bool loadFwVersions(unsigned& alc4042, unsigned& gd32, unsigned& wnx7000) override;
    bool loadWnxValid(bool& valid) override;
    bool readHeadPosition(QQuaternion& q) override;
    bool readStatus3D(DeviceData::Status3D& status) override;
    bool readMicLevel(unsigned char& level) override;
    bool readMicMute(bool& muted) override;
    bool readBatteryPercentage(double& percent) override;
    bool readEqProfilie(DeviceData::EqProfile& profile) override;
    bool setBatteryChargingEnabled(bool on) override;
    bool set3dStatus(DeviceData::Status3D status) override;
    bool centralize() override;
    bool setSoundMode(DeviceData::SoundMode mode) override;
    bool isHeadtrackingAvailable() const override;

    bool startRecalibration();
    // Stops the link check, optionally resets the DSP, then tells the
    // microcontroller to enter its firmware-update mode.
    bool switchToDFU(bool resetDspFirst);
    void stopUseTimer();
    // Repeats the vendor-id test of the constructor.
    bool detect();
    // The link-check body: one harmless read, so a silent headset is noticed.
    void onUse();

private:
    bool checkIds();
    bool initWnx();
    bool initPersonalizationSettings();
    void dropWnx();
    bool initFwVersions();

    Platform::R2ClibAPIClient* m_client;
    const WaitClock* m_clock;
    std::unique_ptr<R2ClibTransport> m_transport;
    std::unique_ptr<WnxHostData2> m_hostData;
    std::unique_ptr<WnxMeters2> m_meters;
    std::unique_ptr<WnxParams2> m_params;
    std::unique_ptr<WnxCommandQueue2> m_commandQueue;
    std::atomic<bool> m_dspPresent{false};
    bool m_wnxValid = false;
    bool m_initialised = false;
    const bool m_headTrackingAvailable;
    mutable std::mutex m_personalizationMutex; // never held across headset traffic
    DeviceData::PersonalizationSettings m_personalization;
    DeviceData::SoundMode m_soundMode = DeviceData::SoundMode::Surround7_1;
    uint32_t m_wnx7000FwVersion = 0;
    uint32_t m_alc4042FwVersion = 0;
    uint8_t m_gd32FwVersion = 0;
    bool m_soundModeAvailable = false;
    std::unique_ptr<Utils::TimersThread> m_timers;
    Utils::TimersThread::TimerId m_useTimerId = Utils::TimersThread::InvalidId;
};

} // namespace Devices
