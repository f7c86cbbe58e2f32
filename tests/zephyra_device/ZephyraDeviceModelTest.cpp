/*
 * Exercises ZephyraDeviceModel through a DeviceProxy. It uses a scripted headset that records
 * every call and can hold, fail or release named operations, and a JumpClock whose jumps make
 * polls and write ticks fall due at once. Each test attaches a device and checks what the model
 * loads, clamps and signals at ready, then which writes, polls, reverts and equalizer transfers
 * reach the device. Setters change the model's value immediately, while most writes leave from a
 * worker tick. Holding that tick in an amp-gain write lets a test queue keys and watch how they
 * merge and in what order they leave.
 */
#include "ModelTestSupport.h"
#include "ScriptedZephyraDevice.h"

#include "DeviceProxy.h"
#include "device_models/ZephyraDeviceModel.h"
#include "fake/FakeZephyraDeviceImpl.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

using DeviceModels::ZephyraDeviceModel;
using ZephyraTest::Gains;
using ZephyraTest::MakeBands;
using ZephyraTest::ScriptedZephyraDevice;
using ZephyraTest::WaitFor;
using Bands = ScriptedZephyraDevice::Bands;

namespace {

// Proxy and clock are declared before model because members are built in declaration order and the
// model's initializer takes both; in reverse, the model is destroyed before them.
class ZephyraDeviceModelTest : public ::testing::Test
{
protected:
    // Lets QSignalSpy store the size_t band index carried by sigEqBandChanged, which the band-edit
    // test reads back with value<size_t>().
    void SetUp() override { qRegisterMetaType<size_t>("size_t"); }

    // Builds a fresh scripted headset and seeds equalizer slots 7 and 8 with three bands each
    // (gains 1, 2, 3 and -1, -2, -3, which later tests edit). It then applies the caller's state
    // edit after the seed, so that edit can override it, and only then hands the device to the
    // proxy. Calling it again replaces the device under the same model, as the loop in the
    // out-of-range test does.
    std::shared_ptr<ScriptedZephyraDevice> attach(
        Devices::DeviceCategory category = Devices::DeviceCategory::Hardware, bool dongle = false,
        bool fwOnly = false, const std::function<void(ScriptedZephyraDevice::State&)>& state = {})
    {
        device = std::make_shared<ScriptedZephyraDevice>(category, dongle, fwOnly);
        device->update([](ScriptedZephyraDevice::State& s) {
            s.eqBands[7] = MakeBands({{100, 1}, {1000, 2}, {8000, 3}});
            s.eqBands[8] = MakeBands({{200, -1}, {2000, -2}, {9000, -3}});
        });
        if (state)
            device->update(state);
        // The model loads its state and emits deviceReady during this call, so tests can check
        // ready counts and values right after attach returns; all scripted state must be in place
        // before it.
        proxy.setDevice(device);
        return device;
    }

    // Keeps the write tick busy in an amp-gain write, so queued keys wait.
    void blockTick()
    {
        device->hold("setAmpGain");
        // One above the current gain, so there is a changed value to send; waitHeld returns once
        // the worker is inside that call.
        model->setAmpGain(static_cast<unsigned char>(model->getAmpGain() + 1));
        // A fatal assertion here ends only this helper, not the calling test.
        ASSERT_TRUE(device->waitHeld());
    }

    Devices::DeviceProxy proxy;
    ZephyraTest::JumpClock clock;
    std::unique_ptr<ZephyraDeviceModel> model = std::make_unique<ZephyraDeviceModel>(&proxy, clock.raw());
    std::shared_ptr<ScriptedZephyraDevice> device;
};

TEST_F(ZephyraDeviceModelTest, SimulatedZephyraIsReadyWithoutPollingAndWritesThroughTheQueue)
{
    // The spy is made before the device is set because readiness is signalled inside setDevice.
    QSignalSpy ready(model.get(), &ZephyraDeviceModel::deviceReady);
    auto fake = std::make_shared<Devices::FakeZephyraDeviceImpl>();
    proxy.setDevice(fake);
    // The fake is ready at once, without polled state, and the model exposes the values checked
    // below.
    EXPECT_EQ(ready.count(), 1);
    EXPECT_FALSE(model->isHw());
    EXPECT_FALSE(model->isPoweredOn());
    EXPECT_EQ(model->getGameChatMix(), 10);
    EXPECT_EQ(model->getVpLevel(), 11);
    EXPECT_EQ(model->getAmpGain(), 136);
    EXPECT_EQ(model->getMaxSidetoneLevel(), 25);

    EXPECT_TRUE(model->setGameChatMix(5));
    // The write leaves through the queue, so the fake holds 5 only after the worker has run;
    // WaitFor polls until then.
    EXPECT_TRUE(WaitFor([&] {
        unsigned char v = 0;
        return fake->loadGameChatMix(v) && v == 5;
    }));

    // The same with a device that records calls: nothing is polled.
    attach(Devices::DeviceCategory::Simulated);
    // 31 s is more than the 30 s jump that the polling test needs for its polls to fall due, so
    // any poll would have run by awaitDueWork.
    clock.jump(31000);
    ASSERT_TRUE(model->awaitDueWork());
    EXPECT_TRUE(device->calls("readMicMute").empty());
    EXPECT_TRUE(device->calls("readBatteryLevel").empty());
}

TEST_F(ZephyraDeviceModelTest, HardwareDongleLoadsItsStateAndStartsPolling)
{
    QSignalSpy ready(model.get(), &ZephyraDeviceModel::deviceReady);
    // The second argument marks a dongle; the values below come from the scripted headset as
    // loaded at ready.
    attach(Devices::DeviceCategory::Hardware, true);
    ASSERT_EQ(ready.count(), 1);
    EXPECT_TRUE(model->isHw());
    EXPECT_TRUE(model->isDongle());
    EXPECT_FALSE(model->isFwOnly());
    EXPECT_TRUE(model->isNewFilm());
    EXPECT_TRUE(model->isPoweredOn());
    EXPECT_TRUE(model->isSidetoneOn());
    EXPECT_EQ(model->getGameChatMix(), 8);
    EXPECT_EQ(model->getVpLevel(), 4);
    EXPECT_EQ(model->getAmpGain(), 2);
    EXPECT_EQ(model->getCurrentEqIndex(), 7);
    EXPECT_EQ(model->getSidetoneLevel(), 3);
    EXPECT_EQ(model->getMaxSidetoneLevel(), 10);
    EXPECT_EQ(model->getAutoPowerOff(), 600);
    EXPECT_EQ(model->getFwVersion(), "1.2.3");
    EXPECT_EQ(model->getDongleFwVersion(), "4.5.6");
    // Polling starts after ready: the first mic-mute read appears without any clock jump.
    EXPECT_TRUE(WaitFor([&] { return !device->calls("readMicMute").empty(); }));
}

TEST_F(ZephyraDeviceModelTest, FirmwareOnlyDeviceShowsFixedValuesAndIsNotPolled)
{
    QSignalSpy ready(model.get(), &ZephyraDeviceModel::deviceReady);
    // The third argument marks firmware-only. The model then shows fixed values instead of the
    // headset's settings and loads only the dongle firmware version. It leaves the headset version
    // empty and neither polls nor reloads.
    attach(Devices::DeviceCategory::Hardware, true, true);
    ASSERT_EQ(ready.count(), 1);
    EXPECT_TRUE(model->isFwOnly());
    EXPECT_EQ(model->getGameChatMix(), 10);
    EXPECT_EQ(model->getVpLevel(), 7);
    EXPECT_EQ(model->getAmpGain(), 136);
    EXPECT_EQ(model->getCurrentEqIndex(), 1);
    EXPECT_EQ(model->getMaxSidetoneLevel(), 25);
    EXPECT_EQ(model->getAutoPowerOff(), 300);
    EXPECT_FALSE(model->isPoweredOn());
    EXPECT_EQ(model->getDongleFwVersion(), "4.5.6");
    EXPECT_TRUE(model->getFwVersion().isEmpty());
    clock.jump(31000);
    ASSERT_TRUE(model->awaitDueWork());
    EXPECT_TRUE(device->calls("readMicMute").empty());
    EXPECT_TRUE(device->calls("loadGameChatMix").empty());
}

TEST_F(ZephyraDeviceModelTest, ValuesOutOfRangeAreRefusedAndTheBalanceIsWrittenAtOnce)
{
    attach();
    QSignalSpy balance(model.get(), &ZephyraDeviceModel::sigEarcupBalanceChanged);
    // These cases show the ranges the setters enforce: game/chat mix up to 20, voice level up to
    // 15, earcup balance 122 to 134. Refused calls leave both the model and the device unchanged.
    EXPECT_FALSE(model->setGameChatMix(21));
    EXPECT_FALSE(model->setVpLevel(16));
    EXPECT_FALSE(model->setEarcupBalance(121));
    EXPECT_FALSE(model->setEarcupBalance(135));
    EXPECT_EQ(model->getGameChatMix(), 8);
    EXPECT_EQ(model->getVpLevel(), 4);
    EXPECT_TRUE(device->calls("setEarcupBalance").empty());

    // The balance bypasses the queue: one device call has happened by the time the setter returns,
    // and the value and signal follow it.
    EXPECT_TRUE(model->setEarcupBalance(122));
    ASSERT_EQ(device->calls("setEarcupBalance").size(), 1u);
    EXPECT_EQ(model->getEarcupBalance(), 122);
    EXPECT_EQ(balance.count(), 1);

    // When that call fails, the setter returns false and keeps both the old value and the signal
    // count.
    device->fail("setEarcupBalance");
    EXPECT_FALSE(model->setEarcupBalance(130));
    EXPECT_EQ(model->getEarcupBalance(), 122);
    EXPECT_EQ(balance.count(), 1);

    // Mix and level at their upper bounds are accepted and reach the device later through the
    // queue.
    EXPECT_TRUE(model->setGameChatMix(20));
    EXPECT_TRUE(model->setVpLevel(15));
    EXPECT_TRUE(WaitFor([&] { return device->state().gameChatMix == 20 && device->state().vpLevel == 15; }));
}

TEST_F(ZephyraDeviceModelTest, ValuesTheHeadsetReportsOutOfRangeAreCorrectedAtReady)
{
    struct Case
    {
        unsigned char balance;
        unsigned char corrected;
    };
    // Each case reports mix 30 and level 16, which are clamped to 20 and 15. Balance 140 clamps
    // down to 134, and 100 clamps up to 122. Spies are recreated on each pass because the model
    // outlives each attached device.
    for (const Case& c : {Case{140, 134}, Case{100, 122}}) {
        QSignalSpy mix(model.get(), &ZephyraDeviceModel::sigGameChatMixChanged);
        QSignalSpy vp(model.get(), &ZephyraDeviceModel::sigVpLevelChanged);
        attach(Devices::DeviceCategory::Hardware, false, false, [&](ScriptedZephyraDevice::State& s) {
            s.gameChatMix = 30;
            s.vpLevel = 16;
            s.earcupBalance = c.balance;
        });
        // Each clamp is signalled once at ready. The balance is already written back when attach
        // returns, while mix and level are sent later by the queue, hence the WaitFor.
        EXPECT_EQ(model->getGameChatMix(), 20);
        EXPECT_EQ(model->getVpLevel(), 15);
        EXPECT_EQ(mix.count(), 1);
        EXPECT_EQ(vp.count(), 1);
        EXPECT_EQ(model->getEarcupBalance(), c.corrected);
        EXPECT_EQ(device->state().earcupBalance, c.corrected);
        EXPECT_TRUE(WaitFor([&] { return device->state().gameChatMix == 20 && device->state().vpLevel == 15; }));
    }
}

TEST_F(ZephyraDeviceModelTest, QuickChangesEndInOneWriteOfTheLastValue)
{
    attach();
    QSignalSpy mix(model.get(), &ZephyraDeviceModel::sigGameChatMixChanged);
    // The tick is held, so the three values below pile up on the same key.
    blockTick();
    EXPECT_TRUE(model->setGameChatMix(5));
    EXPECT_TRUE(model->setGameChatMix(6));
    EXPECT_TRUE(model->setGameChatMix(7));
    // Each set signals and updates the model at once, yet only the last value, 7, is written once
    // the tick is let go.
    EXPECT_EQ(mix.count(), 3);
    EXPECT_EQ(model->getGameChatMix(), 7);
    device->release();
    EXPECT_TRUE(WaitFor([&] { return !device->calls("setGameChatMix").empty(); }));
    // A second queued write would go at the next tick.
    clock.jump(1000);
    ASSERT_TRUE(model->awaitDueWork());
    const auto writes = device->calls("setGameChatMix");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 7);
}

TEST_F(ZephyraDeviceModelTest, RefusedWriteIsRevertedAtTheNextPublish)
{
    attach();
    device->fail("setAmpGain");
    QSignalSpy amp(model.get(), &ZephyraDeviceModel::sigAmpGainChanged);
    // The setter accepts 9 and shows it at once (first signal). When the write fails, the next
    // publish restores the headset's 2 (second signal).
    EXPECT_TRUE(model->setAmpGain(9));
    EXPECT_EQ(model->getAmpGain(), 9);
    EXPECT_TRUE(WaitFor([&] { return amp.count() == 2; }));
    EXPECT_EQ(model->getAmpGain(), 2);
    // A write sent again would go at the next tick, a second revert at the
    // next publish, which reloads the equalizer index.
    clock.jump(1000);
    ASSERT_TRUE(model->awaitDueWork());
    // The reload count is taken after the tick, so a larger count proves a further publish ran. By
    // then neither a second write nor a second revert has happened.
    const size_t reloads = device->calls("loadEqIndex").size();
    ASSERT_TRUE(WaitFor([&] { return device->calls("loadEqIndex").size() > reloads; }));
    EXPECT_EQ(amp.count(), 2);
    EXPECT_EQ(device->calls("setAmpGain").size(), 1u);
}

TEST_F(ZephyraDeviceModelTest, PolledMuteAndBatteryArePublished)
{
    attach(Devices::DeviceCategory::Hardware, false, false, [](ScriptedZephyraDevice::State& s) {
        s.micMute = true;
        s.battery = 55;
    });
    // The spies are made after attach, so they count only what polling publishes, once per changed
    // value.
    QSignalSpy mute(model.get(), &ZephyraDeviceModel::sigMicMuteChanged);
    QSignalSpy battery(model.get(), &ZephyraDeviceModel::sigBatteryLevelChanged);
    EXPECT_TRUE(WaitFor([&] { return model->getMicMute() && model->getBatteryLevel() == 55; }));
    EXPECT_EQ(mute.count(), 1);
    EXPECT_EQ(battery.count(), 1);

    // The headset's own changes show after the next polls.
    device->update([](ScriptedZephyraDevice::State& s) {
        s.battery = 40;
        s.gameChatMix = 12;
    });
    // 30 s brings the next polls. The mix change shows the headset's settings are picked up as
    // well, and battery signals once more for 55 to 40.
    clock.jump(30000);
    EXPECT_TRUE(WaitFor([&] { return model->getBatteryLevel() == 40 && model->getGameChatMix() == 12; }));
    EXPECT_EQ(battery.count(), 2);
}

TEST_F(ZephyraDeviceModelTest, NoPollWhileTheGuiThreadTalksToTheDevice)
{
    attach();
    Bands bands;
    ASSERT_TRUE(model->loadEqBands(7, bands));
    // Polling is under way before the scenario starts.
    ASSERT_TRUE(WaitFor([&] { return !device->calls("readMicMute").empty(); }));

    // The worker is held in a write while the bands are queued, so they wait
    // for setCurrentEqIndex, which sends them from the GUI thread. The worker
    // is let go meanwhile, yet must not poll.
    blockTick();
    // Queued behind the held tick, this band edit is still pending when the index changes.
    ASSERT_TRUE(model->setEqBandGain(7, 0, 5));
    // Holds the GUI thread inside the band send that setCurrentEqIndex makes.
    device->hold("setEqBands");
    size_t readsWhileHeld = 0;
    bool pollsRan = false;
    // Runs while the main thread sits in setCurrentEqIndex below. The inner lambda lets each early
    // return still reach the final release, so a failed wait cannot leave the main thread blocked.
    std::thread watcher([&] {
        [&] {
            if (!device->waitHeld("setEqBands"))
                return;
            device->release("setAmpGain");
            // The write that held the worker ends.
            if (!model->awaitWorker())
                return;
            // Calls are cleared and poll counters sampled only after the worker is idle, so the
            // reads counted below come from the jumped polls alone.
            device->clearCalls();
            const size_t status = model->statusPollsHandled();
            const size_t battery = model->batteryPollsHandled();
            clock.jump(31000);
            // Both polls are due now: wait until the worker has run each once.
            QuarnelTest::pollUntil(
                [&] { return model->statusPollsHandled() > status && model->batteryPollsHandled() > battery; },
                std::chrono::seconds(20));
            pollsRan = model->statusPollsHandled() > status && model->batteryPollsHandled() > battery;
            // Polls handled while the GUI thread holds the device must have made no device reads.
            readsWhileHeld = device->calls("readMicMute").size() + device->calls("readBatteryLevel").size();
        }();
        // Whatever happened, nothing stays held.
        device->release();
    });
    // Blocks in the held setEqBands until the watcher releases it; afterwards the index is written
    // and polling resumes.
    EXPECT_TRUE(model->setCurrentEqIndex(8));
    watcher.join();
    EXPECT_TRUE(pollsRan) << "the jumped polls never ran";
    EXPECT_EQ(readsWhileHeld, 0u);
    EXPECT_EQ(device->state().eqIndex, 8);
    EXPECT_TRUE(WaitFor([&] { return !device->calls("readMicMute").empty(); }));
}

TEST_F(ZephyraDeviceModelTest, EqIndexChangeSendsEachPendingEqualizerFirst)
{
    attach();
    Bands bands7;
    Bands bands8;
    ASSERT_TRUE(model->loadEqBands(7, bands7));
    ASSERT_TRUE(model->loadEqBands(8, bands8));
    blockTick();
    ASSERT_TRUE(model->setEqBandGain(7, 0, 5));
    ASSERT_TRUE(model->setEqBandGain(8, 1, -4));
    device->clearCalls();
    // Bands pending for 7 and 8 go out first, in index order and each with its own edit. Slot 7
    // gets 5 in band 0, giving 5, 2, 3; slot 8 gets -4 in band 1, giving -1, -4, -3. Then
    // setEqIndex follows. All of this runs on this thread, so the snapshot taken before release
    // holds exactly these three calls.
    EXPECT_TRUE(model->setCurrentEqIndex(8));
    const auto calls = device->calls();
    device->release();

    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].op, "setEqBands");
    EXPECT_EQ(calls[0].eqIndex, 7);
    EXPECT_EQ(Gains(calls[0].bands), (std::vector<int>{5, 2, 3}));
    EXPECT_EQ(calls[1].op, "setEqBands");
    EXPECT_EQ(calls[1].eqIndex, 8);
    EXPECT_EQ(Gains(calls[1].bands), (std::vector<int>{-1, -4, -3}));
    EXPECT_EQ(calls[2].op, "setEqIndex");
    EXPECT_EQ(calls[2].value, 8);
    EXPECT_EQ(model->getCurrentEqIndex(), 8);
    // Bands queued again would go at the next tick.
    clock.jump(1000);
    ASSERT_TRUE(model->awaitDueWork());
    // The tick finds nothing left to send, because setCurrentEqIndex already took the queued
    // bands.
    EXPECT_EQ(device->calls("setEqBands").size(), 2u);
}

TEST_F(ZephyraDeviceModelTest, TwoEditedEqualizersAreWrittenWithTheirOwnBands)
{
    attach();
    Bands bands;
    ASSERT_TRUE(model->loadEqBands(7, bands));
    ASSERT_TRUE(model->loadEqBands(8, bands));
    blockTick();
    // Edits to two slots made while the tick is held must not mix: slot 7 changes only band 2 (1,
    // 2, 10), and slot 8 is replaced whole (4, -2, -3).
    ASSERT_TRUE(model->setEqBandGain(7, 2, 10));
    ASSERT_TRUE(model->setEqBandsGains(8, {4, -2, -3}));
    device->release();
    ASSERT_TRUE(WaitFor([&] { return device->calls("setEqBands").size() == 2; }));
    EXPECT_EQ(Gains(device->state().eqBands[7]), (std::vector<int>{1, 2, 10}));
    EXPECT_EQ(Gains(device->state().eqBands[8]), (std::vector<int>{4, -2, -3}));
}

TEST_F(ZephyraDeviceModelTest, BandsFailingTenTimesLeaveTheIndexUnwrittenAndItReverts)
{
    attach();
    Bands bands;
    ASSERT_TRUE(model->loadEqBands(7, bands));
    device->fail("setEqBands");
    QSignalSpy index(model.get(), &ZephyraDeviceModel::sigCurrentEqIndexChanged);
    blockTick();
    ASSERT_TRUE(model->setEqBandGain(7, 1, -6));
    // setCurrentEqIndex tries the pending bands ten times; all fail, and setEqIndex is never sent.
    // It still returns true, and the model shows 9 until the next publish brings back 7, the
    // second index signal.
    EXPECT_TRUE(model->setCurrentEqIndex(9));
    EXPECT_EQ(model->getCurrentEqIndex(), 9);
    EXPECT_EQ(device->calls("setEqBands").size(), 10u);
    EXPECT_TRUE(device->calls("setEqIndex").empty());
    device->release();
    EXPECT_TRUE(WaitFor([&] { return model->getCurrentEqIndex() == 7; }));
    EXPECT_EQ(index.count(), 2);
    // The edit is kept and sent again once the headset takes it.
    device->fail("setEqBands", false);
    EXPECT_TRUE(WaitFor([&] { return Gains(device->state().eqBands[7]) == std::vector<int>{1, -6, 3}; }));
    EXPECT_EQ(model->getEqBandGain(7, 1), -6);
}

TEST_F(ZephyraDeviceModelTest, EqBandEditsAreCheckedAndSignalledPerChangedBand)
{
    // Slot 9 holds gains beyond what the model accepts.
    attach(Devices::DeviceCategory::Hardware, false, false, [](ScriptedZephyraDevice::State& s) {
        s.eqBands[9] = MakeBands({{50, 15}, {500, -20}, {5000, 0}});
    });
    Bands bands;
    // Loaded gains are clamped to plus or minus 12, so 15, -20, 0 read as 12, -12, 0. Slot 10 is
    // refused, and a second load of 9 is served without a device call.
    ASSERT_TRUE(model->loadEqBands(9, bands));
    EXPECT_EQ(Gains(bands), (std::vector<int>{12, -12, 0}));
    EXPECT_FALSE(model->loadEqBands(10, bands));
    device->clearCalls();
    ASSERT_TRUE(model->loadEqBands(9, bands));
    EXPECT_TRUE(device->calls("loadEqBands").empty());

    QSignalSpy changed(model.get(), &ZephyraDeviceModel::sigEqBandChanged);
    // Refused: gain 13, band 3 (slots have bands 0 to 2), slot 10, a gain list of the wrong
    // length, and -13. Setting values equal to the current ones succeeds without a signal.
    EXPECT_FALSE(model->setEqBandGain(9, 0, 13));
    EXPECT_FALSE(model->setEqBandGain(9, 3, 1));
    EXPECT_FALSE(model->setEqBandGain(10, 0, 1));
    EXPECT_TRUE(model->setEqBandGain(9, 0, 12));
    EXPECT_FALSE(model->setEqBandsGains(9, {1, 2}));
    EXPECT_FALSE(model->setEqBandsGains(9, {1, 2, -13}));
    EXPECT_EQ(model->getEqBandGain(9, 0), 12);
    EXPECT_TRUE(model->setEqBandsGains(9, {12, -12, 0}));
    EXPECT_EQ(changed.count(), 0);

    // Only bands 0 and 2 change, so there are two signals, each carrying slot and band index.
    // getEqBandGain answers 0 for band 5, outside the slot.
    EXPECT_TRUE(model->setEqBandsGains(9, {11, -12, 4}));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[0][0].value<uchar>(), 9);
    EXPECT_EQ(changed[0][1].value<size_t>(), 0u);
    EXPECT_EQ(changed[1][1].value<size_t>(), 2u);
    EXPECT_EQ(model->getEqBandGain(9, 2), 4);
    EXPECT_EQ(model->getEqBandGain(9, 5), 0);
    EXPECT_TRUE(WaitFor([&] { return Gains(device->state().eqBands[9]) == std::vector<int>{11, -12, 4}; }));
}

TEST_F(ZephyraDeviceModelTest, LostDeviceIsNoLongerPolledOrWritten)
{
    attach();
    ASSERT_TRUE(WaitFor([&] { return !device->calls("readMicMute").empty(); }));
    blockTick();
    // Queued behind the held tick.
    EXPECT_TRUE(model->setGameChatMix(3));
    // From here on nothing may reach the device: the polls stand back while
    // the write is held, and the queued value goes with the device.
    device->clearCalls();
    // The loss takes the tick off the worker, then waits for the held write;
    // it is let go only then.
    std::thread releaser([&] {
        QuarnelTest::pollUntil([&] { return !model->isWriteTickQueued(); }, std::chrono::seconds(20));
        device->release();
    });
    // Returns only after the held write ends, which the releaser allows once the tick is off the
    // worker.
    proxy.resetImpl();
    releaser.join();
    // The polls and the tick would all be due now, were they still running.
    clock.jump(31000);
    ASSERT_TRUE(model->awaitDueWork());
    EXPECT_TRUE(device->calls().empty());
    // With no device, factoryReset fails.
    EXPECT_FALSE(model->factoryReset());
}

} // namespace
