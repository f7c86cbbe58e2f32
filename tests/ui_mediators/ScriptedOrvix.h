/*
 * Scripted Orvix headset for tests. One object serves as both the device implementation and its
 * main interface, returns whatever values a test stores in its public fields, and records what the
 * code under test writes or reads. Fields that the GUI thread and the polling threads both touch
 * are atomics. The personalization settings, the head pose and the settings-write count are kept
 * behind one mutex. InstantClock beside it lets clock waits end at once while time is still read
 * from System().
 */
#pragma once

#include "IDeviceImpl.h"
#include "IDeviceMain.h"
#include "orvix/WaitClock.h"

#include <QQuaternion>

#include <atomic>
#include <mutex>

// An Orvix whose answers a test sets and whose reads it counts; read from the
// GUI thread and the dynamics model's polling threads at once.
class ScriptedOrvix : public Devices::IDeviceImpl, public Devices::IDeviceMain
{
public:
    // Category defaults to Hardware; it is fixed for the object's life and only read back through
    // getCategory.
    explicit ScriptedOrvix(Devices::DeviceCategory category = Devices::DeviceCategory::Hardware)
        : m_category(category)
    {
    }

    std::atomic<DeviceData::Status3D> status{DeviceData::Status3D::Off};
    std::atomic<unsigned char> micLevel{0};
    std::atomic<bool> micMuted{false};
    std::atomic<double> battery{0.0};
    // When false, every setter reports failure, but most of them still store the value first, so a
    // later read sees it.
    std::atomic<bool> writesWork{true};
    std::atomic<bool> centred{false};
    // Raised by each readStatus3D call, so a test can count polls whether or not the status
    // changed.
    std::atomic<int> statusReads{0};
    std::atomic<DeviceData::EqProfile> eqProfile{DeviceData::EqProfile::Default};
    bool soundModeAvailable = true;
    DeviceData::SoundMode soundMode = DeviceData::SoundMode::Surround7_1;
    unsigned alc4042 = 0, gd32 = 0, wnx7000 = 30;

    bool isValid() const override { return true; }
    Devices::DeviceCategory getCategory() const override { return m_category; }
    DeviceType getDeviceType() const override { return DeviceType::Orvix; }
    // Returns this object, so the main interface and the implementation share all scripted state.
    Devices::IDeviceMain* getOrvixDevice() override { return this; }

    bool setPersonalizationSettings(const DeviceData::PersonalizationSettings& s) override
    {
        // Unlike the other setters, a refused settings write neither stores the settings nor
        // counts as a write.
        if (!writesWork)
            return false;
        std::lock_guard<std::mutex> l(m_lock);
        m_settings = s;
        ++m_settingsWrites;
        return true;
    }
    bool loadPersonalizationSettings(DeviceData::PersonalizationSettings& s) override
    {
        std::lock_guard<std::mutex> l(m_lock);
        s = m_settings;
        return true;
    }
    bool setEqProfile(DeviceData::EqProfile p) override
    {
        eqProfile = p;
        // The profile is stored before writesWork is consulted, so a failed write still changes
        // what readEqProfilie returns.
        return writesWork;
    }
    bool readEqProfilie(DeviceData::EqProfile& p) override
    {
        p = eqProfile;
        return true;
    }
    bool loadSoundMode(DeviceData::SoundMode& mode, bool& available) override
    {
        mode = soundMode;
        available = soundModeAvailable;
        return true;
    }
    bool setSoundMode(DeviceData::SoundMode mode) override
    {
        soundMode = mode;
        return writesWork;
    }
    bool loadFwVersions(unsigned& a, unsigned& g, unsigned& w) override
    {
        a = alc4042;
        g = gd32;
        w = wnx7000;
        return true;
    }
    bool readHeadPosition(QQuaternion& q) override
    {
        std::lock_guard<std::mutex> l(m_lock);
        q = m_head;
        return true;
    }
    bool readStatus3D(DeviceData::Status3D& s) override
    {
        // Counted before the value is copied, so every read shows up in statusReads.
        ++statusReads;
        s = status;
        return true;
    }
    bool readMicLevel(unsigned char& level) override
    {
        level = micLevel;
        return true;
    }
    bool readMicMute(bool& muted) override
    {
        muted = micMuted;
        return true;
    }
    bool readBatteryPercentage(double& p) override
    {
        p = battery;
        return true;
    }
    bool setBatteryChargingEnabled(bool) override { return true; }
    bool set3dStatus(DeviceData::Status3D s) override
    {
        status = s;
        // As with the other setters, the status is stored even when the write is then reported as
        // failed.
        return writesWork;
    }
    bool centralize() override
    {
        centred = true;
        return writesWork;
    }

    void setHead(const QQuaternion& q)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_head = q;
    }
    DeviceData::PersonalizationSettings settings() const
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_settings;
    }
    // Counts only accepted setPersonalizationSettings calls.
    int settingsWrites() const
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_settingsWrites;
    }

private:
    const Devices::DeviceCategory m_category;
    // Mutable so the const getters can lock it; it guards m_settings, m_head and m_settingsWrites,
    // which are not atomic.
    mutable std::mutex m_lock;
    DeviceData::PersonalizationSettings m_settings;
    QQuaternion m_head;
    int m_settingsWrites = 0;
};

// Lets the battery poll's settle time pass at once.
class InstantClock : public Devices::WaitClock
{
public:
    qint64 nowMs() const override { return System().nowMs(); }
    // Returns at once, so any wait that sleeps on this clock finishes without delay.
    void sleepMs(int) const override {}
};
