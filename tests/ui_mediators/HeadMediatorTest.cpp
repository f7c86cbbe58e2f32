/*
 * Tests the Orvix head and status mediators as the UI model wires them over a device proxy. A real
 * device on the simulated Orvix bus drives the head tracking, virtual centring, the OSC link and
 * its DNS-SD registration, and a RecordingDnsSd lets the test read what was registered. Scripted
 * simulated Orvix devices drive centring in the headset's own modes, the shown microphone level
 * and battery, and the sound and 3-D mode commands. Mediators passes the model's ready to the head
 * mediator before the status mediator, and the dynamics model's ready to the head mediator alone.
 */
#include "OrvixSim.h"
#include "RecordingDnsSd.h"
#include "ScriptedOrvix.h"

#include "DeviceProxy.h"
#include "device_models/DeviceDynamicsModel.h"
#include "device_models/DeviceModel.h"
#include "fake/FakeDeviceImpl.h"
#include "orvix/DeviceImpl.h"
#include "orvix/R2ClibTransport.h"
#include "ui_mediators/UIHeadMediator.h"
#include "ui_mediators/UIOscMediator.h"
#include "ui_mediators/UIStatusMediator.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>
#include <thread>

using DeviceData::Status3D;
using UIMediators::UIHeadMediator;

namespace {

// A namespace-level clock, so it outlives every Mediators that points its dynamics model at it.
const InstantClock instantClock;

// The mediators as the Orvix UI model wires them.
struct Mediators
{
    // Declared first because the model is built from it, and the dynamics reference below is taken
    // from the model, which must already exist.
    Devices::DeviceProxy& proxy;
    DeviceModels::DeviceModel model{&proxy};
    DeviceModels::DeviceDynamicsModel& dynamics = *model.getDynamics();
    std::shared_ptr<RecordingDnsSd::State> dns = std::make_shared<RecordingDnsSd::State>();
    // The test keeps a second handle on the recorder's state, so it can still see the registration
    // after the mediator owns the recorder.
    UIHeadMediator head{&model, &proxy, true, nullptr, std::make_unique<RecordingDnsSd>(dns)};
    UIMediators::UIStatusMediator status{&model, &head};

    explicit Mediators(Devices::DeviceProxy& p) : proxy(p)
    {
        dynamics.setWaitClock(&instantClock);
        // The head mediator is updated before the status mediator, which was given the head
        // mediator when it was built.
        QObject::connect(&model, &DeviceModels::DeviceModel::deviceReady, &head, [this] {
            head.onModelReady();
            status.onModelReady();
        });
        QObject::connect(&dynamics, &DeviceModels::DeviceDynamicsModel::deviceReady, &head,
                         [this] { head.onDynamicsModelReady(); });
    }

    // All three angles must come within 0.2 degrees of the target, checked while events run for up
    // to 10 seconds.
    bool anglesNear(float pitch, float yaw, float roll)
    {
        return QTest::qWaitFor(
            [&] {
                return std::fabs(head.getPitch() - pitch) < 0.2f && std::fabs(head.getYaw() - yaw) < 0.2f
                       && std::fabs(head.getRoll() - roll) < 0.2f;
            },
            10000);
    }
};

} // namespace

TEST(HeadMediator, FollowsARealOrvixAroundItsVirtualCentreAndDropsTheLinkWithIt)
{
    OrvixSim sim;
    // With the headset's own centring off, any centring seen below comes from the mediator's
    // virtual centre.
    sim.setSuper(Devices::R2ClibTransport::RegStatus3D, char(Status3D::Off)); // no centring of its own
    Devices::SharedDeviceImpl device;
    std::thread bus([&] { device = std::make_shared<Devices::DeviceImpl>(&sim, true); });
    bus.join();
    ASSERT_TRUE(device->isValid());
    sim.setHeadPosition(QQuaternion::fromEulerAngles(10, 30, -5));

    Devices::DeviceProxy proxy;
    Mediators m(proxy);
    EXPECT_EQ(m.head.getHeadPosition(), QQuaternion());
    EXPECT_EQ(m.head.getYaw(), 0.0f);
    EXPECT_TRUE(m.head.isAnimationEnabled());

    proxy.setDevice(device);
    // Starts the dynamics polling that carries head poses to the mediator.
    ASSERT_TRUE(m.dynamics.poll(true));
    ASSERT_TRUE(m.anglesNear(10, 30, -5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.status.property("status3D").toInt() == int(Status3D::Off); }, 10000));
    EXPECT_TRUE(m.status.property("hasHeadtracking").toBool());

    // Without the link there is nothing to centre on.
    EXPECT_FALSE(m.status.centralize());
    QSignalSpy link(&m.head, &UIHeadMediator::oscEnabledChanged);
    // setProperty returns true only because the write through the property system succeeded.
    EXPECT_TRUE(m.head.setProperty("oscEnabled", true));
    EXPECT_TRUE(m.head.isOscEnabled());
    EXPECT_EQ(link.count(), 1);
    EXPECT_TRUE(m.dns->registered);
    // The service is registered on the port the OSC mediator actually listens on.
    EXPECT_EQ(m.dns->port, m.head.getOscMediator()->localPort());

    EXPECT_TRUE(m.status.centralize());
    // Centring makes the current pose the zero; turning the yaw from 30 to 50 afterwards then
    // shows 20.
    ASSERT_TRUE(m.anglesNear(0, 0, 0));
    sim.setHeadPosition(QQuaternion::fromEulerAngles(10, 50, -5));
    ASSERT_TRUE(m.anglesNear(0, 20, 0));
    // The orientation shown and sent is the corrected one too.
    EXPECT_GT(std::fabs(QQuaternion::dotProduct(m.head.getHeadPosition(), QQuaternion::fromEulerAngles(0, 20, 0))),
              0.9999f);

    // Another device takes the link down with it, and a simulated one never
    // gets it.
    m.dynamics.poll(false);
    proxy.setDevice(std::make_shared<Devices::FakeDeviceImpl>());
    EXPECT_FALSE(m.head.isOscEnabled());
    EXPECT_EQ(link.count(), 2);
    EXPECT_FALSE(m.dns->registered);
    // While the device is simulated, enabling the link is ignored and sends no signal.
    m.head.setOscEnabled(true);
    EXPECT_FALSE(m.head.isOscEnabled());
    EXPECT_EQ(link.count(), 2);
    // The simulated head faces forward; the virtual centre went with the link.
    EXPECT_EQ(m.head.getHeadPosition(), QQuaternion());
    EXPECT_EQ(m.head.getYaw(), 0.0f);
}

TEST(HeadMediator, CentringGoesToTheHeadsetInItsOwnCentringModes)
{
    // Manual and Auto centre on the headset; Auto with failing writes still centres but reports
    // false; Off and On neither centre nor succeed.
    struct Case
    {
        Status3D status;
        bool writesWork;
        bool result;
        bool centred;
    } cases[] = {
        {Status3D::Manual, true, true, true},
        {Status3D::Auto, true, true, true},
        {Status3D::Auto, false, false, true},
        {Status3D::Off, true, false, false},
        {Status3D::On, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        Devices::DeviceProxy proxy;
        Mediators m(proxy);
        auto device = std::make_shared<ScriptedOrvix>(Devices::DeviceCategory::Simulated);
        device->status = c.status;
        device->writesWork = c.writesWork;
        proxy.setDevice(device); // a simulated Orvix is read at once
        EXPECT_EQ(m.status.centralize(), c.result);
        EXPECT_EQ(device->centred.load(), c.centred);
    }
}

// The head is read 30 times a second whether it moves or not; the pages,
// and the 3-D head behind them, hear only of a pose that moved.
TEST(HeadMediator, AHeadAtRestNotifiesNothing)
{
    OrvixSim sim;
    Devices::SharedDeviceImpl device;
    std::thread bus([&] { device = std::make_shared<Devices::DeviceImpl>(&sim, true); });
    bus.join();
    ASSERT_TRUE(device->isValid());
    sim.setHeadPosition(QQuaternion::fromEulerAngles(0, 40, 0));

    Devices::DeviceProxy proxy;
    Mediators m(proxy);
    proxy.setDevice(device);
    // Connected after the mediator: each count comes once it has taken the
    // sample.
    int samples = 0;
    // Connected after the mediator, so a count means the mediator has already handled that sample.
    QObject::connect(&m.dynamics, &DeviceModels::DeviceDynamicsModel::sigHeadPositionUpdated, &m.head,
                     [&samples] { ++samples; });
    const auto takeSamples = [&samples](int count) {
        // The target counts from the current total, so successive calls each wait for new samples.
        const int until = samples + count;
        return QTest::qWaitFor([&] { return samples >= until; }, 10000);
    };
    QSignalSpy moved(&m.head, &UIHeadMediator::headPositionChanged);
    // The shortest polling period gathers 30 samples quickly.
    ASSERT_TRUE(m.dynamics.setHeadPollingPeriod(DeviceModels::DeviceDynamicsModel::MinPollingPeriodMs));
    ASSERT_TRUE(m.dynamics.poll(true));

    ASSERT_TRUE(m.anglesNear(0, 40, 0));
    ASSERT_TRUE(takeSamples(1)); // the pose may have been read in parts
    moved.clear();
    ASSERT_TRUE(takeSamples(30));
    EXPECT_EQ(moved.count(), 0);

    sim.setHeadPosition(QQuaternion::fromEulerAngles(0, -40, 0));
    ASSERT_TRUE(m.anglesNear(0, -40, 0));
    // At least one change, since the turn may arrive over several reads.
    EXPECT_GE(moved.count(), 1);
    ASSERT_TRUE(takeSamples(1));
    moved.clear();
    ASSERT_TRUE(takeSamples(30));
    EXPECT_EQ(moved.count(), 0);
    // Stops polling before the device and simulator are destroyed at the end of the scope.
    m.dynamics.poll(false);
}

TEST(StatusMediator, ShownMicrophoneLevelAndBattery)
{
    // Microphone levels 1 and 4 show as 0 while 5 and above are kept; a negative or NaN battery
    // shows 0 and a huge one 100.
    struct Case
    {
        unsigned char mic;
        int shownMic;
        double battery;
        int shownBattery;
    } cases[] = {
        {4, 0, 83.4, 100}, {5, 5, 50.0, 60}, {0, 0, 0.1, 1}, {200, 200, -3.0, 0}, {6, 6, 0.0, 0},
        {1, 0, 1e300, 100}, {7, 7, NAN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.battery);
        Devices::DeviceProxy proxy;
        Mediators m(proxy);
        auto device = std::make_shared<ScriptedOrvix>(Devices::DeviceCategory::Simulated);
        device->micLevel = c.mic;
        device->battery = c.battery;
        // Mute is set in every case, so the shown mute is checked each time.
        device->micMuted = true;
        proxy.setDevice(device);
        EXPECT_EQ(m.status.property("micLevel").toInt(), c.shownMic);
        EXPECT_EQ(m.status.property("batteryPercentage").toInt(), c.shownBattery);
        EXPECT_TRUE(m.status.property("micMute").toBool());
    }
}

TEST(StatusMediator, SoundModeAndCommands)
{
    Devices::DeviceProxy proxy;
    Mediators m(proxy);
    // The spies start before the device is set, so its first reading counts as exactly one change
    // of each.
    QSignalSpy available(&m.status, &UIMediators::UIStatusMediator::soundModeAvailableChanged);
    QSignalSpy mode(&m.status, &UIMediators::UIStatusMediator::soundModeChanged);
    auto device = std::make_shared<ScriptedOrvix>(Devices::DeviceCategory::Simulated);
    device->soundMode = DeviceData::SoundMode::HiRes;
    proxy.setDevice(device);
    EXPECT_TRUE(m.status.property("soundModeAvailable").toBool());
    EXPECT_EQ(m.status.property("soundMode").toString(), "HI-RES");
    EXPECT_EQ(available.count(), 1);
    EXPECT_EQ(mode.count(), 1);

    // The page sees the new mode when the model next reports ready.
    EXPECT_TRUE(m.status.switchSoundMode());
    EXPECT_EQ(device->soundMode, DeviceData::SoundMode::Surround7_1);
    // The device already has the new mode, but the mediator still shows the old one.
    EXPECT_EQ(m.status.getSoundMode(), "HI-RES");

    device->status = Status3D::Auto;
    m.dynamics.forceEqPoll(); // not the status: the 3-D mode steps from the polled one
    EXPECT_TRUE(m.status.switch3dMode());
    // From Auto the 3-D mode steps to Manual.
    EXPECT_EQ(device->status.load(), Status3D::Manual);
    EXPECT_FALSE(m.status.isChargingDisabled());
}
