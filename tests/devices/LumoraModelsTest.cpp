/*
 * Tests LumoraDeviceModel and its LumoraDynamicsModel as they follow a DeviceProxy. The fixture
 * registers the meta types, gives the test client its full state and builds a real Lumora over it.
 * selectLumora hands that device to the proxy and clears the recorded calls. The tests check
 * several things: a Lumora is loaded and reported ready by both models, and other devices are
 * released without a ready signal. Updates polled on the client's thread arrive queued on the GUI
 * thread, and switching away stops them. Setters write only changes, and a failed write restores
 * the cache and signals again.
 */
#include "DeviceProxy.h"
#include "DeviceMetaTypes.h"
#include "TestKadrelApiClient.h"
#include "device_models/LumoraDeviceModel.h"
#include "device_models/LumoraDynamicsModel.h"
#include "fake/FakeDeviceImpl.h"
#include "fake/FakeLumoraDeviceImpl.h"
#include "fake/FakeZephyraDeviceImpl.h"
#include "lumora/LumoraDeviceImpl.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

using namespace Devices;
using DeviceModels::LumoraDeviceModel;
using DeviceModels::LumoraDynamicsModel;

namespace {

// A proxy with both Lumora models following it and a real Lumora device over
// the test client.
class LumoraModelsTest : public ::testing::Test
{
protected:
    LumoraModelsTest()
    {
        // Done first, before any device or model in the fixture is created.
        Devices::RegisterMetaTypes();
        client.setState(TestKadrelApiClient::FullState());
        lumora = std::make_shared<LumoraDeviceImpl>(&client);
    }

    void selectLumora()
    {
        // ASSERT inside a helper only returns from the helper; the calling test continues.
        ASSERT_TRUE(lumora->isValid());
        ASSERT_TRUE(proxy.setDevice(lumora));
        client.clearCalls();
    }

    // Delivers what the client's thread queued for the GUI thread.
    static void deliverQueued() { QCoreApplication::processEvents(); }

    // Declared before lumora, so it is built first and destroyed last, outliving the device that
    // was given its address.
    TestKadrelApiClient client;
    SharedDeviceImpl lumora;
    DeviceProxy proxy;
    // Declared after proxy, so it is constructed with a live proxy and destroyed before it.
    LumoraDeviceModel model{&proxy};
    // A reference taken once, after model is constructed.
    LumoraDynamicsModel& dynamics = *model.getDynamics();
};

} // namespace

TEST_F(LumoraModelsTest, SwitchingToALumoraLoadsAndReportsReady)
{
    QSignalSpy modelReady(&model, &LumoraDeviceModel::deviceReady);
    QSignalSpy dynamicsReady(&dynamics, &LumoraDynamicsModel::deviceReady);
    selectLumora();
    EXPECT_EQ(modelReady.count(), 1);
    EXPECT_EQ(dynamicsReady.count(), 1);

    // The values the full state holds, read through the model.
    EXPECT_EQ(model.getFwVersion(), "1.2.3");
    EXPECT_EQ(model.getAutoShutdownMinutes(), 15u);
    EXPECT_TRUE(model.getSidetone());
    EXPECT_EQ(model.getMicLevel(), 40u);
    EXPECT_EQ(model.getCurrentEqPreset(), 2u);
    EXPECT_EQ(model.getGameVoiceMix(), 30u);
    EXPECT_EQ(model.getWirelessBtMix(), 5u);
    const auto full = TestKadrelApiClient::FullState();
    // All 5 × 10 gains match the full state.
    for (unsigned p = 0; p < 5; ++p)
        for (unsigned b = 0; b < 10; ++b)
            EXPECT_EQ(model.getEqBand(p, b), (*full.presets[p])[b]);
    // The one-argument form uses the current preset, 2.
    EXPECT_EQ(model.getEqBand(4), (*full.presets[2])[4]);
    // Out-of-range preset or band reads give 0.
    EXPECT_EQ(model.getEqBand(5, 0), 0);
    EXPECT_EQ(model.getEqBand(0, 10), 0);
    EXPECT_EQ(model.getEqPresetsCount(), 5u);
    EXPECT_EQ(model.getEqBandsCount(), 10u);
    // Gains are bounded to -12..12.
    EXPECT_EQ(model.getEqBandsRange(), std::make_pair(-12, 12));
}

TEST_F(LumoraModelsTest, OtherModelsAreReleasedWithoutReady)
{
    QSignalSpy modelReady(&model, &LumoraDeviceModel::deviceReady);
    QSignalSpy dynamicsReady(&dynamics, &LumoraDynamicsModel::deviceReady);
    // A simulated Zephyra and a simulated Orvix, neither of which is a Lumora.
    const std::vector<SharedDeviceImpl> others = {std::make_shared<FakeZephyraDeviceImpl>(),
                                                  std::make_shared<FakeDeviceImpl>()};
    for (const SharedDeviceImpl& other : others) {
        ASSERT_TRUE(proxy.setDevice(other));
        // Only the list and the proxy hold it: neither model kept it.
        EXPECT_EQ(other.use_count(), 2);
        // With no Lumora selected, the setter fails and the getter gives 0.
        EXPECT_FALSE(model.setGameVoiceMix(77));
        EXPECT_EQ(model.getGameVoiceMix(), 0u);
    }
    EXPECT_EQ(modelReady.count(), 0);
    EXPECT_EQ(dynamicsReady.count(), 0);
}

TEST_F(LumoraModelsTest, SimulatedLumoraDeliversDynamicsDuringRegistration)
{
    QSignalSpy battery(&dynamics, &LumoraDynamicsModel::sigBatteryLevelUpdated);
    QSignalSpy mute(&dynamics, &LumoraDynamicsModel::sigMicMuteUpdated);
    // The simulated Lumora calls the dynamics callback inside connect, so both signals fire once
    // during setDevice.
    ASSERT_TRUE(proxy.setDevice(std::make_shared<FakeLumoraDeviceImpl>()));
    EXPECT_EQ(battery.count(), 1);
    EXPECT_EQ(mute.count(), 1);
    // The fake's starting values.
    EXPECT_EQ(model.getGameVoiceMix(), 50u);
    EXPECT_EQ(model.getFwVersion(), "0");
    // The fake stores the mix, so the model's write succeeds.
    EXPECT_TRUE(model.setGameVoiceMix(60));
    // The simulated Lumora refuses an automatic-shutdown change: the model
    // keeps what the headset has.
    EXPECT_FALSE(model.setAutoShutdownMinutes(20));
    EXPECT_EQ(model.getAutoShutdownMinutes(), 0u);
}

TEST_F(LumoraModelsTest, UpdatesFromTheClientThreadReachTheModelsOnTheGuiThread)
{
    selectLumora();
    QSignalSpy mix(&model, &LumoraDeviceModel::sigGameVoiceMixChanged);
    QSignalSpy btMix(&model, &LumoraDeviceModel::sigWirelessBtMixChanged);
    QSignalSpy preset(&model, &LumoraDeviceModel::sigCurrentPresetChanged);
    QSignalSpy sidetone(&model, &LumoraDeviceModel::sigSidetoneChanged);
    QSignalSpy micLevel(&model, &LumoraDeviceModel::sigMicLevelChanged);
    QSignalSpy battery(&dynamics, &LumoraDynamicsModel::sigBatteryLevelUpdated);
    QSignalSpy mute(&dynamics, &LumoraDynamicsModel::sigMicMuteUpdated);
    bool mixOnGuiThread = false;
    QObject::connect(&model, &LumoraDeviceModel::sigGameVoiceMixChanged,
                     [&] { mixOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread(); });

    // Two settings change (mix and preset) and two dynamic values change (battery and mute).
    client.pollFromWorkerThread([](TestKadrelApiClient::State& s) {
        s.gameVoiceMix = 90;
        s.currentEqPreset = 4;
        s.batteryLevel = 55;
        s.micMute = true;
    });
    // Nothing arrives until the GUI thread processes its events.
    EXPECT_EQ(mix.count(), 0);
    deliverQueued();
    EXPECT_EQ(mix.count(), 1);
    EXPECT_TRUE(mixOnGuiThread);
    EXPECT_EQ(model.getGameVoiceMix(), 90u);
    EXPECT_EQ(preset.count(), 1);
    EXPECT_EQ(model.getCurrentEqPreset(), 4u);
    // Settings that did not change emit no signal.
    EXPECT_EQ(btMix.count() + sidetone.count() + micLevel.count(), 0);
    EXPECT_EQ(battery.count(), 1);
    EXPECT_EQ(dynamics.getBatteryLevel(), 55u);
    EXPECT_EQ(mute.count(), 1);
    EXPECT_TRUE(dynamics.isMicMuted());

    // Nothing changed: no setting signal, but the dynamics are reported again.
    client.pollFromWorkerThread();
    deliverQueued();
    EXPECT_EQ(mix.count(), 1);
    EXPECT_EQ(preset.count(), 1);
    EXPECT_EQ(battery.count(), 2);
    EXPECT_EQ(mute.count(), 2);

    // Band gains, shutdown and firmware are not refreshed by the poll.
    client.pollFromWorkerThread([](TestKadrelApiClient::State& s) {
        s.autoShutdownMinutes = 1;
        (*s.presets[0])[0] = 12;
    });
    deliverQueued();
    // The automatic shutdown stays at the value loaded at selection.
    EXPECT_EQ(model.getAutoShutdownMinutes(), 15u);
    // Still the cached gain, 0.
    EXPECT_EQ(model.getEqBand(0, 0), 0);
}

TEST_F(LumoraModelsTest, SwitchingAwayStopsUpdates)
{
    selectLumora();
    QSignalSpy mix(&model, &LumoraDeviceModel::sigGameVoiceMixChanged);
    QSignalSpy battery(&dynamics, &LumoraDynamicsModel::sigBatteryLevelUpdated);

    SharedDeviceImpl zephyra = std::make_shared<FakeZephyraDeviceImpl>();
    ASSERT_TRUE(proxy.setDevice(zephyra));
    // Only the fixture's pointer remains, so the proxy and both models released the Lumora.
    EXPECT_EQ(lumora.use_count(), 1);
    client.pollFromWorkerThread([](TestKadrelApiClient::State& s) { s.gameVoiceMix = 91; });
    deliverQueued();
    EXPECT_EQ(mix.count(), 0);
    EXPECT_EQ(battery.count(), 0);
    // Still the 30 loaded when the Lumora was selected.
    EXPECT_EQ(model.getGameVoiceMix(), 30u);

    // An update queued just before the switch is dropped as well.
    ASSERT_TRUE(proxy.setDevice(lumora));
    client.pollFromWorkerThread([](TestKadrelApiClient::State& s) { s.gameVoiceMix = 92; });
    // The update is queued to the GUI thread, but the device is released before delivery.
    proxy.resetImpl();
    // Cleared after the reset, so any client call the delivered update made would show up here.
    client.clearCalls();
    deliverQueued();
    EXPECT_EQ(battery.count(), 0);
    EXPECT_TRUE(client.calls().empty());
}

TEST_F(LumoraModelsTest, SettersWriteOnlyChangesAndSignalAtOnce)
{
    selectLumora();
    QSignalSpy mix(&model, &LumoraDeviceModel::sigGameVoiceMixChanged);
    QSignalSpy preset(&model, &LumoraDeviceModel::sigCurrentPresetChanged);
    std::vector<std::pair<uint32_t, uint32_t>> bands;
    QObject::connect(&model, &LumoraDeviceModel::sigBandChanged,
                     [&bands](uint32_t preset, uint32_t band) { bands.emplace_back(preset, band); });

    // 30 and 2 equal the cached values, so nothing is sent or signalled.
    EXPECT_TRUE(model.setGameVoiceMix(30));
    EXPECT_TRUE(model.setCurrentEqPreset(2));
    EXPECT_TRUE(client.calls().empty());
    EXPECT_EQ(mix.count() + preset.count(), 0);

    // Preset 5 is refused, with no signal.
    EXPECT_FALSE(model.setCurrentEqPreset(5));
    EXPECT_EQ(preset.count(), 0);
    EXPECT_TRUE(model.setCurrentEqPreset(1));
    EXPECT_TRUE(model.setGameVoiceMix(31));
    EXPECT_TRUE(model.setWirelessBtMix(6));
    EXPECT_TRUE(model.setSidetone(false));
    EXPECT_TRUE(model.setAutoShutdownMinutes(45));
    // Each changed value signals once, immediately and without event processing, and the calls go
    // out in order.
    EXPECT_EQ(preset.count(), 1);
    EXPECT_EQ(mix.count(), 1);
    EXPECT_EQ(client.calls(), (std::vector<std::string>{"setCurrentEqPreset 1", "setGameVoiceMix 31",
                                                        "setWirelessBtMix 6", "setSidetone 0",
                                                        "setAutoShutdownMinutes 45"}));
    client.clearCalls();

    // Gains outside -12..12 are clamped: 20 becomes 12 and -20 becomes -12, and the clamped value
    // is what is sent.
    EXPECT_TRUE(model.setEqBand(2, 3, 20));
    EXPECT_TRUE(model.setEqBand(2, 4, -20));
    EXPECT_FALSE(model.setEqBand(5, 0, 0));
    EXPECT_FALSE(model.setEqBand(0, 10, 0));
    // The one-argument form addresses the current preset, and band 10 is out of range.
    EXPECT_FALSE(model.setEqBand(10, 0));
    EXPECT_TRUE(model.setEqBand(1, 0, 12));
    EXPECT_TRUE(model.setEqBand(0, 12)); // current preset 1, unchanged
    EXPECT_EQ(model.getEqBand(2, 3), 12);
    EXPECT_EQ(model.getEqBand(2, 4), -12);
    EXPECT_EQ(client.calls(),
              (std::vector<std::string>{"setEqBand 2 3 12", "setEqBand 2 4 -12", "setEqBand 1 0 12"}));
    // One sigBandChanged per write that was sent, carrying its preset and band.
    EXPECT_EQ(bands, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 3}, {2, 4}, {1, 0}}));
}

TEST_F(LumoraModelsTest, MicLevelFollowsWhatTheHeadsetAccepted)
{
    selectLumora();
    // With micLevelStep 25 the client stores 60 as 50, and the model then shows 50 instead of the
    // 60 asked for.
    client.modify([](TestKadrelApiClient::State& s) { s.micLevelStep = 25; });
    QSignalSpy micLevel(&model, &LumoraDeviceModel::sigMicLevelChanged);
    EXPECT_TRUE(model.setMicLevel(60));
    EXPECT_EQ(model.getMicLevel(), 50u);
    EXPECT_EQ(micLevel.count(), 1);
    // 55 also ends as 50, so no change is seen and no signal is emitted.
    EXPECT_TRUE(model.setMicLevel(55));
    EXPECT_EQ(micLevel.count(), 1);

    // A failed write makes setMicLevel return false, and the model keeps 50.
    client.failOperation("setMicLevel");
    EXPECT_FALSE(model.setMicLevel(100));
    EXPECT_EQ(model.getMicLevel(), 50u);
    client.failOperation("setMicLevel", false);
    // If the write succeeds but reading it back fails, the call still returns false and the model
    // keeps 50.
    client.failOperation("readMicLevel");
    EXPECT_FALSE(model.setMicLevel(100));
    EXPECT_EQ(model.getMicLevel(), 50u);
}

// The UI must show what the headset holds after a refused write.
TEST_F(LumoraModelsTest, FailedWriteRevertsCacheAndSignalsAgain)
{
    selectLumora();
    // operation names the client call to fail, write and read act through the model, signal is a
    // SIGNAL() string for QSignalSpy, and before is the fixture value expected after the failure.
    struct Case
    {
        const char* operation;
        std::function<bool()> write;
        std::function<unsigned()> read;
        const char* signal;
        unsigned before;
    };
    const std::vector<Case> cases = {
        {"setSidetone", [&] { return model.setSidetone(false); }, [&] { return unsigned(model.getSidetone()); },
         SIGNAL(sigSidetoneChanged()), 1},
        {"setGameVoiceMix", [&] { return model.setGameVoiceMix(80); }, [&] { return model.getGameVoiceMix(); },
         SIGNAL(sigGameVoiceMixChanged()), 30},
        {"setWirelessBtMix", [&] { return model.setWirelessBtMix(9); }, [&] { return model.getWirelessBtMix(); },
         SIGNAL(sigWirelessBtMixChanged()), 5},
        {"setAutoShutdownMinutes", [&] { return model.setAutoShutdownMinutes(60); },
         [&] { return model.getAutoShutdownMinutes(); }, SIGNAL(sigAutoShutdownMinutesChanged()), 15},
        {"setCurrentEqPreset", [&] { return model.setCurrentEqPreset(0); },
         [&] { return model.getCurrentEqPreset(); }, SIGNAL(sigCurrentPresetChanged()), 2},
        {"setEqBand", [&] { return model.setEqBand(1, 2, 9); }, [&] { return unsigned(model.getEqBand(1, 2) + 100); },
         SIGNAL(sigBandChanged(uint32_t, uint32_t)), 99 /* gain -1 */},
    };
    for (const Case& c : cases) {
        client.failOperation(c.operation);
        QSignalSpy spy(&model, c.signal);
        EXPECT_FALSE(c.write()) << c.operation;
        EXPECT_EQ(c.read(), c.before) << c.operation;
        // Two emissions: one when the cache takes the new value, one when it goes back.
        EXPECT_EQ(spy.count(), 2) << c.operation;
        client.failOperation(c.operation, false);
        // The device did not remember the refused value either: the retry is sent.
        client.clearCalls();
        // Succeeds with exactly one call, so the device's own cache did not hold the refused
        // value.
        EXPECT_TRUE(c.write()) << c.operation;
        EXPECT_EQ(client.countCalls(c.operation), 1) << c.operation;
        EXPECT_NE(c.read(), c.before) << c.operation;
    }
}
