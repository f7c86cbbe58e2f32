// The Lumora updater's states and progress over a scripted client and a
// hand-driven bus.

#include "LumoraAllFirmwareUpdater.h"

#include "HardwareBus.h"
#include "TestKadrelApiClient.h"
#include "lumora/LumoraDeviceImpl.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using Platform::LumoraAllFirmwareUpdater;
using Platform::LumoraFirmwareUpdater;

namespace {

// Stubs out running, stopping and pairing, so the bus does nothing by itself; the tests emit its
// deviceRemoved and deviceArrived signals by hand.
class TestBus : public Platform::HardwareBus
{
public:
    void runBus() override {}
    void stopBus(bool) override {}
    void tryPairZephyraDongle() override {}
};

// Ten bytes used for every image part, which is why each recorded installFw call carries the size
// 10; an empty part makes the updater fail at construction.
const QByteArray kPart("part-bytes");

// Runs the event loop (queued signals, the updater's steps) until `done`.
bool waitUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    // Checks `done` every 5 ms, and QTest::qWait processes events in between, so queued signals
    // and timers run; gives up and returns false once more than `limitMs` has elapsed.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

class UpdaterTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The client gets its full state before the device is built from it, and the device must
        // come out valid; clearCalls runs last, so the calls made while building the device and
        // updater are not counted by the tests.
        client = std::make_unique<TestKadrelApiClient>();
        client->setState(TestKadrelApiClient::FullState());
        device = std::make_shared<Devices::LumoraDeviceImpl>(client.get());
        ASSERT_TRUE(device->isValid());
        updater = makeUpdater("3.1.7");
        client->clearCalls();
    }

    void TearDown() override
    {
        // Released in reverse order of creation: the device holds the raw client pointer, so the
        // client must outlive it.
        updater.reset();
        device.reset();
        client.reset();
    }

    // Only the third image varies; the other three parts and the bus pointer are the same for
    // every updater, and `version` goes through the updater's version parsing.
    std::unique_ptr<LumoraAllFirmwareUpdater> makeUpdater(const QString& version, QByteArray data = kPart)
    {
        return std::make_unique<LumoraAllFirmwareUpdater>(kPart, kPart, data, kPart, version, &bus);
    }

    LumoraFirmwareUpdater::Status status(LumoraFirmwareUpdater::StatusParams* p = nullptr)
    {
        // `p` may be null when only the status is wanted.
        return updater->getStatus(p);
    }

    // Lets the queued signals and the 500 ms steps run until the client
    // has been asked for `call` `n` times.
    bool waitForCalls(const std::string& call, int n)
    {
        return waitUntil([&] { return client->countCalls(call) >= n; });
    }

    bool waitForStatus(LumoraFirmwareUpdater::Status s)
    {
        return waitUntil([&] { return status() == s; });
    }

    // Starts and lets every part finish.
    void installAllParts()
    {
        ASSERT_TRUE(updater->start(device));
        // Each part starts only after the previous one reports finished, so the loop waits for the
        // n-th installFw call before emitting installingFwFinished for it.
        for (int part = 1; part <= 4; ++part) {
            ASSERT_TRUE(waitForCalls("installFw", part));
            emit client->installingFwFinished();
        }
    }

    std::unique_ptr<TestKadrelApiClient> client;
    // The updater keeps a pointer to `bus`. Because `bus` is declared before `updater`, it is
    // destroyed after it even if TearDown does not run.
    TestBus bus;
    std::shared_ptr<Devices::LumoraDeviceImpl> device;
    std::unique_ptr<LumoraAllFirmwareUpdater> updater;
};

} // namespace

TEST_F(UpdaterTest, BadInputLeavesTheUpdaterFailedWithoutTraffic)
{
    struct Case {
        const char* version;
        QByteArray data;
    };
    // The bad inputs are two components, four components, a component of 256 (one more than fits
    // in a byte), non-numbers, and an empty third image; each one fails at construction, so start
    // is refused and nothing reaches the client.
    for (const Case& c : {Case{"1.2", kPart}, Case{"1.2.3.4", kPart}, Case{"1.256.0", kPart},
                          Case{"a.b.c", kPart}, Case{"1.2.3", QByteArray()}}) {
        auto u = makeUpdater(c.version, c.data);
        EXPECT_EQ(u->getStatus(nullptr), LumoraFirmwareUpdater::Failed) << c.version;
        EXPECT_FALSE(u->start(device)) << c.version;
    }
    EXPECT_TRUE(client->calls().empty());

    bool ok = false;
    // Each component takes one byte, most significant first: 1.2.3 gives 1*65536 + 2*256 + 3 =
    // 66051.
    EXPECT_EQ(LumoraAllFirmwareUpdater::generateVersion("1.2.3", ok), 1u * 65536 + 2 * 256 + 3);
    EXPECT_TRUE(ok);
    // The fixture's own updater, built from 3.1.7, is unaffected by the bad ones.
    EXPECT_EQ(status(), LumoraFirmwareUpdater::ReadyToStart);
}

TEST_F(UpdaterTest, PartsVersionSwitchRemovalAndReturn)
{
    QSignalSpy statusSpy(updater.get(), &LumoraFirmwareUpdater::sigStatusChanged);
    // A null device is refused without using up the single start.
    EXPECT_FALSE(updater->start(nullptr));
    installAllParts();
    EXPECT_FALSE(updater->start(device)) << "started once only";
    ASSERT_TRUE(waitForCalls("switchFw", 1));
    EXPECT_EQ(status(), LumoraFirmwareUpdater::WaitingForRemoval);

    const auto calls = client->calls();
    // Polling is stopped before anything is written; 196871 is 3.1.7 packed as 3*65536 + 1*256 +
    // 7, and 10 is the size of kPart; the bundle version is sent only after the last part and
    // before the switch.
    const std::vector<std::string> expected{"pollDynamics 0",
                                            "installFw 1 10 196871",
                                            "installFw 2 10 196871",
                                            "installFw 3 10 196871",
                                            "installFw 4 10 196871",
                                            "setFwBundleVersion 196871",
                                            "switchFw"};
    EXPECT_EQ(calls, expected);

    LumoraFirmwareUpdater::StatusParams p;
    status(&p);
    // After the switch the overall progress sits at 0.97, with no current part.
    EXPECT_FLOAT_EQ(p.progress, 0.97f);
    EXPECT_EQ(p.part, LumoraFwType::None);

    // Another device leaving changes nothing; ours leaving and any Lumora
    // coming back ends the update.
    emit bus.deviceRemoved(std::make_shared<Devices::LumoraDeviceImpl>(client.get()));
    // Removing a different device instance does not change the status; only removing the started
    // device moves the updater on, to 0.98.
    emit bus.deviceRemoved(device);
    ASSERT_TRUE(waitForStatus(LumoraFirmwareUpdater::WaitingForArrival));
    status(&p);
    EXPECT_FLOAT_EQ(p.progress, 0.98f);
    emit bus.deviceArrived(std::make_shared<Devices::LumoraDeviceImpl>(client.get()));
    ASSERT_TRUE(waitForStatus(LumoraFirmwareUpdater::Succeeded));
    status(&p);
    EXPECT_FLOAT_EQ(p.progress, 1.0f);
    EXPECT_EQ(p.part, LumoraFwType::None);
    // The only pollDynamics call is the initial "0"; a success sends no "pollDynamics 1" through
    // the client.
    EXPECT_EQ(client->countCalls("pollDynamics"), 1) << "after a success the bus resumes polling";
    EXPECT_EQ(statusSpy.count(), 4); // 1, 2, 3, 4
}

TEST_F(UpdaterTest, ProgressStaysInThePartsBand)
{
    ASSERT_TRUE(updater->start(device));
    for (int part = 1; part <= 2; ++part) {
        ASSERT_TRUE(waitForCalls("installFw", part));
        emit client->installingFwFinished();
    }
    // The first two parts are finished, so the data part is now running.
    ASSERT_TRUE(waitForCalls("installFw", 3)); // data: 0.05 to 0.40
    LumoraFirmwareUpdater::StatusParams p;
    struct Step {
        uint percents;
        float progress;
    };
    // Part percent p maps into the band as 0.05 + p/100 * 0.35, so 50 gives 0.225; 250 is clamped
    // to the band's top at 0.40.
    for (const Step& s : {Step{50, 0.225f}, Step{0, 0.05f}, Step{250, 0.40f}}) {
        emit client->installingFwProgress(s.percents);
        // Progress arrives through a signal, so this polls until the value is within 1e-6 instead
        // of reading it at once.
        EXPECT_TRUE(waitUntil([&] { return status(&p), std::abs(p.progress - s.progress) < 1e-6f; })) << s.percents;
        EXPECT_EQ(p.part, LumoraFwType::Data);
    }
}

TEST_F(UpdaterTest, FailuresEndTheUpdateAndResumePolling)
{
    struct Case {
        const char* what;
        std::function<void(UpdaterTest&)> fail;
        LumoraFirmwareUpdater::Status status;
        bool switched;
    };
    // Each case drives the update into a final status and says whether it got as far as versioning
    // and switching.
    const std::vector<Case> cases{
        {"a failing event during the firmware part",
         [](UpdaterTest& t) {
             ASSERT_TRUE(t.updater->start(t.device));
             for (int part = 1; part <= 3; ++part) {
                 ASSERT_TRUE(t.waitForCalls("installFw", part));
                 emit t.client->installingFwFinished();
             }
             ASSERT_TRUE(t.waitForCalls("installFw", 4));
             emit t.client->installingFwFailed();
         },
         LumoraFirmwareUpdater::Failed, false},
        {"a refused image write",
         [](UpdaterTest& t) {
             // The client refuses the first image write, so the update ends while still on part 1.
             t.client->failOperation("installFw");
             ASSERT_TRUE(t.updater->start(t.device));
         },
         LumoraFirmwareUpdater::Failed, false},
        {"the headset leaving during a part",
         [](UpdaterTest& t) {
             ASSERT_TRUE(t.updater->start(t.device));
             ASSERT_TRUE(t.waitForCalls("installFw", 1));
             // The started headset leaving mid-part is a failure, not a wait for its return.
             emit t.bus.deviceRemoved(t.device);
         },
         LumoraFirmwareUpdater::Failed, false},
        {"a refused switch",
         [](UpdaterTest& t) {
             t.client->failOperation("switchFw");
             // A refused switch still counts one setFwBundleVersion and one switchFw, but it ends
             // in SwitchRefused rather than Failed.
             t.installAllParts();
         },
         LumoraFirmwareUpdater::SwitchRefused, true},
        {"a headset that never comes back",
         [](UpdaterTest& t) {
             // With a 50 ms limit, the removed headset that never arrives runs out the switch
             // timeout quickly.
             t.updater->setSwitchTimeout(std::chrono::milliseconds(50));
             t.installAllParts();
             ASSERT_TRUE(t.waitForCalls("switchFw", 1));
             emit t.bus.deviceRemoved(t.device);
         },
         LumoraFirmwareUpdater::Failed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh client, device and updater for each case; on the first pass this replaces the
        // fixture gtest already set up.
        TearDown();
        SetUp();
        c.fail(*this);
        ASSERT_TRUE(waitForStatus(c.status));
        const auto calls = client->calls();
        // Whatever the failure, the last call turns polling back on.
        EXPECT_EQ(calls.back(), "pollDynamics 1") << "polling resumed";
        EXPECT_EQ(client->countCalls("switchFw"), c.switched ? 1 : 0);
        EXPECT_EQ(client->countCalls("setFwBundleVersion"), c.switched ? 1 : 0);
        // Final: later events change nothing.
        emit bus.deviceArrived(device);
        emit client->installingFwFinished();
        QCoreApplication::processEvents();
        EXPECT_EQ(status(), c.status);
    }
}
