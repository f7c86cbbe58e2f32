/*
 * Tests the firmware mediator of the Orvix page against a running App on the simulated platform.
 * The fixture builds its own device model and poll mediator over the App's proxy. It also builds
 * one mediator whose updater factory records the requested file and hands back a ScriptedUpdater,
 * prepared by whatever configure hook the test has set. A QPointer follows that updater, so a test
 * can see when the mediator has destroyed it. Tests then move the updater's status and progress by
 * hand and check the mediator's status, texts, signals and logged refusal reasons.
 */
#include "App.h"
#include "AppTesting.h"
#include "LogText.h"
#include "ScriptedOrvix.h"
#include "SimulatedPlatform.h"

#include "FirmwareUpdater.h"
#include "device_models/DeviceModel.h"
#include "ui_mediators/UIFirmwareMediator.h"
#include "ui_mediators/UIPollMediator.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Platform::FirmwareUpdater;
using UIMediators::UIFirmwareMediator;
using FwType = FirmwareUpdater::FwType;

namespace {

// Each refusal is logged as this prefix followed by a reason; tests fetch the last line with the
// prefix and compare it with prefix plus the expected reason.
const QString kRefused = QStringLiteral("Orvix firmware update not started: ");

// An updater whose status and chip records the test sets; it tells the
// mediator of a change as the real one would.
class ScriptedUpdater : public FirmwareUpdater
{
public:
    // The defaults describe an install that prepares, starts and waits to begin; each test changes
    // only what its case needs.
    Status status = Status::WaitStart;
    bool somethingToInstall = true;
    bool starts = true;
    float progress = 0;
    FwType fwType = FwType::None;
    std::vector<PartInfo> parts;

    // The progress and chip fields are filled only when the caller passes somewhere to put them.
    Status getStatus(StatusParams* params) override
    {
        if (params) {
            params->progress = progress;
            params->fwType = fwType;
        }
        return status;
    }
    // Starting and recovering share one switch, so a test that makes start fail also makes
    // recoverFw fail.
    bool start(const Devices::SharedDeviceImpl&) override { return starts; }
    bool recover() override { return starts; }
    bool prepare(unsigned, unsigned, unsigned) override { return somethingToInstall; }
    std::vector<PartInfo> getPartsInfo() override { return parts; }

    // The status is stored before the signal goes out, so a slot that calls getStatus during the
    // emit already sees the new value.
    void change(Status s)
    {
        status = s;
        emit sigStatusChanged();
    }
};

struct FirmwareFixture : ::testing::Test
{
    Testing::SimulatedPlatform platform;
    std::unique_ptr<App> app =
        std::make_unique<App>(Testing::TestArgumentCount(), Testing::TestArguments(), platform.factories());
    // App hands out only a const reference, but the model and mediators built here take a mutable
    // proxy.
    Devices::DeviceProxy& proxy = const_cast<Devices::DeviceProxy&>(app->getDeviceProxy());
    DeviceModels::DeviceModel model{&proxy};
    UIMediators::UIPollMediator poll{&model, &proxy};
    QPointer<ScriptedUpdater> updater;
    QString requestedFile;
    // Members are built in declaration order, so app and proxy exist before this mediator.
    // configure, declared below, is first read only when an install calls the factory, after
    // construction has finished.
    UIFirmwareMediator scripted{&model, &proxy, app.get(), &poll, nullptr,
                                [this](const QString& file, App*, Devices::DeviceProxy*) {
                                    requestedFile = file;
                                    auto u = std::make_unique<ScriptedUpdater>();
                                    updater = u.get();
                                    configure(*u);
                                    return u;
                                }};
    std::function<void(ScriptedUpdater&)> configure = [](ScriptedUpdater&) {};

    // The application settles on its simulated Zephyra first, so that it
    // changes nothing behind a test's back.
    void SetUp() override
    {
        // Until the App settles, its own device selection could replace the headset a test has
        // just set.
        ASSERT_TRUE(QTest::qWaitFor([&] { return proxy.getDeviceType() == DeviceType::Zephyra; }, 30000));
    }

    // A hardware Orvix with known chip versions; the versions test expects 4660, "0.7" and "300"
    // from these values.
    std::shared_ptr<ScriptedOrvix> plugRealOrvix()
    {
        auto device = std::make_shared<ScriptedOrvix>(Devices::DeviceCategory::Hardware);
        device->alc4042 = 4660;
        device->gd32 = 7;
        device->wnx7000 = 300;
        EXPECT_TRUE(app->setDevice(device));
        return device;
    }
};

} // namespace

TEST_F(FirmwareFixture, TheInertUpdaterRefusesEveryInstall)
{
    // Built without a factory, so no install can get an updater, with or without a real headset.
    UIFirmwareMediator inert(&model, &proxy, app.get(), &poll);
    QSignalSpy status(&inert, &UIFirmwareMediator::statusChanged);
    EXPECT_EQ(inert.installFw(QUrl::fromLocalFile("/tmp/orvix.mfw")), UIFirmwareMediator::StartFailed);
    plugRealOrvix();
    EXPECT_EQ(inert.installFw(QUrl::fromLocalFile("/tmp/orvix.mfw")), UIFirmwareMediator::StartFailed);
    EXPECT_EQ(LastLogLine(kRefused), kRefused + "the updater is not ready (status 5)");
    EXPECT_FALSE(inert.recoverFw());
    EXPECT_EQ(inert.getStatus(), UIFirmwareMediator::NotStarted);
    // No refusal changes the mediator's status, so no signal is sent.
    EXPECT_EQ(status.count(), 0);
}

TEST_F(FirmwareFixture, VersionsAreShownPerChip)
{
    plugRealOrvix();
    QSignalSpy gd32(&scripted, &UIFirmwareMediator::gd32FwVerChanged);
    // The versions are read from the device when the model reports ready.
    scripted.onModelReady();
    EXPECT_EQ(scripted.property("alc4042FwVer").toString(), "4660");
    // The expected strings fit hundreds before the dot and the remainder after it: 7 gives 0 and
    // 7, 105 gives 1 and 5, 120 gives 1 and 20.
    EXPECT_EQ(scripted.property("gd32FwVer").toString(), "0.7");
    EXPECT_EQ(scripted.property("wnx7000FwVer").toString(), "300");
    EXPECT_EQ(gd32.count(), 1);
    scripted.onModelReady();
    // A second ready with unchanged versions sends no change signal.
    EXPECT_EQ(gd32.count(), 1);
    EXPECT_EQ(UIFirmwareMediator::fwVersionToQString(FwType::Gd32, 0), "0.0");
    EXPECT_EQ(UIFirmwareMediator::fwVersionToQString(FwType::Gd32, 105), "1.5");
    EXPECT_EQ(UIFirmwareMediator::fwVersionToQString(FwType::Gd32, 120), "1.20");
}

TEST_F(FirmwareFixture, InstallationRunsToItsEndAndTellsWhatWasInstalled)
{
    using P = FirmwareUpdater::PartInfo;
    struct Case
    {
        const char* name;
        FirmwareUpdater::Status end;
        std::vector<P> parts;
        const char* text;
    } cases[] = {
        {"only the codec installed",
         FirmwareUpdater::Status::Succeeded,
         {{FwType::Alc4042, 12, 0}, {FwType::Gd32, 105, 1}, {FwType::Wnx7000, 300, 1}},
         "USB - update installed (ver. 12)\nMCU - up-to-date (ver. 1.5)\nDSP - up-to-date (ver. 300)"},
        {"the DSP installed",
         FirmwareUpdater::Status::Succeeded,
         {{FwType::Alc4042, 12, 1}, {FwType::Wnx7000, 0, 0}},
         "Please unplug Orvix,\nwait 3 seconds\nand Power On again.\n\nUSB - up-to-date (ver. 12)\nDSP - update "
         "installed"},
        {"another run needed",
         FirmwareUpdater::Status::SucceededPending,
         {{FwType::Gd32, 120, 2}},
         "Please unplug Orvix,\nwait 3 seconds\nand Power On again and\ninitiate firmware update again\n to complete "
         "the upgrade.\n\nMCU - update pending"},
        {"failed", FirmwareUpdater::Status::Failed, {{FwType::Gd32, 120, 0}}, ""},
    };
    // One headset serves every case, so each install must leave no updater behind for the next
    // one.
    plugRealOrvix();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy status(&scripted, &UIFirmwareMediator::statusChanged);
        // The hook captures the case by reference; that is enough because installFw calls the
        // factory within this same iteration.
        configure = [&](ScriptedUpdater& u) { u.parts = c.parts; };
        ASSERT_EQ(scripted.installFw(QUrl::fromLocalFile("/data/orvix fw.mfw")), UIFirmwareMediator::Started);
        EXPECT_EQ(requestedFile, "/data/orvix fw.mfw");
        EXPECT_EQ(scripted.getStatus(), UIFirmwareMediator::Starting);
        ASSERT_TRUE(updater);

        updater->progress = 0.5f;
        updater->fwType = FwType::Wnx7000;
        // The mediator reads progress and chip through getStatus when it hears of progress; the
        // DSP chip type is shown as "DSP".
        emit updater->sigProgressChanged();
        EXPECT_FLOAT_EQ(scripted.getProgress(), 0.5f);
        EXPECT_EQ(scripted.getFwType(), "DSP");

        updater->change(FirmwareUpdater::Status::UpdateInProgress);
        EXPECT_EQ(scripted.getStatus(), UIFirmwareMediator::Updating);
        updater->change(c.end);
        // Compared as numbers, because the mediator's ending statuses must have the same values as
        // the updater's.
        EXPECT_EQ(int(scripted.getStatus()), int(c.end));
        // Three changes in all: Starting, Updating and the end status.
        EXPECT_EQ(status.count(), 3);
        if (c.end != FirmwareUpdater::Status::Failed) {
            EXPECT_EQ(scripted.getInstallationInfo(), c.text);
        }
        // Destroyed once its own signal has returned.
        ASSERT_TRUE(QTest::qWaitFor([&] { return updater.isNull(); }, 10000));
    }
}

TEST_F(FirmwareFixture, RefusalsLeaveNothingRunning)
{
    QSignalSpy status(&scripted, &UIFirmwareMediator::statusChanged);
    EXPECT_EQ(scripted.installFw(QUrl::fromLocalFile("/x.mfw")), UIFirmwareMediator::StartFailed);
    // The factory is never called while the headset is simulated, so no file was requested.
    EXPECT_TRUE(requestedFile.isEmpty()); // no updater for a simulated headset
    EXPECT_EQ(LastLogLine(kRefused), kRefused + "the current headset is not a real one");

    plugRealOrvix();
    configure = [](ScriptedUpdater& u) {
        u.somethingToInstall = false;
        u.parts = {{FwType::Alc4042, 12, 1}};
    };
    // When prepare finds nothing to install, nothing starts, yet the summary is still built from
    // the chip records.
    EXPECT_EQ(scripted.installFw(QUrl::fromLocalFile("/x.mfw")), UIFirmwareMediator::AlreadyUpdated);
    EXPECT_EQ(scripted.getInstallationInfo(), "USB - up-to-date (ver. 12)");

    configure = [](ScriptedUpdater& u) { u.starts = false; };
    EXPECT_EQ(scripted.installFw(QUrl::fromLocalFile("/x.mfw")), UIFirmwareMediator::StartFailed);
    EXPECT_EQ(LastLogLine(kRefused), kRefused + "the updater refused to start");
    // recoverFw requests the fixed recovery file, and it fails here because start and recover
    // share the same switch.
    EXPECT_FALSE(scripted.recoverFw());
    EXPECT_EQ(requestedFile, "resources/recovery.mfw");

    configure = [](ScriptedUpdater& u) { u.status = FirmwareUpdater::Status::Failed; };
    EXPECT_EQ(scripted.installFw(QUrl::fromLocalFile("/x.mfw")), UIFirmwareMediator::StartFailed);
    EXPECT_EQ(LastLogLine(kRefused), kRefused + "the updater is not ready (status 5)");
    // Already null right after the call: an updater in Failed before starting is destroyed within
    // installFw.
    EXPECT_TRUE(updater.isNull());
}

TEST_F(FirmwareFixture, RecalibrationSelectsTheSimulatedOrvixFirst)
{
    // No Orvix is present yet, so nothing starts.
    EXPECT_FALSE(scripted.startRecalibration());
    plugRealOrvix();
    // Not a codec-driven Orvix: nothing to recalibrate, but the headset is
    // left alone all the same.
    EXPECT_FALSE(scripted.startRecalibration());
    // The call switched the proxy to the simulated Orvix even though it reported failure.
    EXPECT_EQ(proxy.getCategory(), Devices::DeviceCategory::Simulated);
    EXPECT_EQ(proxy.getDeviceType(), DeviceType::Orvix);
}
