#include "App.h"
#include "AppTesting.h"
#include "HidSim.h"
#include "ScriptedZephyraDevice.h"
#include "SimulatedPlatform.h"
#include "TestKadrelApiClient.h"
#include "UsbSim.h"

#include "device_models/LumoraDeviceModel.h"
#include "device_models/ZephyraDeviceModel.h"
#include "lumora/LumoraDeviceImpl.h"
#include "ui_mediators/UILmrFirmwareMediator.h"
#include "ui_mediators/UIZphFwMediator.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using UIMediators::UILmrFirmwareMediator;
using UIMediators::UIZphFwMediator;
using ZephyraTest::ScriptedZephyraDevice;

// An App over the simulated platform whose update hosts answer nowhere, so
// no firmware update is ever known; the mediators run on its proxy.
class FwMediatorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UsbSim::Bus::instance().reset();
        HidSim::Bus::instance().reset();
        Testing::SetUpdateHosts(QStringLiteral("https://127.0.0.1:1"));
        app = std::make_unique<App>(Testing::TestArgumentCount(), Testing::TestArguments(), platform.factories());
        // The models follow the proxy as the UI models' do.
        proxy = const_cast<Devices::DeviceProxy*>(&app->getDeviceProxy());
        zephyraModel = std::make_unique<DeviceModels::ZephyraDeviceModel>(proxy);
        zephyraFw = std::make_unique<UIZphFwMediator>(app.get(), zephyraModel.get(), proxy, nullptr);
    }

    void TearDown() override
    {
        zephyraFw.reset();
        lumoraFw.reset();
        zephyraModel.reset();
        lumoraModel.reset();
        app.reset();
        UsbSim::Bus::instance().reset();
        HidSim::Bus::instance().reset();
    }

    std::shared_ptr<ScriptedZephyraDevice> attachZephyra(bool dongle,
                                                          const std::function<void(ScriptedZephyraDevice::State&)>& s)
    {
        auto device = std::make_shared<ScriptedZephyraDevice>(Devices::DeviceCategory::Hardware, dongle);
        device->update(s);
        EXPECT_TRUE(app->setDevice(device));
        zephyraFw->onModelReady();
        return device;
    }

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

    // With no older versions listed, the only entry is "the latest
    // firmware", which is no rollback.
    EXPECT_TRUE(zephyraFw->getRollbackFwVersions().isEmpty());
    QSignalSpy rollback(zephyraFw.get(), &UIZphFwMediator::isRollbackChanged);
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
    for (const Case c : {Case{300, 3600}, Case{600, 600}}) {
        SCOPED_TRACE(c.before);
        auto device = attachZephyra(false, [&](ScriptedZephyraDevice::State& s) { s.autoPowerOff = c.before; });
        EXPECT_TRUE(zephyraFw->factoryReset());
        EXPECT_EQ(device->calls("factoryReset").size(), 1u);
        EXPECT_EQ(zephyraModel->getAutoPowerOff(), c.before);
        // The headset comes back after the reset.
        proxy->resetImpl();
        auto back = attachZephyra(false, [&](ScriptedZephyraDevice::State& s) { s.autoPowerOff = c.before; });
        EXPECT_EQ(zephyraModel->getAutoPowerOff(), c.after);
        // Only once.
        zephyraFw->onModelReady();
        proxy->resetImpl();
    }
}

TEST_F(FwMediatorsTest, LogReportIsWrittenOnlyToAWritablePlace)
{
    QTemporaryDir dir;
    const QString report = dir.filePath("report.log");
    EXPECT_TRUE(zephyraFw->saveLogsToFile(QUrl::fromLocalFile(report)));
    EXPECT_TRUE(QFileInfo(report).isFile());
    EXPECT_FALSE(zephyraFw->saveLogsToFile(QUrl::fromLocalFile(dir.filePath("no/such/folder/report.log"))));
    EXPECT_FALSE(zephyraFw->saveLogsToFile(QUrl("https://example.invalid/report.log")));
}

TEST_F(FwMediatorsTest, LumoraInstallIsRefusedWithoutARealHeadsetAndAnUpdate)
{
    TestKadrelApiClient client;
    client.setState(TestKadrelApiClient::FullState());
    lumoraModel = std::make_unique<DeviceModels::LumoraDeviceModel>(proxy);
    lumoraFw = std::make_unique<UILmrFirmwareMediator>(app.get(), lumoraModel.get(), proxy, nullptr);

    app->setSimulation(DeviceType::Lumora);
    lumoraFw->onModelReady();
    EXPECT_EQ(lumoraFw->installFw(), UILmrFirmwareMediator::StartFailed);

    auto lumora = std::make_shared<Devices::LumoraDeviceImpl>(&client);
    ASSERT_TRUE(lumora->isValid());
    ASSERT_TRUE(app->setDevice(lumora));
    QSignalSpy fwVer(lumoraFw.get(), &UILmrFirmwareMediator::fwVerChanged);
    lumoraFw->onModelReady();
    EXPECT_EQ(fwVer.count(), 1);
    EXPECT_EQ(lumoraFw->getFwVer(), "1.2.3");
    EXPECT_FALSE(lumoraFw->hasFwUpdate());
    EXPECT_EQ(lumoraFw->installFw(), UILmrFirmwareMediator::StartFailed);
    EXPECT_EQ(lumoraFw->getStatus(), UILmrFirmwareMediator::NotStarted);
    // Nothing pending: the sidetone stays as it was.
    EXPECT_TRUE(lumoraModel->getSidetone());
    app->setSimulation(DeviceType::Lumora);
}

} // namespace
