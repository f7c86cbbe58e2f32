/*
 * Tests LumoraDeviceImpl over TestKadrelApiClient, which records each call as a string of name and
 * arguments and can be made to fail a named operation. The fixture gives the client its full
 * state. makeDevice builds the device and then clears the record, so each test sees only the calls
 * made after construction. The tests cover several behaviours: construction caches the firmware
 * version, auto shutdown and preset gains, and any missing value makes the device invalid. Setters
 * and reads go to the client, cached writes are sent only on change and kept only on success, and
 * callbacks and firmware signals cross threads as checked.
 */
#include "TestKadrelApiClient.h"
#include "lumora/KadrelFirmwareApi.h"
#include "lumora/LumoraDeviceImpl.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <thread>

using namespace Devices;

namespace {

class LumoraDeviceTest : public ::testing::Test
{
protected:
    LumoraDeviceTest() { client.setState(TestKadrelApiClient::FullState()); }

    // The device is given a pointer to client. It lives in the test body and is gone before the
    // fixture's client.
    std::unique_ptr<LumoraDeviceImpl> makeDevice()
    {
        auto device = std::make_unique<LumoraDeviceImpl>(&client);
        // Construction queries the client, so clearing afterwards leaves calls() empty for the
        // test's own checks.
        client.clearCalls();
        return device;
    }

    TestKadrelApiClient client;
};

} // namespace

TEST_F(LumoraDeviceTest, ValidDeviceCachesWhatDoesNotChangeByItself)
{
    auto device = makeDevice();
    EXPECT_TRUE(device->isValid());
    EXPECT_EQ(device->getCategory(), DeviceCategory::Hardware);
    EXPECT_EQ(device->getDeviceType(), DeviceType::Lumora);
    // The device is its own Lumora interface, and the other two getters return null.
    EXPECT_EQ(device->getLumoraDevice(), static_cast<ILumoraDeviceMain*>(device.get()));
    EXPECT_EQ(device->getOrvixDevice(), nullptr);
    EXPECT_EQ(device->getZephyraDevice(), nullptr);
    ASSERT_NE(device->getFirmwareApi(), nullptr);

    // The client changes afterwards; the loads answer from the device's cache.
    client.modify([](TestKadrelApiClient::State& s) {
        s.autoShutdownMinutes = 99;
        s.firmwareVersion = "9.9";
        s.presets[1] = std::vector<int>(10, 7);
    });
    unsigned minutes = 0;
    EXPECT_TRUE(device->loadAutoShutdownMinutes(minutes));
    // The answer is 15, not the 99 set just above: the value taken at construction is returned.
    EXPECT_EQ(minutes, 15u);
    std::string fw;
    EXPECT_TRUE(device->loadFirmwareVersion(fw));
    EXPECT_EQ(fw, "1.2.3");
    std::vector<int> gains;
    EXPECT_TRUE(device->loadEqPresetBands(1, gains));
    // Preset 1 still equals the full state's gains, not the ten 7s written afterwards.
    EXPECT_EQ(gains, *TestKadrelApiClient::FullState().presets[1]);
    EXPECT_FALSE(device->loadEqPresetBands(5, gains));
    // Preset gains came from the cache, so the client was never asked after construction.
    EXPECT_EQ(client.countCalls("loadEqPresetBands"), 0);
}

TEST_F(LumoraDeviceTest, AnyMissingValueMakesTheDeviceInvalid)
{
    using State = TestKadrelApiClient::State;
    // Each case removes one value from an otherwise full state, and construction must then report
    // invalid.
    const std::vector<std::pair<const char*, std::function<void(State&)>>> cases = {
        {"no headset", [](State& s) { s.hasDevice = false; }},
        {"preset 0", [](State& s) { s.presets[0].reset(); }},
        {"preset 4", [](State& s) { s.presets[4].reset(); }},
        {"auto shutdown", [](State& s) { s.autoShutdownMinutes.reset(); }},
        {"mic level", [](State& s) { s.micLevel.reset(); }},
        {"sidetone", [](State& s) { s.sidetone.reset(); }},
        {"current preset", [](State& s) { s.currentEqPreset.reset(); }},
        {"game/voice mix", [](State& s) { s.gameVoiceMix.reset(); }},
        {"wireless/bt mix", [](State& s) { s.wirelessBtMix.reset(); }},
        {"firmware version", [](State& s) { s.firmwareVersion.reset(); }},
    };
    for (const auto& [name, change] : cases) {
        // Every round starts again from the full state, so one case's removal does not carry into
        // the next.
        State state = TestKadrelApiClient::FullState();
        change(state);
        client.setState(state);
        auto device = makeDevice();
        EXPECT_FALSE(device->isValid()) << name;
    }
}

// An invalid device refuses setters and cached loads without contacting the client, but live reads
// still go through.
TEST_F(LumoraDeviceTest, InvalidDeviceRefusesWritesAndLoadsButForwardsReads)
{
    client.modify([](TestKadrelApiClient::State& s) { s.wirelessBtMix.reset(); });
    auto device = makeDevice();
    ASSERT_FALSE(device->isValid());

    std::string fw;
    unsigned minutes = 0;
    std::vector<int> gains;
    EXPECT_FALSE(device->setSidetone(true));
    EXPECT_FALSE(device->setGameVoiceMix(1));
    EXPECT_FALSE(device->setWirelessBtMix(1));
    EXPECT_FALSE(device->setAutoShutdownMinutes(1));
    EXPECT_FALSE(device->setCurrentEqPreset(1));
    EXPECT_FALSE(device->setEqBand(0, 0, 1));
    EXPECT_FALSE(device->setMicLevel(1));
    EXPECT_FALSE(device->loadFirmwareVersion(fw));
    EXPECT_FALSE(device->loadAutoShutdownMinutes(minutes));
    EXPECT_FALSE(device->loadEqPresetBands(0, gains));
    // None of the refused calls reached the client.
    EXPECT_TRUE(client.calls().empty());

    unsigned battery = 0, mix = 0;
    EXPECT_TRUE(device->readBatteryLevel(battery));
    EXPECT_EQ(battery, 80u);
    // wirelessBtMix is missing from the client's state, so the forwarded read fails.
    EXPECT_FALSE(device->readWirelessBtMix(mix));
    // Both reads reached the client, in this order.
    EXPECT_EQ(client.calls(), (std::vector<std::string>{"readBatteryLevel", "readWirelessBtMix"}));
}

TEST_F(LumoraDeviceTest, SettersAndReadsGoToTheClient)
{
    auto device = makeDevice();
    EXPECT_TRUE(device->setSidetone(false));
    EXPECT_TRUE(device->setGameVoiceMix(70));
    EXPECT_TRUE(device->setWirelessBtMix(12));
    EXPECT_TRUE(device->setCurrentEqPreset(4));
    EXPECT_TRUE(device->setMicLevel(55));
    // Each recorded call shows its argument, with bool false written as 0.
    EXPECT_EQ(client.calls(), (std::vector<std::string>{"setSidetone 0", "setGameVoiceMix 70", "setWirelessBtMix 12",
                                                        "setCurrentEqPreset 4", "setMicLevel 55"}));

    bool flag = true;
    unsigned v = 0;
    // The reads return what the setters just stored in the client.
    EXPECT_TRUE(device->readSidetone(flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(device->readGameVoiceMix(v));
    EXPECT_EQ(v, 70u);
    EXPECT_TRUE(device->readWirelessBtMix(v));
    EXPECT_EQ(v, 12u);
    EXPECT_TRUE(device->readCurrentEqPreset(v));
    EXPECT_EQ(v, 4u);
    EXPECT_TRUE(device->readMicLevel(v));
    EXPECT_EQ(v, 55u);
    EXPECT_TRUE(device->readMicMute(flag));
    EXPECT_FALSE(flag);

    client.failOperation("setGameVoiceMix");
    // A failure at the client comes back from the setter as false.
    EXPECT_FALSE(device->setGameVoiceMix(71));
}

TEST_F(LumoraDeviceTest, EqBandIsBoundedAndSentOnlyWhenChanged)
{
    auto device = makeDevice();
    // The full state's gain for preset 2, band 3.
    const int cached = (*TestKadrelApiClient::FullState().presets[2])[3];
    // Preset 5 and band 10 are past the five presets and ten bands.
    EXPECT_FALSE(device->setEqBand(5, 0, 1));
    EXPECT_FALSE(device->setEqBand(0, 10, 1));
    // Writing the cached gain succeeds without a client call.
    EXPECT_TRUE(device->setEqBand(2, 3, cached));
    EXPECT_TRUE(client.calls().empty());

    EXPECT_TRUE(device->setEqBand(2, 3, cached + 1));
    // The repeat equals the updated cache, so only one call is recorded.
    EXPECT_TRUE(device->setEqBand(2, 3, cached + 1));
    EXPECT_EQ(client.calls(), std::vector<std::string>{"setEqBand 2 3 " + std::to_string(cached + 1)});
    std::vector<int> gains;
    ASSERT_TRUE(device->loadEqPresetBands(2, gains));
    EXPECT_EQ(gains[3], cached + 1);

    // 15 equals the cached auto shutdown, so it is not sent and the setEqBand call stays the only
    // one.
    EXPECT_TRUE(device->setAutoShutdownMinutes(15));
    EXPECT_TRUE(client.calls().size() == 1u);
}

TEST_F(LumoraDeviceTest, PresetWithoutTenGainsIsRefused)
{
    // A preset with four gains leaves the device valid, but that preset can then be neither loaded
    // nor written, and nothing is sent.
    client.modify([](TestKadrelApiClient::State& s) { s.presets[3] = std::vector<int>(4, 0); });
    auto device = makeDevice();
    ASSERT_TRUE(device->isValid());
    std::vector<int> gains{1};
    EXPECT_FALSE(device->loadEqPresetBands(3, gains));
    EXPECT_EQ(gains, std::vector<int>{1});
    EXPECT_FALSE(device->setEqBand(3, 0, 5));
    EXPECT_TRUE(client.calls().empty());
}

// A failed write must not be remembered as done: the retry is sent.
TEST_F(LumoraDeviceTest, FailedWriteLeavesTheCacheSoARetryIsSent)
{
    auto device = makeDevice();
    client.failOperation("setEqBand");
    client.failOperation("setAutoShutdownMinutes");
    // Both writes are refused by the client.
    EXPECT_FALSE(device->setEqBand(0, 0, 11));
    EXPECT_FALSE(device->setAutoShutdownMinutes(30));

    std::vector<int> gains;
    ASSERT_TRUE(device->loadEqPresetBands(0, gains));
    // The cache still holds the original gain for preset 0, band 0.
    EXPECT_EQ(gains[0], (*TestKadrelApiClient::FullState().presets[0])[0]);
    unsigned minutes = 0;
    EXPECT_TRUE(device->loadAutoShutdownMinutes(minutes));
    EXPECT_EQ(minutes, 15u);

    client.failOperation("setEqBand", false);
    client.failOperation("setAutoShutdownMinutes", false);
    EXPECT_TRUE(device->setEqBand(0, 0, 11));
    EXPECT_TRUE(device->setAutoShutdownMinutes(30));
    // Two calls each: the failed attempt and the successful retry.
    EXPECT_EQ(client.countCalls("setEqBand"), 2);
    EXPECT_EQ(client.countCalls("setAutoShutdownMinutes"), 2);
    EXPECT_TRUE(device->loadAutoShutdownMinutes(minutes));
    // The cache takes 30 only after the write succeeded.
    EXPECT_EQ(minutes, 30u);
}

TEST_F(LumoraDeviceTest, DynamicsCallbackRunsQueuedInContextThreadUntilDisconnected)
{
    auto device = makeDevice();
    QObject context;
    int calls = 0;
    bool onMainThread = false;
    QMetaObject::Connection connection = device->connectDynamicsUpdatedCallback(&context, [&] {
        ++calls;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // Unlike the simulated Lumora, a real device returns a live connection.
    EXPECT_TRUE(connection);

    // The poll runs on a worker thread, and the callback is queued to the thread of context.
    client.pollFromWorkerThread();
    EXPECT_EQ(calls, 0); // queued, not run on the client's thread
    // Processing events on this thread runs the queued callback.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMainThread);

    // After a disconnect, later polls no longer reach the callback.
    EXPECT_TRUE(device->disconnectDynamicsUpdatedCallback(&context));
    client.pollFromWorkerThread();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(LumoraDeviceTest, FirmwareApiForwardsAndReemitsOnTheClientThread)
{
    auto device = makeDevice();
    Platform::KadrelFirmwareApi* api = device->getFirmwareApi();
    // Each call is forwarded to the client, recorded with its arguments.
    EXPECT_TRUE(api->installFw(LumoraFwType::Data, {1, 2, 3}, 7));
    EXPECT_TRUE(api->setFwBundleVersion(8));
    EXPECT_TRUE(api->switchFw());
    EXPECT_TRUE(api->pollDynamics(false));
    EXPECT_EQ(client.calls(),
              (std::vector<std::string>{"installFw 3 3 7", "setFwBundleVersion 8", "switchFw", "pollDynamics 0"}));
    client.failOperation("switchFw");
    EXPECT_FALSE(api->switchFw());

    std::vector<std::string> seen;
    std::thread::id emitter;
    // Connected without a context object, so each lambda runs directly in the thread that emits
    // the signal.
    QObject::connect(api, &Platform::KadrelFirmwareApi::installingFwProgress, [&](uint percents) {
        seen.push_back("progress " + std::to_string(percents));
        emitter = std::this_thread::get_id();
    });
    QObject::connect(api, &Platform::KadrelFirmwareApi::installingFwFinished, [&] { seen.push_back("finished"); });
    QObject::connect(api, &Platform::KadrelFirmwareApi::installingFwFailed, [&] { seen.push_back("failed"); });
    // seen is complete when the call returns, without processing events, so the signals reach
    // these lambdas during the emission.
    const std::thread::id worker = client.emitFirmwareSignalsFromWorkerThread(42);
    EXPECT_EQ(seen, (std::vector<std::string>{"progress 42", "finished", "failed"}));
    // The progress handler ran on the worker thread, so the api re-emits on the client's thread
    // without queuing.
    EXPECT_EQ(emitter, worker);
}
