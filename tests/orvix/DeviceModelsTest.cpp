/*
 * Tests DeviceModel and its DeviceDynamicsModel as they sit behind a DeviceProxy. Most tests plug
 * in ScriptedOrvix, which returns answers a test sets and records named calls under a mutex, since
 * the GUI and polling threads both reach it. The fixture gives the dynamics model a FastClock so
 * the battery poll's waits stay short. Handing a device to the proxy triggers loading. A
 * simulated-category device is read at once, while a hardware one is read only after poll(true)
 * starts the timers. The last test drives a real DeviceImpl over OrvixSim to check which threads
 * emit and receive the signals, and that switching devices stops polling.
 */
#include "OrvixSim.h"

#include "DeviceProxy.h"
#include "device_models/DeviceDynamicsModel.h"
#include "device_models/DeviceModel.h"
#include "fake/FakeDeviceImpl.h"
#include "fake/FakeZephyraDeviceImpl.h"
#include "orvix/DeviceImpl.h"
#include "orvix/WaitClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace DeviceModels;
using DeviceData::PersonalizationSettings;
using DeviceData::SoundMode;
using DeviceData::Status3D;

namespace {

// Shortens the battery poll's three seconds to a few milliseconds.
class FastClock : public Devices::WaitClock
{
public:
    // Real time comes from System(), so only the sleeps are shortened.
    qint64 nowMs() const override { return System().nowMs(); }
    // Divides by 300 and adds one, so a zero wait still sleeps 1 ms; 3000 ms, for example, becomes
    // 11 ms.
    void sleepMs(int ms) const override { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 300 + 1)); }
};

const FastClock fastClock;

// An Orvix model interface whose answers a test sets and whose calls it
// records; called from the GUI and both polling threads.
class ScriptedOrvix : public Devices::IDeviceImpl, public Devices::IDeviceMain
{
public:
    Devices::DeviceCategory category = Devices::DeviceCategory::Hardware;
    bool headTracking = true;
    // The atomic fields are changed by tests while polling threads may be reading them.
    std::atomic<Status3D> status{Status3D::Off};
    unsigned wnx7000 = 25;
    bool soundModeAvailable = true;
    SoundMode soundMode = SoundMode::Surround7_1;
    std::atomic<bool> chargingSwitchWorks{true};
    std::atomic<bool> personalizationWorks{true};

    bool isValid() const override { return true; }
    Devices::DeviceCategory getCategory() const override { return category; }
    DeviceType getDeviceType() const override { return DeviceType::Orvix; }
    Devices::IDeviceMain* getOrvixDevice() override { return this; }

    // Records the call and then answers with personalizationWorks, so a test can make writes be
    // refused.
    bool setPersonalizationSettings(const PersonalizationSettings&) override
    {
        record("setPersonalization");
        return personalizationWorks;
    }
    bool setEqProfile(DeviceData::EqProfile p) override
    {
        record("setEq " + std::to_string(int(p)));
        return true;
    }
    bool loadSoundMode(SoundMode& mode, bool& available) override
    {
        available = soundModeAvailable;
        mode = soundMode;
        return true;
    }
    // Not recorded, so loading version data leaves the call list empty.
    bool loadFwVersions(unsigned& alc, unsigned& gd32, unsigned& wnx) override
    {
        alc = 1;
        gd32 = 2;
        wnx = wnx7000;
        return true;
    }
    bool readHeadPosition(QQuaternion& q) override
    {
        record("head");
        q = QQuaternion(0, 1, 0, 0);
        return true;
    }
    bool readStatus3D(Status3D& s) override
    {
        record("status");
        s = status;
        return true;
    }
    bool readMicLevel(unsigned char& level) override
    {
        level = 42;
        return true;
    }
    bool readBatteryPercentage(double& p) override
    {
        record("battery");
        p = 55.5;
        return true;
    }
    bool readEqProfilie(DeviceData::EqProfile& p) override
    {
        record("readEq");
        p = DeviceData::EqProfile::Rpg;
        return true;
    }
    // Records the switch direction and answers with chargingSwitchWorks, letting a test make
    // "charging off" fail.
    bool setBatteryChargingEnabled(bool on) override
    {
        record(on ? "charging on" : "charging off");
        return chargingSwitchWorks;
    }
    bool set3dStatus(Status3D s) override
    {
        record("set3d " + std::to_string(int(s)));
        return true;
    }
    bool setSoundMode(SoundMode m) override
    {
        record("setSoundMode " + std::to_string(int(m)));
        return true;
    }
    bool isHeadtrackingAvailable() const override { return headTracking; }

    // Returns a copy under the lock, so callers can scan it while threads keep recording.
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    int count(const std::string& call) const
    {
        const auto c = calls();
        return int(std::count(c.begin(), c.end(), call));
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.clear();
    }

private:
    void record(std::string call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};

struct ModelsFixture : ::testing::Test
{
    // The wait clock is set before any device reaches the proxy.
    ModelsFixture() { model.getDynamics()->setWaitClock(&fastClock); }

    std::shared_ptr<ScriptedOrvix> makeCurrent(std::function<void(ScriptedOrvix&)> setup = nullptr)
    {
        auto device = std::make_shared<ScriptedOrvix>();
        // setup runs before setDevice, so loading already sees the scripted values.
        if (setup)
            setup(*device);
        proxy.setDevice(device);
        return device;
    }

    // Declaration order matters: proxy is built before model, which takes its address, and
    // dynamics binds to the model once the model exists.
    Devices::DeviceProxy proxy;
    DeviceModel model{&proxy};
    DeviceDynamicsModel& dynamics = *model.getDynamics();
};

} // namespace

TEST_F(ModelsFixture, ReadyDeviceIsLoadedOnceAndNonOrvixDevicesAreReleased)
{
    QSignalSpy ready(&model, &DeviceModel::deviceReady);
    QSignalSpy dynamicsReady(&dynamics, &DeviceDynamicsModel::deviceReady);
    auto device = makeCurrent([](ScriptedOrvix& d) {
        d.wnx7000 = 31;
        d.soundMode = SoundMode::HiRes;
    });
    // Each model reports ready once.
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(dynamicsReady.count(), 1);
    unsigned alc = 0, gd32 = 0, wnx = 0;
    model.getFwVersion(alc, gd32, wnx);
    EXPECT_EQ(wnx, 31u);
    SoundMode mode = SoundMode::Surround7_1;
    EXPECT_TRUE(model.isSoundModeAvailable(mode));
    EXPECT_EQ(mode, SoundMode::HiRes);
    // A real device is not read before polling starts.
    EXPECT_TRUE(device->calls().empty());

    proxy.setDevice(std::make_shared<Devices::FakeZephyraDeviceImpl>());
    // A non-Orvix device does not raise ready again.
    EXPECT_EQ(ready.count(), 1);
    // use_count 1 shows that the model and the proxy both released the Orvix.
    EXPECT_EQ(device.use_count(), 1);
    EXPECT_FALSE(model.centralize());
}

TEST_F(ModelsFixture, SimulatedOrvixIsReadAtOnceWithoutPolling)
{
    QSignalSpy head(&dynamics, &DeviceDynamicsModel::sigHeadPositionUpdated);
    QSignalSpy eq(&dynamics, &DeviceDynamicsModel::sigEqProfileUpdated);
    QSignalSpy battery(&dynamics, &DeviceDynamicsModel::sigBatteryPercentageUpdated);
    QSignalSpy status(&dynamics, &DeviceDynamicsModel::sigStatus3dUpdated);
    QSignalSpy mute(&dynamics, &DeviceDynamicsModel::sigMicMuteUpdated);
    proxy.setDevice(std::make_shared<Devices::FakeDeviceImpl>());
    // Each signal comes exactly once, straight from setDevice, with no poll(true).
    EXPECT_EQ(head.count(), 1);
    EXPECT_EQ(eq.count(), 1);
    EXPECT_EQ(battery.count(), 1);
    EXPECT_EQ(mute.count(), 1);
    EXPECT_EQ(status.count(), 0); // the simulated Orvix has no 3-D status
    EXPECT_EQ(dynamics.getHeadPosition(), QQuaternion());
    EXPECT_EQ(dynamics.getEqProfile(), DeviceData::EqProfile::Default);
}

TEST_F(ModelsFixture, Rotate3dModeSkipsOnForOldDspFirmware)
{
    struct Case
    {
        const char* name;
        unsigned wnx7000;
        Status3D current;
        Status3D written;
    };
    // Auto goes to On for DSP version 25 and to Off for 24, On goes to Off, and Off goes to
    // Manual.
    const Case cases[] = {
        {"auto, version 24", 24, Status3D::Auto, Status3D::Off},
        {"auto, version 25", 25, Status3D::Auto, Status3D::On},
        {"on", 25, Status3D::On, Status3D::Off},
        {"off", 24, Status3D::Off, Status3D::Manual},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = makeCurrent([&](ScriptedOrvix& d) {
            d.category = Devices::DeviceCategory::Simulated; // read at once
            d.wnx7000 = c.wnx7000;
            d.status = c.current;
        });
        ASSERT_EQ(dynamics.getStatus3D(), c.current);
        device->clear();
        EXPECT_TRUE(model.rotate3dMode());
        EXPECT_EQ(device->calls(), std::vector<std::string>{"set3d " + std::to_string(int(c.written))});
        // rotate3dMode writes only the new status; the cached status keeps its old value until a
        // later read.
        EXPECT_EQ(dynamics.getStatus3D(), c.current);
    }
}

TEST_F(ModelsFixture, RotateSoundModeWrapsAndNeedsASoundMode)
{
    auto device = makeCurrent([](ScriptedOrvix& d) { d.soundMode = SoundMode::HiRes; });
    // HiRes wraps around to mode 0.
    EXPECT_TRUE(model.rotateSoundMode());
    // The second device replaces the first; without a sound mode the rotation fails and sends
    // nothing.
    auto noMode = makeCurrent([](ScriptedOrvix& d) { d.soundModeAvailable = false; });
    EXPECT_FALSE(model.rotateSoundMode());
    EXPECT_EQ(device->calls(), std::vector<std::string>{"setSoundMode 0"});
    EXPECT_TRUE(noMode->calls().empty());
}

TEST_F(ModelsFixture, PersonalizationCacheFollowsOnlyAcceptedWrites)
{
    auto device = makeCurrent();
    QSignalSpy changed(&model, &DeviceModel::sigPersonalizationSettingsChanged);

    // Writing back the current settings succeeds with no signal and no call.
    EXPECT_TRUE(model.setPersonalizationSettings(model.getPersonalizationSettings()));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(device->calls().empty());

    PersonalizationSettings s;
    s.setRoomAmbience(70);
    EXPECT_TRUE(model.setPersonalizationSettings(s));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.getPersonalizationSettings(), s);

    device->personalizationWorks = false;
    PersonalizationSettings refused = s;
    refused.setRoomAmbience(10);
    EXPECT_FALSE(model.setPersonalizationSettings(refused));
    EXPECT_EQ(model.getPersonalizationSettings(), s);
    // A refused write emits twice: once for the new value and once when the old one is restored,
    // which makes 3 signals in all.
    EXPECT_EQ(changed.count(), 3); // shown at once, then taken back
}

TEST_F(ModelsFixture, EqProfileIsPolledAfterASuccessfulWrite)
{
    auto device = makeCurrent();
    QSignalSpy eq(&dynamics, &DeviceDynamicsModel::sigEqProfileUpdated);
    // A successful write is followed by one read, and its answer (Rpg) becomes the cached profile,
    // not the written Music.
    EXPECT_TRUE(model.setEqProfile(DeviceData::EqProfile::Music));
    EXPECT_EQ(eq.count(), 1);
    EXPECT_EQ(dynamics.getEqProfile(), DeviceData::EqProfile::Rpg);
    // An out-of-range profile is refused before reaching the device.
    EXPECT_FALSE(model.setEqProfile(DeviceData::EqProfile(9)));
    EXPECT_EQ(device->calls(), (std::vector<std::string>{"setEq 4", "readEq"}));
}

TEST_F(ModelsFixture, PollingPeriodsBelowTenMillisecondsAreRefused)
{
    EXPECT_FALSE(dynamics.setHeadPollingPeriod(9));
    // 10 ms is the lowest period accepted.
    EXPECT_TRUE(dynamics.setHeadPollingPeriod(10));
    EXPECT_FALSE(dynamics.setStatusPollingPeriod(0));
    EXPECT_TRUE(dynamics.setStatusPollingPeriod(10));
}

TEST_F(ModelsFixture, PollStartsEachTimerOnceAndNoHeadTimerWithoutHeadTracking)
{
    auto device = makeCurrent([](ScriptedOrvix& d) { d.headTracking = false; });
    EXPECT_FALSE(dynamics.isHeadtrackingAvailable());
    EXPECT_TRUE(dynamics.poll(true));
    // A second poll(true) must not start more timers, which the single counts below confirm.
    EXPECT_TRUE(dynamics.poll(true));
    // Status and battery run at once, then only after their long periods:
    // a second timer of either would run at once as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->count("status") >= 1 && device->count("battery") >= 1; }));
    EXPECT_EQ(device->count("status"), 1);
    EXPECT_EQ(device->count("battery"), 1);
    EXPECT_EQ(device->count("head"), 0);

    dynamics.poll(false);
    // Restarting polling runs each timer's immediate read once more.
    dynamics.poll(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return device->count("status") == 2 && device->count("battery") == 2; }));
    dynamics.poll(false);
}

TEST_F(ModelsFixture, BatteryIsReadWithChargingSwitchedOff)
{
    auto device = makeCurrent([](ScriptedOrvix& d) { d.headTracking = false; });
    std::mutex lock;
    std::vector<bool> reading;
    // DirectConnection reads isReadingBattery in the emitting thread at the moment of emission, so
    // each flag change is captured in order.
    QObject::connect(&dynamics, &DeviceDynamicsModel::sigReadingBatteryUpdated, &dynamics,
                     [&] {
                         std::lock_guard<std::mutex> l(lock);
                         reading.push_back(dynamics.isReadingBattery());
                     },
                     Qt::DirectConnection);
    auto readings = [&] {
        std::lock_guard<std::mutex> l(lock);
        return reading;
    };

    dynamics.poll(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readings().size() == 2; }));
    dynamics.poll(false);
    EXPECT_EQ(readings(), (std::vector<bool>{true, false}));
    const auto calls = device->calls();
    std::vector<std::string> battery;
    // The status timer runs alongside, so its calls are filtered out to leave the battery
    // sequence.
    for (const auto& c : calls)
        if (c != "status")
            battery.push_back(c);
    // Charging is switched off around the read and switched back on afterwards.
    EXPECT_EQ(battery, (std::vector<std::string>{"charging off", "battery", "charging on"}));
    EXPECT_DOUBLE_EQ(dynamics.getBatteryPercentage(), 55.5);
    EXPECT_FALSE(dynamics.isChargingDisabled());

    // Charging cannot be switched off: no read, the flag still goes up and down.
    device->clear();
    device->chargingSwitchWorks = false;
    {
        std::lock_guard<std::mutex> l(lock);
        reading.clear();
    }
    dynamics.poll(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readings().size() == 2; }));
    dynamics.poll(false);
    EXPECT_EQ(readings(), (std::vector<bool>{true, false}));
    // When switching charging off fails, the read is skipped and no "charging on" call follows.
    EXPECT_EQ(device->count("battery"), 0);
    EXPECT_EQ(device->count("charging off"), 1);
    EXPECT_FALSE(dynamics.isReadingBattery());
}

// A real Orvix over the simulated codec, through the proxy.
TEST(OrvixModelsOverCodec, SignalsArriveQueuedOnTheGuiThreadAndSwitchingStopsTheTimers)
{
    OrvixSim sim;
    Devices::SharedDeviceImpl device;
    // Built on a separate thread without a clock argument, so the device uses its own default
    // clock.
    std::thread bus([&] { device = std::make_shared<Devices::DeviceImpl>(&sim, true); });
    bus.join();
    ASSERT_TRUE(device->isValid());
    sim.setHeadPosition(QQuaternion(0.0f, 0.0f, 1.0f, 0.0f));

    Devices::DeviceProxy proxy;
    DeviceModel model(&proxy);
    DeviceDynamicsModel& dynamics = *model.getDynamics();
    dynamics.setWaitClock(&fastClock);
    proxy.setDevice(device);

    // Where each signal is emitted, and where its queued receiver runs.
    std::mutex lock;
    std::set<QThread*> headEmitters, statusEmitters, batteryEmitters, receivers;
    // onEmit records the emitting thread through a DirectConnection; onReceive runs on the
    // receiver's thread through the default connection.
    auto onEmit = [&](std::set<QThread*>& emitters) {
        return [&] {
            std::lock_guard<std::mutex> l(lock);
            emitters.insert(QThread::currentThread());
        };
    };
    QObject::connect(&dynamics, &DeviceDynamicsModel::sigHeadPositionUpdated, &dynamics, onEmit(headEmitters),
                     Qt::DirectConnection);
    QObject::connect(&dynamics, &DeviceDynamicsModel::sigStatus3dUpdated, &dynamics, onEmit(statusEmitters),
                     Qt::DirectConnection);
    QObject::connect(&dynamics, &DeviceDynamicsModel::sigBatteryPercentageUpdated, &dynamics,
                     onEmit(batteryEmitters), Qt::DirectConnection);
    QObject receiver;
    int headReceived = 0, statusReceived = 0, batteryReceived = 0;
    auto onReceive = [&](int& counter) {
        return [&] {
            ++counter;
            std::lock_guard<std::mutex> l(lock);
            receivers.insert(QThread::currentThread());
        };
    };
    QObject::connect(&dynamics, &DeviceDynamicsModel::sigHeadPositionUpdated, &receiver, onReceive(headReceived));
    QObject::connect(&dynamics, &DeviceDynamicsModel::sigStatus3dUpdated, &receiver, onReceive(statusReceived));
    QObject::connect(&dynamics, &DeviceDynamicsModel::sigBatteryPercentageUpdated, &receiver,
                     onReceive(batteryReceived));

    dynamics.poll(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return headReceived >= 3 && statusReceived >= 1 && batteryReceived >= 1; },
                                10000));
    EXPECT_NEAR(dynamics.getHeadPosition().y(), 1.0f, 1e-6);
    EXPECT_EQ(dynamics.getStatus3D(), Status3D::Auto);
    EXPECT_EQ(dynamics.getMicLevel(), 60);
    EXPECT_DOUBLE_EQ(dynamics.getBatteryPercentage(), 80.0);

    // Switching to another device stops every timer before it returns, a
    // poll in progress included: none is queued afterwards, so none can come.
    ASSERT_TRUE(dynamics.isPolling());
    // Polling must be stopped by the time setDevice returns.
    proxy.setDevice(std::make_shared<Devices::FakeZephyraDeviceImpl>());
    sim.clearLog();
    EXPECT_FALSE(dynamics.isPolling());
    // The only access allowed afterwards is the device's own vendor-id link check.
    EXPECT_TRUE(sim.log().size() <= 1u); // at most the device's own link check
    for (const auto& a : sim.log())
        EXPECT_EQ(a, Access::rd(0x1800C1FC));

    std::lock_guard<std::mutex> l(lock);
    // Every receiver ran on the application thread.
    EXPECT_EQ(receivers, std::set<QThread*>{QCoreApplication::instance()->thread()});
    ASSERT_EQ(headEmitters.size(), 1u);
    ASSERT_EQ(batteryEmitters.size(), 1u);
    // Head and status come from one thread, battery from another, and neither is the application
    // thread.
    EXPECT_EQ(statusEmitters, headEmitters);
    EXPECT_NE(*headEmitters.begin(), *batteryEmitters.begin());
    EXPECT_FALSE(headEmitters.count(QCoreApplication::instance()->thread()));
    EXPECT_FALSE(batteryEmitters.count(QCoreApplication::instance()->thread()));
}
