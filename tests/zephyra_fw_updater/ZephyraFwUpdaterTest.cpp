/*
 * Drives ZephyraFwUpdater against the SDK, bus and device doubles. Each updater is built through
 * the factory with its silence clock replaced by m_now, so time-outs follow when a test moves the
 * clock, not after real waits. Results are posted to the SDK double, and the tests then wait on
 * status, progress or the double's call log, since the updater reacts to them asynchronously. The
 * fixture resets the shared SDK double before each test and writes a small image file for the
 * updater to pass on.
 */
#include "PlatformFactories.h"
#include "ZephyraFwDoubles.h"
#include "ZephyraFwUpdater.h"
#include "ZephyraSdkDouble.h"
#include "fake/FakeDeviceImpl.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using Platform::IZephyraFwUpdater;
using Platform::ZephyraFwUpdater;
using NetSim::ZephyraSdkDouble;
using ZephyraFwTest::BusDouble;
using ZephyraFwTest::ZephyraDouble;
using Result = NetSim::ZephyraSdkDouble::Result;
using Calls = std::vector<std::string>;

namespace {

// A generous ceiling for each wait; a passing wait returns as soon as its condition holds.
constexpr int kWaitMs = 30000;

class ZephyraFwUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The SDK double is one shared instance, so calls, scripts and session from earlier tests
        // are cleared first.
        ZephyraSdkDouble::Instance().reset();
        ASSERT_TRUE(m_dir.isValid());
        m_image = m_dir.filePath(QStringLiteral("xbox_headset.bin"));
        QFile file(m_image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("image") == 5);
    }

    std::unique_ptr<IZephyraFwUpdater> make(const QString& image)
    {
        auto updater = Platform::CreateZephyraFwUpdater(image, m_bus);
        // setSilenceClock exists only on the concrete class, hence the cast; the clock then reads
        // m_now.
        static_cast<ZephyraFwUpdater*>(updater.get())->setSilenceClock([this] { return m_now.load(); });
        return updater;
    }

    static bool waitStatus(IZephyraFwUpdater& updater, IZephyraFwUpdater::Status status)
    {
        return QTest::qWaitFor([&] { return updater.getStatus(nullptr) == status; }, kWaitMs);
    }

    static float progressOf(const IZephyraFwUpdater& updater)
    {
        IZephyraFwUpdater::StatusParams params;
        updater.getStatus(&params);
        return params.progress;
    }

    // Starts the update and waits until the transfer runs.
    void startTransfer(IZephyraFwUpdater& updater, const std::shared_ptr<ZephyraDouble>& device)
    {
        ASSERT_TRUE(updater.start(device));
        // The transfer is waited for in the double's call log rather than assumed once start
        // returns.
        ASSERT_TRUE(QTest::qWaitFor([] { return sdk().hasCall("startDataTransfer"); }, kWaitMs));
    }

    // Waits until the poll has run twice more, so it has seen the present clock.
    static bool waitPolls(IZephyraFwUpdater& updater)
    {
        // One tick may already be under way with the old clock, so the second tick is the first
        // sure to read the new value.
        QSignalSpy ticks(updater.findChild<QTimer*>(), &QTimer::timeout);
        return QTest::qWaitFor([&] { return ticks.count() >= 2; }, kWaitMs);
    }

    static ZephyraSdkDouble& sdk() { return ZephyraSdkDouble::Instance(); }

    QTemporaryDir m_dir;
    QString m_image;
    BusDouble m_bus;
    std::atomic<qint64> m_now{0};
};

TEST_F(ZephyraFwUpdaterTest, StartChecksTheDeviceBeforeStoppingTheBus)
{
    struct Case
    {
        const char* name;
        bool dongle;
        std::vector<int> battery;
        bool idsReadable;
        bool started;
        int batteryReads;
    };
    // The battery floor is 20 %: 19 is refused, 20 accepted. A failed read is tried once more, and
    // two failures refuse. A dongle starts without a battery read. Unreadable USB ids refuse after
    // one battery read.
    const Case cases[] = {
        {"headset at 19 %", false, {19}, true, false, 1},
        {"headset at 20 %", false, {20}, true, true, 1},
        {"battery read fails once", false, {-1, 50}, true, true, 2},
        {"battery never readable", false, {-1}, true, false, 2},
        {"dongle is not asked for its battery", true, {-1}, true, true, 0},
        {"USB ids unreadable", false, {80}, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_bus.calls.clear();
        auto device = std::make_shared<ZephyraDouble>();
        device->dongle = c.dongle;
        device->battery = c.battery;
        device->idsReadable = c.idsReadable;
        auto updater = make(m_image);
        QSignalSpy spy(updater.get(), &IZephyraFwUpdater::sigStatusChanged);
        EXPECT_EQ(updater->start(device), c.started);
        EXPECT_EQ(device->batteryReads, c.batteryReads);
        // Only an accepted start stops the bus, with devices closed, and emits one status signal;
        // a refused one touches neither.
        EXPECT_EQ(m_bus.calls, c.started ? Calls{"stop(close)"} : Calls{});
        EXPECT_EQ(updater->getStatus(nullptr), c.started ? IZephyraFwUpdater::Started : IZephyraFwUpdater::NotStarted);
        EXPECT_EQ(spy.count(), c.started ? 1 : 0);
        // A second start fails both after an accepted start and after a refused one.
        EXPECT_FALSE(updater->start(device)); // never twice
    }

    m_bus.calls.clear();
    auto updater = make(m_image);
    // A device that is not a Zephyra, or no device, is refused before the bus is touched.
    EXPECT_FALSE(updater->start(std::make_shared<Devices::FakeDeviceImpl>()));
    EXPECT_FALSE(updater->start(nullptr));
    EXPECT_TRUE(m_bus.calls.empty());
}

TEST_F(ZephyraFwUpdaterTest, HeadsetUpdateRunsToSuccess)
{
    auto updater = make(m_image);
    std::vector<std::string> events;
    QThread* mainThread = QThread::currentThread();
    // Status and progress signals must arrive on the test's thread even though results come
    // through the SDK's callbacks.
    QObject::connect(updater.get(), &IZephyraFwUpdater::sigStatusChanged, [&] {
        EXPECT_EQ(QThread::currentThread(), mainThread);
        events.push_back("status " + std::to_string(updater->getStatus(nullptr)));
    });
    QObject::connect(updater.get(), &IZephyraFwUpdater::sigProgressChanged, [&] {
        EXPECT_EQ(QThread::currentThread(), mainThread);
        events.emplace_back("progress");
    });
    std::string lastSdkCallBeforeRun;
    // Captures the last SDK call when the bus restarts, to show the session closes before run.
    m_bus.onRun = [&] { lastSdkCallBeforeRun = sdk().calls().back(); };

    auto device = std::make_shared<ZephyraDouble>();
    startTransfer(*updater, device);
    EXPECT_EQ(sdk().calls(), (Calls{"initializeSdk(0x1038,0x12ad)", "setTargetDevice(0)",
                                    "registerUpdateResultCallback", "requestDFUInfo", "setDfuMode(0)",
                                    "setBatteryLevel(20)", "setDfuAgentFilepath(" + m_image.toStdString() + ")",
                                    "setPingTimerFlag(0)", "startDataTransfer"}));
    // Right after the transfer starts, progress is 0.006, below GenerateProgress(0) = 0.01.
    EXPECT_FLOAT_EQ(progressOf(*updater), 0.006f);

    // Message 9 with detail 10000 carries a percentage as text; 50 maps to 0.48. Message 5 moves
    // to Applying and triggers applyNewFirmware while the bus stays stopped.
    sdk().post({9, 10000, "50", false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return progressOf(*updater) == ZephyraFwUpdater::GenerateProgress(50); }, kWaitMs));
    sdk().post({5, 0, "", false});
    ASSERT_TRUE(waitStatus(*updater, IZephyraFwUpdater::Applying));
    EXPECT_TRUE(sdk().hasCall("applyNewFirmware(20)"));
    EXPECT_EQ(m_bus.calls, Calls{"stop(close)"});

    // Message 1 is success: progress goes to 1.0, the SDK closes, and only then does the bus run.
    sdk().post({1, 0, "", false});
    ASSERT_TRUE(waitStatus(*updater, IZephyraFwUpdater::Succeeded));
    EXPECT_FLOAT_EQ(progressOf(*updater), 1.0f);
    EXPECT_EQ(m_bus.calls, (Calls{"stop(close)", "run"}));
    EXPECT_EQ(lastSdkCallBeforeRun, "closeSdk");
    EXPECT_FALSE(sdk().sessionOpen());
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), "status 3");
    EXPECT_EQ(events[events.size() - 2], "progress"); // the final progress comes out before the final status
    EXPECT_EQ(events.front(), "status 1");
}

TEST(ZephyraFwProgress, PercentagesMapIntoTheShownRange)
{
    // Linear from 0.01 at 0 % to 0.95 at 100 %, clamped outside: 50 gives 0.01 + 0.94 × 0.5 =
    // 0.48.
    const std::pair<int, float> cases[] = {{0, 0.01f}, {50, 0.48f}, {100, 0.95f}, {150, 0.95f}, {-20, 0.01f}};
    for (const auto& c : cases)
        EXPECT_NEAR(ZephyraFwUpdater::GenerateProgress(c.first), c.second, 1e-6) << c.first;
}

TEST_F(ZephyraFwUpdaterTest, OddMessagesChangeNothingButCountAsSignsOfLife)
{
    auto updater = make(m_image);
    startTransfer(*updater, std::make_shared<ZephyraDouble>());
    // Non-numeric text, a flagged message without text, and another detail code leave progress
    // alone but still count as messages for the silence limit.
    m_now = 15000;
    sdk().post({9, 10000, "abc", false});
    sdk().post({9, 10000, "", true});
    sdk().post({9, 9999, "70", false});
    ASSERT_TRUE(sdk().waitIdle(kWaitMs));

    m_now = 34000; // 34 s after the configuration, 19 s after the last message
    ASSERT_TRUE(waitPolls(*updater));
    EXPECT_EQ(updater->getStatus(nullptr), IZephyraFwUpdater::Started);
    EXPECT_FLOAT_EQ(progressOf(*updater), 0.006f);

    // About one more second of silence passes the limit, so the poll ends the update as Failed and
    // the bus runs again.
    m_now = 35001;
    ASSERT_TRUE(waitStatus(*updater, IZephyraFwUpdater::Failed));
    EXPECT_EQ(m_bus.calls, (Calls{"stop(close)", "run"}));
}

TEST_F(ZephyraFwUpdaterTest, SilenceWhileApplyingEndsByDeviceKind)
{
    struct Case
    {
        bool dongle;
        IZephyraFwUpdater::Status outcome;
    };
    // Silence while applying means failure for a headset but success for a dongle; both paths
    // close the SDK and run the bus.
    for (const Case& c : {Case{false, IZephyraFwUpdater::Failed}, Case{true, IZephyraFwUpdater::Succeeded}}) {
        SCOPED_TRACE(c.dongle ? "dongle" : "headset");
        sdk().reset();
        m_bus.calls.clear();
        m_now = 0;
        auto device = std::make_shared<ZephyraDouble>();
        device->dongle = c.dongle;
        auto updater = make(m_image);
        startTransfer(*updater, device);
        sdk().post({5, 0, "", false});
        ASSERT_TRUE(waitStatus(*updater, IZephyraFwUpdater::Applying));
        m_now = ZephyraFwUpdater::kSilenceLimitMs + 1;
        ASSERT_TRUE(waitStatus(*updater, c.outcome));
        EXPECT_EQ(m_bus.calls, (Calls{"stop(close)", "run"}));
        EXPECT_EQ(sdk().calls().back(), "closeSdk");
    }
}

TEST_F(ZephyraFwUpdaterTest, ScriptedFailuresEndTheUpdate)
{
    struct Case
    {
        const char* name;
        int initializeResult;
        std::vector<Result> onTransfer;
    };
    // Initialisation result 0 opens no session; the other cases fail during transfer: message 3
    // after some progress, and message 8 with format-specifier text or with no text.
    const Case cases[] = {
        {"no session", 0, {}},
        {"link lost", 1, {{9, 10000, "30", false}, {3, 0, "", false}}},
        {"error report", 1, {{8, 42, "%s%s%n", false}}},
        {"error report without text", 1, {{8, 42, "", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk().reset();
        sdk().setInitializeResult(c.initializeResult);
        sdk().scriptOnTransfer(c.onTransfer);
        m_bus.calls.clear();
        auto updater = make(m_image);
        ASSERT_TRUE(updater->start(std::make_shared<ZephyraDouble>()));
        ASSERT_TRUE(waitStatus(*updater, IZephyraFwUpdater::Failed));
        EXPECT_EQ(m_bus.calls, (Calls{"stop(close)", "run"}));
        EXPECT_EQ(sdk().calls().back(), "closeSdk");
        if (c.initializeResult != 1) {
            // Without a session, nothing after initializeSdk is tried, yet closeSdk still runs.
            EXPECT_EQ(sdk().calls(), (Calls{"initializeSdk(0x1038,0x12ad)", "closeSdk"}));
        }
    }
}

TEST_F(ZephyraFwUpdaterTest, OnlyOneUpdaterIsCurrent)
{
    auto first = make(m_image);
    {
        // While one updater lives, another is Failed from creation, refuses to start and leaves
        // the bus alone.
        auto second = make(m_image);
        EXPECT_EQ(second->getStatus(nullptr), IZephyraFwUpdater::Failed);
        EXPECT_FALSE(second->start(std::make_shared<ZephyraDouble>()));
    }
    EXPECT_TRUE(m_bus.calls.empty());

    // The first one still hears the SDK.
    startTransfer(*first, std::make_shared<ZephyraDouble>());
    sdk().post({1, 0, "", false});
    ASSERT_TRUE(waitStatus(*first, IZephyraFwUpdater::Succeeded));
    first.reset();

    // An image path that does not exist makes the updater Failed from creation.
    auto missing = make(m_dir.filePath(QStringLiteral("missing.bin")));
    EXPECT_EQ(missing->getStatus(nullptr), IZephyraFwUpdater::Failed);
    EXPECT_FALSE(missing->start(std::make_shared<ZephyraDouble>()));
}

TEST_F(ZephyraFwUpdaterTest, DestroyedWhileTheSdkCallsBack)
{
    auto updater = make(m_image);
    startTransfer(*updater, std::make_shared<ZephyraDouble>());
    sdk().post({1, 0, "", false}); // sleeps inside the callback before it records success
    // Destruction must happen while the callback is still running.
    ASSERT_TRUE(sdk().waitCallbacksStarted(1, kWaitMs));
    // Destroying mid-callback closes the session but leaves the bus stopped.
    updater.reset();
    EXPECT_EQ(sdk().calls().back(), "closeSdk");
    EXPECT_FALSE(sdk().sessionOpen());
    EXPECT_EQ(m_bus.calls, Calls{"stop(close)"});

    // A late result finds no updater.
    sdk().post({1, 0, "", false});
    EXPECT_TRUE(sdk().waitIdle(kWaitMs));
}

} // namespace
