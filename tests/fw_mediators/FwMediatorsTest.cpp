/*
 * Tests the firmware update mediators of two headset families, UIZphFwMediator and
 * UILmrFirmwareMediator, against an App built on the simulated platform. FwMediatorsTest points
 * the update hosts at an address with no server, so no update is known, and attaches devices
 * straight to the App, calling onModelReady by hand. FwUpdateTest serves firmware feeds and images
 * from a local HTTPS server, moves headsets in and out through the hardware bus's signals with
 * deviceReady wired to the mediators, and scripts the Zephyra SDK double and the Lumora API
 * client. Checks cover refusal reasons in the log, version mismatch, settings applied after an
 * update and how updater statuses are shown.
 */
#include "App.h"
#include "AppTesting.h"
#include "DbusSim.h"
#include "HardwareBus.h"
#include "HidSim.h"
#include "HttpsServer.h"
#include "LogText.h"
#include "LumoraFirmwareUpdater.h"
#include "NetworkUpdater.h"
#include "ScriptedZephyraDevice.h"
#include "SimulatedPlatform.h"
#include "TestKadrelApiClient.h"
#include "TestCa.h"
#include "UsbSim.h"
#include "ZephyraSdkDouble.h"

#include "device_models/LumoraDeviceModel.h"
#include "device_models/ZephyraDeviceModel.h"
#include "lumora/LumoraDeviceImpl.h"
#include "ui_mediators/UILmrFirmwareMediator.h"
#include "ui_mediators/UIZphFwMediator.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using UIMediators::UILmrFirmwareMediator;
using UIMediators::UIZphFwMediator;
using ZephyraTest::ScriptedZephyraDevice;

constexpr int kWaitMs = 30000; // a failure bound only

// Prefixes of the refusal log lines; each check passes the prefix to LastLogLine and expects the
// prefix followed by the reason.
const QString kZephyraRefused = QStringLiteral("Zephyra firmware update not started: ");
const QString kLumoraRefused = QStringLiteral("Lumora firmware update not started: ");

// An App over the simulated platform whose update hosts answer nowhere, so
// no firmware update is ever known; the mediators run on its proxy. A file
// manager on the test's own session bus sees every reveal.
class FwMediatorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reveals go to a file manager service on the private session bus, so the bus must run and
        // the service be registered first.
        ASSERT_TRUE(DbusSim::PrivateBus::Session().isRunning()) << qPrintable(DbusSim::PrivateBus::Session().error());
        fileManager = std::make_unique<DbusSim::FileManagerService>(DbusSim::PrivateBus::Session().address());
        ASSERT_TRUE(fileManager->registered());
        // Clears devices left on the simulated USB and HID buses by earlier tests.
        UsbSim::Bus::instance().reset();
        HidSim::Bus::instance().reset();
        // Set before the App is built; nothing listens on port 1 of the loopback address.
        Testing::SetUpdateHosts(QStringLiteral("https://127.0.0.1:1"));
        app = std::make_unique<App>(Testing::TestArgumentCount(), Testing::TestArguments(), platform.factories());
        // The models follow the proxy as the UI models' do.
        proxy = const_cast<Devices::DeviceProxy*>(&app->getDeviceProxy());
        // The proxy comes from a const reference and is cast, because the models and mediators
        // take a mutable pointer to it.
        zephyraModel = std::make_unique<DeviceModels::ZephyraDeviceModel>(proxy);
        zephyraFw = std::make_unique<UIZphFwMediator>(app.get(), zephyraModel.get(), proxy, nullptr);
    }

    void TearDown() override
    {
        // Released in reverse of their dependencies: mediators before the models they read, models
        // before the App that owns the proxy, and the bus service last.
        zephyraFw.reset();
        lumoraFw.reset();
        zephyraModel.reset();
        lumoraModel.reset();
        app.reset();
        UsbSim::Bus::instance().reset();
        HidSim::Bus::instance().reset();
        fileManager.reset();
    }

    // Sets the scripted state, hands the device to the App directly, then calls onModelReady by
    // hand, since this fixture does not connect the model's deviceReady signal.
    std::shared_ptr<ScriptedZephyraDevice> attachZephyra(bool dongle,
                                                          const std::function<void(ScriptedZephyraDevice::State&)>& s)
    {
        auto device = std::make_shared<ScriptedZephyraDevice>(Devices::DeviceCategory::Hardware, dongle);
        device->update(s);
        EXPECT_TRUE(app->setDevice(device));
        zephyraFw->onModelReady();
        return device;
    }

    // Declared first, so it is destroyed after every member below it.
    std::unique_ptr<DbusSim::FileManagerService> fileManager;
    // Declared before app, so it outlives the App built from its factories.
    Testing::SimulatedPlatform platform;
    std::unique_ptr<App> app;
    Devices::DeviceProxy* proxy = nullptr;
    std::unique_ptr<DeviceModels::ZephyraDeviceModel> zephyraModel;
    std::unique_ptr<UIZphFwMediator> zephyraFw;
    std::unique_ptr<DeviceModels::LumoraDeviceModel> lumoraModel;
    std::unique_ptr<UILmrFirmwareMediator> lumoraFw;
};

TEST_F(FwMediatorsTest, ZephyraDongleVersionsWithoutAFeedVersionAreNoMismatch)
{
    QSignalSpy ready(zephyraFw.get(), &UIZphFwMediator::modelReady);
    // Headset 1.2 behind a dongle at 1.3; with no feed version known, the difference is not a
    // mismatch.
    attachZephyra(true, [](ScriptedZephyraDevice::State& s) {
        s.fw = "1.2";
        s.dongleFw = "1.3";
    });
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(zephyraFw->isDongle());
    EXPECT_EQ(zephyraFw->getFwVer(), "1.2");
    EXPECT_EQ(zephyraFw->getDongleFwVer(), "1.3");
    EXPECT_FALSE(zephyraFw->isFwMismatch());
    EXPECT_FALSE(zephyraFw->hasFwUpdate());

    // No update known: nothing to install, even when forced.
    zephyraFw->forceAllowUpdate();
    EXPECT_FALSE(zephyraFw->hasFwUpdate());
    EXPECT_EQ(zephyraFw->installFw(), UIZphFwMediator::StartFailed);
    EXPECT_EQ(zephyraFw->getStatus(), UIZphFwMediator::NotStarted);
    EXPECT_EQ(LastLogLine(kZephyraRefused), kZephyraRefused + "no firmware update is ready");

    // With no older versions listed, the only entry is "the latest
    // firmware", which is no rollback.
    EXPECT_TRUE(zephyraFw->getRollbackFwVersions().isEmpty());
    QSignalSpy rollback(zephyraFw.get(), &UIZphFwMediator::isRollbackChanged);
    // Index 0 is the latest-firmware entry: isRollbackChanged is still emitted once, yet
    // isRollback stays false.
    zephyraFw->setRollbackFwIndex(0);
    EXPECT_FALSE(zephyraFw->isRollback());
    EXPECT_EQ(rollback.count(), 1);
}

TEST_F(FwMediatorsTest, SimulatedZephyraCannotBeUpdated)
{
    app->setSimulation(DeviceType::Zephyra);
    zephyraFw->onModelReady();
    EXPECT_EQ(zephyraFw->installFw(), UIZphFwMediator::StartFailed);
    EXPECT_EQ(zephyraFw->getStatus(), UIZphFwMediator::NotStarted);
}

TEST_F(FwMediatorsTest, FactoryResetMovesAFiveMinutePowerOffToAnHourWhenReadyAgain)
{
    struct Case
    {
        unsigned short before;
        unsigned short after;
    };
    // 300 seconds (five minutes) becomes 3600 once the headset is ready again after the reset; 600
    // is left alone.
    for (const Case c : {Case{300, 3600}, Case{600, 600}}) {
        SCOPED_TRACE(c.before);
        auto device = attachZephyra(false, [&](ScriptedZephyraDevice::State& s) { s.autoPowerOff = c.before; });
        EXPECT_TRUE(zephyraFw->factoryReset());
        // The reset reaches the device once, but the model keeps the old value until the headset
        // comes back.
        EXPECT_EQ(device->calls("factoryReset").size(), 1u);
        EXPECT_EQ(zephyraModel->getAutoPowerOff(), c.before);
        // The headset comes back after the reset.
        proxy->resetImpl();
        auto back = attachZephyra(false, [&](ScriptedZephyraDevice::State& s) { s.autoPowerOff = c.before; });
        EXPECT_EQ(zephyraModel->getAutoPowerOff(), c.after);
        // Only once.
        zephyraFw->onModelReady();
        // Drops the device so the next case starts from an empty proxy.
        proxy->resetImpl();
    }
}

TEST_F(FwMediatorsTest, LogReportIsWrittenOnlyToAWritablePlace)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("report.log");
    // Saving writes the file and then asks the file manager to reveal it; the reveal reaches the
    // service asynchronously, so the check below waits for it.
    EXPECT_TRUE(zephyraFw->saveLogsToFile(QUrl::fromLocalFile(report)));
    EXPECT_TRUE(QFileInfo(report).isFile());
    // The report is shown selected in the file manager.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileManager->calls().size() == 1; }, kWaitMs));
    const DbusSim::FileManagerStandIn::Call call = fileManager->calls().front();
    EXPECT_EQ(call.method, QStringLiteral("ShowItems"));
    EXPECT_EQ(call.uris, QStringList{QUrl::fromLocalFile(report).toString()});

    // A missing folder and a non-file URL both fail, and neither reaches the file manager.
    EXPECT_FALSE(zephyraFw->saveLogsToFile(QUrl::fromLocalFile(dir.filePath("no/such/folder/report.log"))));
    EXPECT_FALSE(zephyraFw->saveLogsToFile(QUrl("https://example.invalid/report.log")));
    // The failed saves revealed nothing: a later good save is the next call.
    EXPECT_TRUE(zephyraFw->saveLogsToFile(QUrl::fromLocalFile(report)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileManager->calls().size() >= 2; }, kWaitMs));
    EXPECT_EQ(fileManager->calls()[1].uris, QStringList{QUrl::fromLocalFile(report).toString()});

    // The file manager answers in order: once it has answered one more call,
    // the reveal's answer has come, and its handling ends before the App.
    QDBusMessage after = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
    // Empty arguments suffice; only the reply's arrival matters.
    after << QStringList() << QString();
    EXPECT_EQ(QDBusConnection::sessionBus().call(after).type(), QDBusMessage::ReplyMessage);
    // Delivers the queued handling of the reveal's reply, then frees what that handling scheduled
    // for deletion, so none of it is left when TearDown destroys the App.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(FwMediatorsTest, LumoraInstallIsRefusedWithoutARealHeadsetAndAnUpdate)
{
    TestKadrelApiClient client;
    client.setState(TestKadrelApiClient::FullState());
    lumoraModel = std::make_unique<DeviceModels::LumoraDeviceModel>(proxy);
    lumoraFw = std::make_unique<UILmrFirmwareMediator>(app.get(), lumoraModel.get(), proxy, nullptr);

    // A simulated Lumora is refused before anything else is looked at.
    app->setSimulation(DeviceType::Lumora);
    lumoraFw->onModelReady();
    EXPECT_EQ(lumoraFw->installFw(), UILmrFirmwareMediator::StartFailed);

    auto lumora = std::make_shared<Devices::LumoraDeviceImpl>(&client);
    ASSERT_TRUE(lumora->isValid());
    ASSERT_TRUE(app->setDevice(lumora));
    QSignalSpy fwVer(lumoraFw.get(), &UILmrFirmwareMediator::fwVerChanged);
    lumoraFw->onModelReady();
    // A real headset's ready call reports its firmware version once.
    EXPECT_EQ(fwVer.count(), 1);
    EXPECT_EQ(lumoraFw->getFwVer(), "1.2.3");
    EXPECT_FALSE(lumoraFw->hasFwUpdate());
    EXPECT_EQ(lumoraFw->installFw(), UILmrFirmwareMediator::StartFailed);
    EXPECT_EQ(lumoraFw->getStatus(), UILmrFirmwareMediator::NotStarted);
    EXPECT_EQ(LastLogLine(kLumoraRefused), kLumoraRefused + "no firmware update is ready");
    // Nothing pending: the sidetone stays as it was.
    EXPECT_TRUE(lumoraModel->getSidetone());
    app->setSimulation(DeviceType::Lumora);
}

// The same App with an update offered: the feeds and images on a local
// HTTPS server, headsets arriving and leaving through the hardware bus's
// signals, the mediators following their models as the UI models make them,
// and the Zephyra firmware SDK played by its double.
class FwUpdateTest : public FwMediatorsTest
{
protected:
    using Result = NetSim::ZephyraSdkDouble::Result;

    void SetUp() override
    {
        FwMediatorsTest::SetUp();
        // The SDK double is one shared instance, so each test starts from its reset state.
        NetSim::ZephyraSdkDouble::Instance().reset();
        // Removes images saved by earlier tests, since one test below reads the saved image back.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/zephyra"))
            .removeRecursively();
        // The server listens only once the application object exists.
        ASSERT_TRUE(server.start()) << NetSim::TestCa::Instance().error().toStdString();
        // Feed checks now go to the local server instead of the dead address the base fixture set.
        Testing::SetUpdateHosts(server.baseUrl().toString());
        // From here on a model's deviceReady drives onModelReady, so arrivals need no manual call.
        QObject::connect(zephyraModel.get(), &DeviceModels::ZephyraDeviceModel::deviceReady, zephyraFw.get(),
                         &UIZphFwMediator::onModelReady);
        lumoraModel = std::make_unique<DeviceModels::LumoraDeviceModel>(proxy);
        lumoraFw = std::make_unique<UILmrFirmwareMediator>(app.get(), lumoraModel.get(), proxy, nullptr);
        QObject::connect(lumoraModel.get(), &DeviceModels::LumoraDeviceModel::deviceReady, lumoraFw.get(),
                         &UILmrFirmwareMediator::onModelReady);
    }

    void TearDown() override
    {
        FwMediatorsTest::TearDown();
        // An updater let go inside its own signal is deleted by now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NetSim::ZephyraSdkDouble::Instance().reset();
    }

    // Each body names its key, so the bytes the SDK got show which image was chosen;
    // image("ps_headset") is "image 5.0 ps_headset".
    static QByteArray image(const char* key) { return QByteArray("image 5.0 ") + key; }

    void offerZephyraUpdate()
    {
        // Builds one element such as <data version="5.0" ps_headset="URL of /5.0/ps_headset.bin"
        // ... />, routing each image on the server before the feed that names it.
        QByteArray feed = "<data version=\"5.0\"";
        for (const char* key : {"ps_headset", "ps_dongle", "xbox_headset", "xbox_dongle"}) {
            const QString path = QStringLiteral("/5.0/%1.bin").arg(QLatin1String(key));
            server.routeBody(path, image(key));
            feed += " " + QByteArray(key) + "=\"" + server.url(path).toString().toUtf8() + "\"";
        }
        server.routeBody(QStringLiteral("/zephyra-fw.xml"), feed + "/>");
        app->getNetworkUpdater()->checkForZephyraFw();
        // The check is asynchronous; the helper returns only once the updater knows of the 5.0
        // update.
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->getNetworkUpdater()->hasZephyraFwUpdate(); }, kWaitMs));
    }

    void offerLumoraUpdate()
    {
        // Same shape for the four Lumora parts; each body is "part" and its name, so "part
        // firmware" is what a factory later receives.
        QByteArray feed = "<data version=\"2.0.0\"";
        for (const char* part : {"persistent", "params", "data", "firmware"}) {
            const QString path = QStringLiteral("/lumora/%1").arg(QLatin1String(part));
            server.routeBody(path, QByteArray("part ") + part);
            feed += " " + QByteArray(part) + "=\"" + server.url(path).toString().toUtf8() + "\"";
        }
        server.routeBody(QStringLiteral("/TessalyLumoraFW.xml"), feed + "/>");
        app->getNetworkUpdater()->checkForLumoraFw();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->getNetworkUpdater()->hasLumoraFwUpdate(); }, kWaitMs));
    }

    // Through the bus's signals, as the App receives headsets.
    void arrive(const Devices::SharedDeviceImpl& device)
    {
        // Emitted by hand as the hardware bus would; the wait covers the proxy taking the device
        // later.
        emit app->getHwBus()->deviceArrived(device);
        ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->getDevice() == device; }, kWaitMs));
    }

    void leave(const Devices::SharedDeviceImpl& device)
    {
        emit app->getHwBus()->deviceRemoved(device);
        // Once the device is gone the proxy falls back to a simulated device, which is what the
        // wait looks for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->getCategory() == Devices::DeviceCategory::Simulated; }, kWaitMs));
    }

    // Made but not attached: headset 1.2, dongle 1.3 and the given power-off in seconds.
    std::shared_ptr<ScriptedZephyraDevice> zephyra(bool dongle, unsigned short autoPowerOff)
    {
        auto device = std::make_shared<ScriptedZephyraDevice>(Devices::DeviceCategory::Hardware, dongle);
        device->update([&](ScriptedZephyraDevice::State& s) {
            s.fw = "1.2";
            s.dongleFw = "1.3";
            s.autoPowerOff = autoPowerOff;
        });
        return device;
    }

    // True when any recorded setAutoPowerOff call wrote this value.
    static bool wrotePowerOff(const ScriptedZephyraDevice& device, int seconds)
    {
        for (const auto& call : device.calls("setAutoPowerOff"))
            if (call.value == seconds)
                return true;
        return false;
    }

    template <class Mediator, class Status>
    static bool waitStatus(const Mediator& mediator, Status status)
    {
        return QTest::qWaitFor([&] { return mediator.getStatus() == status; }, kWaitMs);
    }

    static NetSim::ZephyraSdkDouble& sdk() { return NetSim::ZephyraSdkDouble::Instance(); }

    NetSim::HttpsServer server;
    // A fixture member outlives each test body, so Lumora devices made from it stay valid until
    // TearDown.
    TestKadrelApiClient lumoraClient;
};

TEST_F(FwUpdateTest, RefusedInstallsSayWhyInTheLog)
{
    offerZephyraUpdate();
    offerLumoraUpdate();
    // Both updates are on offer, so the only reason left to refuse is the simulated headset.
    app->setSimulation(DeviceType::Zephyra);
    EXPECT_EQ(zephyraFw->installFw(), UIZphFwMediator::StartFailed);
    EXPECT_EQ(LastLogLine(kZephyraRefused), kZephyraRefused + "the current headset is not a real one");
    app->setSimulation(DeviceType::Lumora);
    EXPECT_EQ(lumoraFw->installFw(), UILmrFirmwareMediator::StartFailed);
    EXPECT_EQ(LastLogLine(kLumoraRefused), kLumoraRefused + "the current headset is not a real one");

    // The updater says why it would not start, the mediator that it did not.
    auto headset = zephyra(false, 600);
    // A battery of 10 is below the 20% named by the updater's log line.
    headset->update([](ScriptedZephyraDevice::State& s) { s.battery = 10; });
    arrive(headset);
    EXPECT_EQ(zephyraFw->installFw(), UIZphFwMediator::StartFailed);
    EXPECT_EQ(LastLogLine(kZephyraRefused), kZephyraRefused + "the updater refused to start");
    EXPECT_FALSE(LastLogLine(QStringLiteral("Battery level shold be at least 20%.")).isEmpty());
    leave(headset);
}

TEST_F(FwUpdateTest, ZephyraMismatchWithAFeedVersion)
{
    offerZephyraUpdate();
    struct Case
    {
        const char* name;
        bool dongle;
        const char* dongleFw;
        bool mismatch;
    };
    // zephyra() sets the headset to 1.2, so only a dongle at 1.3 differs; without a dongle the
    // dongle version is ignored.
    for (const Case& c : {Case{"dongle 1.2 with headset 1.3", true, "1.3", true},
                          Case{"dongle and headset alike", true, "1.2", false},
                          Case{"headset alone", false, "1.3", false}}) {
        SCOPED_TRACE(c.name);
        auto device = zephyra(c.dongle, 600);
        device->update([&](ScriptedZephyraDevice::State& s) { s.dongleFw = c.dongleFw; });
        QSignalSpy changed(zephyraFw.get(), &UIZphFwMediator::fwMismatchChanged);
        arrive(device);
        EXPECT_EQ(zephyraFw->getAvailableFw(), "5.0");
        EXPECT_TRUE(zephyraFw->hasFwUpdate());
        EXPECT_EQ(zephyraFw->isFwMismatch(), c.mismatch);
        // fwMismatchChanged fires only in the case where the value turns true.
        EXPECT_EQ(changed.count(), c.mismatch ? 1 : 0);
        leave(device);
        // Leaving clears the mismatch.
        EXPECT_FALSE(zephyraFw->isFwMismatch());
    }
}

TEST_F(FwUpdateTest, ZephyraUpdaterEndsAndTheHeadsetGetsItsPowerOffFix)
{
    offerZephyraUpdate();
    struct Case
    {
        const char* name;
        std::vector<Result> onTransfer;
        std::vector<Result> onApply;
        UIZphFwMediator::Status end;
    };
    // The scripts differ in their transfer results and in whether an apply result follows; they
    // are checked only through the end status each leads to.
    const Case cases[] = {
        {"success", {{9, 10000, "50", false}, {5, 0, "", false}}, {{1, 0, "", false}}, UIZphFwMediator::Success},
        {"link lost", {{9, 10000, "30", false}, {3, 0, "", false}}, {}, UIZphFwMediator::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk().reset();
        sdk().scriptOnTransfer(c.onTransfer);
        sdk().scriptOnApply(c.onApply);
        // Power-off at 300 seconds, so the fix to 3600 is expected in both outcomes.
        auto headset = zephyra(false, 300);
        arrive(headset);
        QSignalSpy status(zephyraFw.get(), &UIZphFwMediator::statusChanged);
        QSignalSpy progress(zephyraFw.get(), &UIZphFwMediator::progressChanged);

        // installFw only starts the update; the second call shows a running one blocks another.
        ASSERT_EQ(zephyraFw->installFw(), UIZphFwMediator::Started);
        EXPECT_EQ(zephyraFw->installFw(), UIZphFwMediator::StartFailed) << "one update at a time";
        EXPECT_EQ(LastLogLine(kZephyraRefused), kZephyraRefused + "an update is running");
        ASSERT_TRUE(waitStatus(*zephyraFw, c.end));
        EXPECT_GE(status.count(), 2);
        EXPECT_GE(progress.count(), 1);
        // The saved image of the headset's type went to the SDK.
        const QString saved = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                              QStringLiteral("/zephyra/ps_headset.bin");
        EXPECT_TRUE(sdk().hasCall("setDfuAgentFilepath(" + saved.toStdString() + ")"));
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), image("ps_headset"));
        // The SDK session is closed once the update has ended, either way.
        EXPECT_FALSE(sdk().sessionOpen());

        // The headset stayed: its five minutes became an hour at once.
        EXPECT_EQ(proxy->getDevice(), headset);
        EXPECT_EQ(zephyraModel->getAutoPowerOff(), 3600);
        EXPECT_TRUE(QTest::qWaitFor([&] { return wrotePowerOff(*headset, 3600); }, kWaitMs));
        leave(headset);
    }
}

TEST_F(FwUpdateTest, ZephyraPowerOffFixWaitsForAHeadsetThatLeftDuringTheUpdate)
{
    offerZephyraUpdate();
    for (const bool dongle : {false, true}) {
        SCOPED_TRACE(dongle ? "dongle" : "headset");
        sdk().reset();
        sdk().scriptOnTransfer({{5, 0, "", false}});
        auto device = zephyra(dongle, 300);
        arrive(device);
        ASSERT_EQ(zephyraFw->installFw(), UIZphFwMediator::Started);
        // Waits until the double has been asked to apply, so the device leaves mid-update.
        ASSERT_TRUE(QTest::qWaitFor([] { return sdk().hasCall("applyNewFirmware(20)"); }, kWaitMs));
        leave(device);
        // The scripted final result then arrives with no device present.
        sdk().post({1, 0, "", false});
        ASSERT_TRUE(waitStatus(*zephyraFw, UIZphFwMediator::Success));
        EXPECT_EQ(proxy->getCategory(), Devices::DeviceCategory::Simulated);

        auto back = zephyra(dongle, 300);
        arrive(back);
        // Only a headset without a dongle gets the fix on its return; the dongle case keeps 300
        // and sees no write.
        if (dongle) {
            EXPECT_EQ(zephyraModel->getAutoPowerOff(), 300);
            EXPECT_TRUE(back->calls("setAutoPowerOff").empty());
        } else {
            EXPECT_EQ(zephyraModel->getAutoPowerOff(), 3600);
            EXPECT_TRUE(QTest::qWaitFor([&] { return wrotePowerOff(*back, 3600); }, kWaitMs));
        }
        leave(back);
    }
}

TEST_F(FwUpdateTest, LumoraUpdateEndsWithTheSidetoneOff)
{
    offerLumoraUpdate();
    lumoraClient.setState(TestKadrelApiClient::FullState());
    auto lumora = std::make_shared<Devices::LumoraDeviceImpl>(&lumoraClient);
    ASSERT_TRUE(lumora->isValid());
    arrive(lumora);
    EXPECT_EQ(lumoraFw->getAvailableFw(), "2.0.0");
    EXPECT_TRUE(lumoraFw->hasFwUpdate());
    QSignalSpy progress(lumoraFw.get(), &UILmrFirmwareMediator::progressChanged);

    // Same one-at-a-time rule as the Zephyra mediator, with its own log line.
    ASSERT_EQ(lumoraFw->installFw(), UILmrFirmwareMediator::Started);
    EXPECT_EQ(lumoraFw->installFw(), UILmrFirmwareMediator::StartFailed) << "one update at a time";
    EXPECT_EQ(LastLogLine(kLumoraRefused), kLumoraRefused + "an update is running");
    // The client reports each part installed.
    for (int part = 1; part <= 4; ++part) {
        // Each part's installFw call is awaited before its finish signal is sent, so the updater
        // moves through the four parts one at a time.
        ASSERT_TRUE(QTest::qWaitFor([&] { return lumoraClient.countCalls("installFw") == part; }, kWaitMs));
        emit lumoraClient.installingFwFinished();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return lumoraClient.countCalls("switchFw") == 1; }, kWaitMs));
    // After switchFw the page still shows Updating until the headset comes back.
    EXPECT_EQ(lumoraFw->getStatus(), UILmrFirmwareMediator::Updating);
    const std::vector<std::string> calls = lumoraClient.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "installFw 4 13 131072"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "setFwBundleVersion 131072"), calls.end());

    // The headset restarts on its new firmware.
    leave(lumora);
    lumoraClient.clearCalls();
    // A new device over the same client stands for the restarted headset.
    auto back = std::make_shared<Devices::LumoraDeviceImpl>(&lumoraClient);
    arrive(back);
    ASSERT_TRUE(waitStatus(*lumoraFw, UILmrFirmwareMediator::Success));
    EXPECT_FLOAT_EQ(lumoraFw->getProgress(), 1.0f);
    EXPECT_GE(progress.count(), 4);
    EXPECT_EQ(proxy->getDevice(), back);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lumoraClient.state().sidetone == false; }, kWaitMs));

    // Once more the next time a real Lumora is ready, and only then.
    lumoraClient.modify([](TestKadrelApiClient::State& s) { s.sidetone = true; });
    leave(back);
    auto again = std::make_shared<Devices::LumoraDeviceImpl>(&lumoraClient);
    arrive(again);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lumoraClient.state().sidetone == false; }, kWaitMs));
    lumoraClient.modify([](TestKadrelApiClient::State& s) { s.sidetone = true; });
    lumoraClient.clearCalls();
    leave(again);
    arrive(std::make_shared<Devices::LumoraDeviceImpl>(&lumoraClient));
    // The third arrival makes no setSidetone call and leaves the sidetone on.
    EXPECT_EQ(lumoraClient.countCalls("setSidetone"), 0);
    EXPECT_EQ(lumoraClient.state().sidetone, true);
}

TEST_F(FwUpdateTest, LumoraUpdateFailsAndAnotherMayStart)
{
    offerLumoraUpdate();
    lumoraClient.setState(TestKadrelApiClient::FullState());
    // Every installFw fails, so the update ends after the first part and never switches.
    lumoraClient.failOperation("installFw");
    auto lumora = std::make_shared<Devices::LumoraDeviceImpl>(&lumoraClient);
    arrive(lumora);
    ASSERT_EQ(lumoraFw->installFw(), UILmrFirmwareMediator::Started);
    ASSERT_TRUE(waitStatus(*lumoraFw, UILmrFirmwareMediator::Failed));
    EXPECT_EQ(lumoraClient.countCalls("installFw"), 1);
    EXPECT_EQ(lumoraClient.countCalls("switchFw"), 0);
    EXPECT_EQ(lumoraClient.state().sidetone, true);

    // The failed updater is gone: a new update may start.
    lumoraClient.failOperation("installFw", false);
    // With the failure turned off, a second updater is made and calls installFw again.
    EXPECT_EQ(lumoraFw->installFw(), UILmrFirmwareMediator::Started);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lumoraClient.countCalls("installFw") == 2; }, kWaitMs));
}

TEST_F(FwUpdateTest, LumoraPageNamesEveryUpdaterStatus)
{
    using Updater = Platform::LumoraFirmwareUpdater;
    // An updater whose status the test sets; it tells the mediator as the
    // real one would.
    struct Scripted : Updater
    {
        Status status = ReadyToStart;
        Status getStatus(StatusParams*) const override { return status; }
        bool start(const Devices::SharedDeviceImpl&) override { return true; }
        void change(Status s)
        {
            status = s;
            emit sigStatusChanged();
        }
    };
    offerLumoraUpdate();
    lumoraClient.setState(TestKadrelApiClient::FullState());
    arrive(std::make_shared<Devices::LumoraDeviceImpl>(&lumoraClient));

    bool makes = true;
    Updater::Status first = Updater::ReadyToStart;
    QPointer<Scripted> updater;
    QString madeFor;
    // A mediator of its own using the factory overload: the lambda gets the four parts, the
    // version and the bus, and records version and firmware so the test sees what the updater was
    // made for.
    UILmrFirmwareMediator scripted(app.get(), lumoraModel.get(), proxy, nullptr,
                                   [&](QByteArray, QByteArray, QByteArray, QByteArray firmware, const QString& version,
                                       Platform::HardwareBus*) -> std::unique_ptr<Updater> {
                                       madeFor = version + " " + firmware;
                                       // A null updater makes installFw fail with the
                                       // could-not-be-made reason.
                                       if (!makes)
                                           return nullptr;
                                       auto made = std::make_unique<Scripted>();
                                       made->status = first;
                                       updater = made.get();
                                       return made;
                                   });

    makes = false;
    EXPECT_EQ(scripted.installFw(), UILmrFirmwareMediator::StartFailed);
    EXPECT_EQ(LastLogLine(kLumoraRefused), kLumoraRefused + "the updater could not be made");
    makes = true;
    first = Updater::Failed;
    // An updater already Failed at start is refused, destroyed before installFw returns, and
    // leaves the page NotStarted.
    EXPECT_EQ(scripted.installFw(), UILmrFirmwareMediator::StartFailed);
    EXPECT_EQ(LastLogLine(kLumoraRefused), kLumoraRefused + "the updater refused the bundle (status 5)");
    EXPECT_TRUE(updater.isNull());
    EXPECT_EQ(scripted.getStatus(), UILmrFirmwareMediator::NotStarted);
    first = Updater::ReadyToStart;

    struct Case
    {
        Updater::Status end;
        UILmrFirmwareMediator::Status shown;
    };
    for (const Case c : {Case{Updater::SwitchRefused, UILmrFirmwareMediator::FailedSwitch},
                         Case{Updater::Failed, UILmrFirmwareMediator::Failed},
                         Case{Updater::Succeeded, UILmrFirmwareMediator::Success}}) {
        SCOPED_TRACE(int(c.end));
        ASSERT_EQ(scripted.installFw(), UILmrFirmwareMediator::Started);
        EXPECT_EQ(madeFor, "2.0.0 part firmware");
        // The new updater still reads ReadyToStart, which the page shows as Starting.
        EXPECT_EQ(scripted.getStatus(), UILmrFirmwareMediator::Starting);
        // Switching sets and waiting for the headset are still updating.
        for (const Updater::Status running :
             {Updater::Installing, Updater::WaitingForRemoval, Updater::WaitingForArrival}) {
            updater->change(running);
            EXPECT_EQ(scripted.getStatus(), UILmrFirmwareMediator::Updating);
        }
        updater->change(c.end);
        EXPECT_EQ(scripted.getStatus(), c.shown);
        // Let go once its own signal has returned; the next may start.
        ASSERT_TRUE(QTest::qWaitFor([&] { return updater.isNull(); }, kWaitMs));
    }
}

} // namespace
