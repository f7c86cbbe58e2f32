/*
 * Drives a whole App against simulated USB and HID buses, a scripted Lumora API client and a local
 * HTTPS update server. It checks which device becomes current, how the device list grows and
 * shrinks, the update checks and several App helpers. The fixture resets both bus singletons and
 * points update hosts at a closed port. makeApp checks that the construction-time app-feed check
 * went to that port, then starts the server and redirects later checks to it. Conditions are
 * polled with QTest::qWaitFor up to kWaitMs, and log lines are counted from the global logger's
 * saved report.
 */
#include "App.h"
#include "AppExtensions.h"
#include "AppTesting.h"
#include "GlobalLogger.h"
#include "HidSim.h"
#include "HttpsServer.h"
#include "IZephyraDeviceMain.h"
#include "NetworkUpdater.h"
#include "SimulatedPlatform.h"
#include "TestCa.h"
#include "TestKadrelApiClient.h"
#include "UsbSim.h"
#include "ZephyraSim.h"
#include "mac/MacAppExtensions.h"

#include <QCursor>
#include <QDBusConnection>
#include <QFile>
#include <QFont>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Devices::DeviceCategory;
using Devices::SharedDeviceImpl;

constexpr int kWaitMs = 30000; // a failure bound only
constexpr uint16_t kPsHeadset = 0x4B1A;

// Nothing listens on port 1 here, so the check made during construction never reaches the server.
const QString kClosedHost = QStringLiteral("https://127.0.0.1:1");
const QString kAppFeed = QStringLiteral("/quarnel.xml");
const QString kLumoraFeed = QStringLiteral("/TessalyLumoraFW.xml");
const QString kZephyraFeed = QStringLiteral("/zephyra-fw.xml");

// The whole log of this process so far.
QString LogText()
{
    // The report goes to a temporary folder removed when dir leaves scope; an empty string means
    // saving or reading failed.
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report.log"));
    if (!GlobalLogger::Instance().saveLogs(report))
        return QString();
    QFile file(report);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int LogCount(const char* line)
{
    // Tests compare counts before and after, since the log keeps lines from every earlier test in
    // the process.
    return LogText().count(QLatin1String(line));
}

class AppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bus singletons outlive each test, so every test starts and ends with nothing
        // plugged.
        UsbSim::Bus::instance().reset();
        HidSim::Bus::instance().reset();
        Testing::SetUpdateHosts(kClosedHost);
    }

    void TearDown() override
    {
        // The App is destroyed first, before the buses drop their devices.
        app.reset();
        UsbSim::Bus::instance().reset();
        HidSim::Bus::instance().reset();
    }

    // The update server can listen only once an application object exists,
    // so the check that construction starts goes to a closed port; every
    // later one reaches the server.
    void makeApp()
    {
        app = std::make_unique<App>(Testing::TestArgumentCount(), Testing::TestArguments(), platform.factories());
        idChanges = std::make_unique<QSignalSpy>(app.get(), &App::deviceIdChanged);
        // Right after construction exactly one reply exists: the app-feed check to the closed
        // host.
        const auto replies = app->getNetworkUpdater()->findChildren<QNetworkReply*>();
        ASSERT_EQ(replies.size(), 1);
        EXPECT_EQ(replies.front()->url(), QUrl(kClosedHost + kAppFeed));

        ASSERT_TRUE(server.start()) << NetSim::TestCa::Instance().error().toStdString();
        // Later checks use the server's address; a failed start reports the test CA's error.
        Testing::SetUpdateHosts(server.baseUrl().toString());
    }

    SharedDeviceImpl current() const { return app->getDeviceProxy().getDevice(); }

    bool waitForCurrent(DeviceType type, DeviceCategory category)
    {
        // Type and category must both match, so a simulated Zephyra does not satisfy a wait for a
        // real one.
        return QTest::qWaitFor(
            [&] { return current()->getDeviceType() == type && current()->getCategory() == category; }, kWaitMs);
    }

    bool waitForDeviceCount(size_t count)
    {
        return QTest::qWaitFor([&] { return app->getDevices().size() == count; }, kWaitMs);
    }

    // Until every update check has its answer: a check still running is not
    // started again.
    bool waitForChecksToEnd()
    {
        return QTest::qWaitFor(
            [&] { return app->getNetworkUpdater()->findChildren<QNetworkReply*>().isEmpty(); }, kWaitMs);
    }

    bool waitForRequests(const QString& path, int count)
    {
        return QTest::qWaitFor([&] { return server.requests(path) >= count; }, kWaitMs);
    }

    // The listed device of that type and category.
    SharedDeviceImpl listed(DeviceType type, DeviceCategory category) const
    {
        for (const SharedDeviceImpl& device : app->getDevices()) {
            if (device->getDeviceType() == type && device->getCategory() == category)
                return device;
        }
        return nullptr;
    }

    static int idOf(const SharedDeviceImpl& device)
    {
        // The instance id is read as a signed 32-bit value to compare with the int ids App
        // reports, e.g. 0xFFFFFFFF compares as -1.
        return static_cast<int32_t>(static_cast<uint32_t>(device->getInstanceId()));
    }

    // A real Lumora appears to the bus's next pass.
    void connectLumora() { lumoraClient.setState(TestKadrelApiClient::FullState()); }
    void disconnectLumora()
    {
        lumoraClient.modify([](TestKadrelApiClient::State& state) { state.hasDevice = false; });
        emit lumoraClient.deviceGone();
    }

    NetSim::HttpsServer server;
    TestKadrelApiClient lumoraClient;
    // Declared after lumoraClient, which it points at, and before app, so the platform outlives
    // the App built from its factories.
    Testing::SimulatedPlatform platform{&lumoraClient};
    std::unique_ptr<App> app;
    std::unique_ptr<QSignalSpy> idChanges;
};

TEST_F(AppTest, WithoutHeadsetsTheSimulatedZephyraBecomesCurrent)
{
    const int fallbacks = LogCount("Device not found, using simulation.");
    makeApp();

    // Construction: simulated devices listed in model order, none current yet.
    EXPECT_EQ(app->getDeviceId(), -1);
    EXPECT_EQ(app->getDeviceProxy().getCategory(), DeviceCategory::None);
    ASSERT_EQ(app->getDevices().size(), 3u);
    const DeviceType order[] = {DeviceType::Orvix, DeviceType::Lumora, DeviceType::Zephyra};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(app->getDevices()[i]->getDeviceType(), order[i]);
        EXPECT_EQ(app->getDevices()[i]->getCategory(), DeviceCategory::Simulated);
    }
    EXPECT_EQ(app->property("animationsEnabled"), QVariant(true));

    // With no headset, the last listed device, the simulated Zephyra, becomes current, and
    // deviceIdChanged fires once.
    ASSERT_TRUE(waitForCurrent(DeviceType::Zephyra, DeviceCategory::Simulated));
    EXPECT_EQ(current(), app->getDevices()[2]);
    EXPECT_EQ(app->getDeviceId(), idOf(current()));
    EXPECT_EQ(app->property("deviceId").toInt(), idOf(current()));
    EXPECT_EQ(idChanges->count(), 1);
    // Exactly one fallback to the simulation is logged for this App.
    EXPECT_EQ(LogCount("Device not found, using simulation."), fallbacks + 1);

    // No firmware feed without a headset.
    EXPECT_EQ(server.requests(kAppFeed), 0);
    EXPECT_EQ(server.requests(kZephyraFeed), 0);
    EXPECT_EQ(server.requests(kLumoraFeed), 0);
}

TEST_F(AppTest, AHeadsetPresentAtStartIsShownWithoutTheSimulationFirst)
{
    const int fallbacks = LogCount("Device not found, using simulation.");
    // Plugged before the App exists, so the first bus pass finds it.
    HidSim::ZephyraSim::plug(HidSim::ZephyraSim::Options{kPsHeadset});
    makeApp();

    ASSERT_TRUE(waitForCurrent(DeviceType::Zephyra, DeviceCategory::Hardware));
    // Three simulated devices plus the real Zephyra, which is appended last.
    EXPECT_EQ(app->getDevices().size(), 4u);
    EXPECT_EQ(app->getDevices().back(), current());
    EXPECT_TRUE(waitForRequests(kZephyraFeed, 1)); // no update known yet

    // Past the fallback's moment: the real headset stayed current all along.
    QTimer fallbackPassed;
    fallbackPassed.setSingleShot(true);
    QSignalSpy passed(&fallbackPassed, &QTimer::timeout);
    // A local timer is waited on through its spy rather than sleeping, so events keep being
    // processed during the three bus start delays.
    fallbackPassed.start(3 * App::kBusStartDelayMs);
    ASSERT_TRUE(passed.wait(kWaitMs));
    EXPECT_EQ(idChanges->count(), 1);
    EXPECT_EQ(app->getDeviceId(), idOf(current()));
    EXPECT_EQ(LogCount("Device not found, using simulation."), fallbacks);
}

TEST_F(AppTest, AnArrivingLumoraBecomesCurrentAndItsRemovalFallsBackToTheSimulatedLumora)
{
    makeApp();
    ASSERT_TRUE(waitForCurrent(DeviceType::Zephyra, DeviceCategory::Simulated));

    connectLumora();
    ASSERT_TRUE(waitForCurrent(DeviceType::Lumora, DeviceCategory::Hardware));
    // The real Lumora is listed after the three simulations, making four.
    EXPECT_EQ(app->getDevices().size(), 4u);
    EXPECT_EQ(app->getDeviceId(), idOf(current()));
    EXPECT_TRUE(waitForRequests(kLumoraFeed, 1));

    disconnectLumora();
    ASSERT_TRUE(waitForCurrent(DeviceType::Lumora, DeviceCategory::Simulated));
    // The fallback is the simulated Lumora at index 1, not the Zephyra that was current before.
    EXPECT_EQ(current(), app->getDevices()[1]);
    EXPECT_TRUE(waitForDeviceCount(3));
}

TEST_F(AppTest, ASecondHeadsetIsListedAndSelectedOnRequest)
{
    auto zephyra = HidSim::ZephyraSim::plug(HidSim::ZephyraSim::Options{kPsHeadset});
    makeApp();
    ASSERT_TRUE(waitForCurrent(DeviceType::Zephyra, DeviceCategory::Hardware));
    const SharedDeviceImpl realZephyra = current();

    connectLumora();
    // Three simulations, the real Zephyra and the real Lumora.
    ASSERT_TRUE(waitForDeviceCount(5));
    const SharedDeviceImpl realLumora = listed(DeviceType::Lumora, DeviceCategory::Hardware);
    ASSERT_TRUE(realLumora);
    // An arriving second headset is listed but does not take over from the current one.
    EXPECT_EQ(current(), realZephyra);

    // selectDevice takes an IUIModel::Type code: 2 is Lumora and 3 is Zephyra.
    app->selectDevice(2);
    EXPECT_EQ(current(), realLumora);
    app->selectDevice(3);
    EXPECT_EQ(current(), realZephyra);

    // The current headset goes (found by its next access, as a device model
    // would): its model's simulation, not the other real one.
    HidSim::Bus::instance().unplug(zephyra);
    EXPECT_FALSE(realZephyra->getZephyraDevice()->setGameChatMix(40));
    ASSERT_TRUE(waitForCurrent(DeviceType::Zephyra, DeviceCategory::Simulated));
    // Four remain: three simulations and the real Lumora.
    EXPECT_TRUE(waitForDeviceCount(4));
    EXPECT_EQ(listed(DeviceType::Lumora, DeviceCategory::Hardware), realLumora);

    // A listed headset that is not current only leaves the list.
    const int changes = idChanges->count();
    disconnectLumora();
    ASSERT_TRUE(waitForDeviceCount(3));
    // The simulated Zephyra at index 2 stays current.
    EXPECT_EQ(current(), app->getDevices()[2]);
    EXPECT_EQ(idChanges->count(), changes);
}

TEST_F(AppTest, SelectDeviceByType)
{
    makeApp();
    ASSERT_TRUE(waitForCurrent(DeviceType::Zephyra, DeviceCategory::Simulated));
    QSignalSpy lost(&app->getDeviceProxy(), &Devices::DeviceProxy::deviceLost);
    QSignalSpy ready(&app->getDeviceProxy(), &Devices::DeviceProxy::deviceReady);

    struct Case
    {
        int type;
        int expectedIndex; // in the device list; -1: the current one stays
        int changes;       // deviceIdChanged emitted
        int switches;      // deviceLost and deviceReady emitted
    };
    // Codes 0, 4 and -1 change nothing. Selecting 2 twice re-emits deviceIdChanged, but the second
    // call sends no deviceLost or deviceReady because the simulated Lumora stays current. Then 1
    // moves to the simulated Orvix at index 0, and 3 to the simulated Zephyra at index 2.
    const Case cases[] = {
        {0, -1, 0, 0}, {4, -1, 0, 0}, {-1, -1, 0, 0}, // not a headset model
        {2, 1, 1, 1},  {2, 1, 1, 0},                   // again: the id is told again, the device stays
        {1, 0, 1, 1},  {3, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const SharedDeviceImpl before = current();
        idChanges->clear();
        lost.clear();
        ready.clear();
        // Called through the meta-object, so selectDevice must stay invokable.
        QMetaObject::invokeMethod(app.get(), "selectDevice", Q_ARG(int, c.type));
        EXPECT_EQ(current(), c.expectedIndex < 0 ? before : app->getDevices()[size_t(c.expectedIndex)]);
        EXPECT_EQ(idChanges->count(), c.changes);
        EXPECT_EQ(lost.count(), c.switches);
        EXPECT_EQ(ready.count(), c.switches);
        EXPECT_EQ(app->getDeviceId(), idOf(current()));
    }

    EXPECT_TRUE(app->setOrvixSimulationDevice());
    EXPECT_EQ(current(), app->getDevices()[0]);
    // A null device is refused and leaves the current one in place.
    EXPECT_FALSE(app->setDevice(nullptr));
    EXPECT_EQ(current(), app->getDevices()[0]);
}

TEST_F(AppTest, TheDailyTimerChecksTheApplicationAndEveryListedHeadset)
{
    HidSim::ZephyraSim::plug(HidSim::ZephyraSim::Options{kPsHeadset});
    connectLumora();
    makeApp();
    // Only the app feed gets a body, offering version 3.2.0; it is routed after start-up, so the
    // first check found nothing.
    server.routeBody(kAppFeed, R"(<data mac_version="3.2.0" mac_link="https://127.0.0.1/get"/>)");
    auto* mediator = app->property("updateMediator").value<UIMediators::UIAppUpdateMediator*>();
    ASSERT_NE(mediator, nullptr);
    EXPECT_FALSE(mediator->hasUpdate()); // the check at start found nothing
    ASSERT_TRUE(waitForDeviceCount(5));
    ASSERT_TRUE(waitForRequests(kZephyraFeed, 1));
    ASSERT_TRUE(waitForRequests(kLumoraFeed, 1));
    ASSERT_TRUE(waitForChecksToEnd());

    QTimer* daily = nullptr;
    // The daily timer is found among App's children by its interval; if several share it, the last
    // one wins.
    for (QTimer* timer : app->findChildren<QTimer*>()) {
        if (timer->interval() == App::kUpdatesIntervalMs)
            daily = timer;
    }
    ASSERT_NE(daily, nullptr);
    EXPECT_TRUE(daily->isActive());
    EXPECT_FALSE(daily->isSingleShot());
    EXPECT_EQ(App::kUpdatesIntervalMs, 86400000);

    // Emitting timeout by name runs the daily check at once instead of waiting a day.
    QMetaObject::invokeMethod(daily, "timeout");
    EXPECT_TRUE(waitForRequests(kAppFeed, 1));
    // A count of 2 includes the check made when each headset was first listed.
    EXPECT_TRUE(waitForRequests(kZephyraFeed, 2));
    EXPECT_TRUE(waitForRequests(kLumoraFeed, 2));
    // The pages learn of the offered version through the application's mediator.
    EXPECT_TRUE(QTest::qWaitFor([mediator] { return mediator->hasUpdate(); }, kWaitMs));
    EXPECT_EQ(mediator->getUpdateVersion(), QStringLiteral("3.2.0"));
}

TEST_F(AppTest, TheDailyTimerWithoutHeadsetsChecksOnlyTheApplication)
{
    makeApp();
    ASSERT_TRUE(waitForCurrent(DeviceType::Zephyra, DeviceCategory::Simulated));
    ASSERT_TRUE(waitForChecksToEnd());
    for (QTimer* timer : app->findChildren<QTimer*>()) {
        if (timer->interval() == App::kUpdatesIntervalMs)
            QMetaObject::invokeMethod(timer, "timeout");
    }
    EXPECT_TRUE(waitForRequests(kAppFeed, 1));
    EXPECT_EQ(server.requests(kZephyraFeed), 0);
    EXPECT_EQ(server.requests(kLumoraFeed), 0);
}

TEST_F(AppTest, ReadTextFileStopsAtTheFirstZeroByte)
{
    makeApp();
    QTemporaryDir dir;
    struct Case
    {
        const char* name;
        QByteArray content;
        QString expected;
    };
    // Reading stops at the first zero byte, so "before\0after" gives "before", and a leading zero
    // or an empty file gives an empty string; the bytes are decoded as UTF-8.
    const Case cases[] = {
        {"plain", "GNU LESSER GENERAL PUBLIC LICENSE\n", QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE\n")},
        {"zero", QByteArray("before\0after", 12), QStringLiteral("before")},
        {"leading zero", QByteArray("\0after", 6), QString()},
        {"utf-8", "Gr\xC3\xBC\xC3\x9F" "e", QStringLiteral("Gr\u00FC\u00DFe")},
        {"empty", QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        QString read;
        QMetaObject::invokeMethod(app.get(), "readTextFile", Q_RETURN_ARG(QString, read), Q_ARG(QString, path));
        EXPECT_EQ(read, c.expected);
    }
    EXPECT_EQ(app->readTextFile(dir.filePath(QStringLiteral("missing"))), QString());
    // A missing file and a folder both give an empty string.
    EXPECT_EQ(app->readTextFile(dir.path()), QString()); // a folder
}

TEST_F(AppTest, CursorsStackAndUnknownShapesAreRefused)
{
    makeApp();
    // Each accepted shape pushes an override cursor; BitmapCursor and -1 are refused and push
    // nothing, so one restore goes back to ClosedHandCursor.
    app->setCursor(Qt::ClosedHandCursor);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    app->setCursor(Qt::WaitCursor);
    app->setCursor(Qt::BitmapCursor);
    app->setCursor(-1);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    app->restoreCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    app->restoreCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    app->restoreCursor(); // nothing left to remove
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(AppTest, ALaterInstanceAsksForTheWindow)
{
    makeApp();
    QSignalSpy show(app.get(), &App::showAppWindow);
    // The later instance signals through the mailbox key the platform gave the running App.
    Platform::MacAppExtensions later(platform.mailboxKey(), QDBusConnection(QStringLiteral("no-bus")));
    later.showRunningApp();
    EXPECT_TRUE(show.wait(kWaitMs));
    // One request produces exactly one showAppWindow.
    EXPECT_EQ(show.count(), 1);
}

TEST_F(AppTest, FontsAreMappedToTheNamesTheInterfaceUses)
{
    // The missing-font line is counted before and after, since earlier Apps in the process also
    // logged it.
    const int missing = LogCount("Font :/fonts/MicrogrammaExtDMed.TTF could not be added");
    makeApp();
    // The file under the interface's name carries another family.
    EXPECT_EQ(QFont::substitute(QStringLiteral("Gotham Book")).compare(QLatin1String("DejaVu Sans"), Qt::CaseInsensitive),
              0);
    // A missing font is only logged.
    EXPECT_EQ(LogCount("Font :/fonts/MicrogrammaExtDMed.TTF could not be added"), missing + 1);
}

} // namespace
