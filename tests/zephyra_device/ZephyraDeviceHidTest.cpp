// The real HID client, transport and device over the simulated HID bus, and
// the device model on top of them through the proxy.
#include "ModelTestSupport.h"

#include "DeviceProxy.h"
#include "ZephyraSim.h"
#include "device_models/ZephyraDeviceModel.h"
#include "fake/FakeZephyraDeviceImpl.h"
#include "zephyra/ZephyraConverters.h"
#include "zephyra/ZephyraDeviceImpl.h"
#include "zephyra/ZephyraHidApiClient.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using DeviceModels::ZephyraDeviceModel;
using HidSim::ZephyraSim;
using ZephyraTest::WaitFor;

namespace {

// Product ids for the simulated headset and dongle, and the keys of the two simulator records the
// custom-equalizer tests read and write.
constexpr uint16_t kPsHeadset = 0x4B1A;
constexpr uint16_t kXboxDongle = 0x4B18;
constexpr uint16_t kCustomEq0Key = 0xEF00;
constexpr uint16_t kCustomCoef0Key = 0xE42C;

// Command id and sub-id of a request frame, as one number: 0x0901'22.
uint32_t CommandOf(const ZephyraSim::Request& r)
{
    // Sub-id bytes count only for the four ids listed. For example, bytes 4 to 6 of 0x01, 0x09,
    // 0x22 give 0x0901 and then 0x090122, while a 0x1C07 request gives 0x1C0700. Frames shorter
    // than 6 bytes map to 0.
    const auto& f = r.frame;
    if (f.size() < 6)
        return 0;
    const uint32_t id = static_cast<uint32_t>(f[4] | (f[5] << 8));
    const bool hasSub = id == 0x0900 || id == 0x0901 || id == 0x2C82 || id == 0x2C83;
    return (id << 8) | (hasSub && f.size() > 6 ? f[6] : 0);
}

// Commands in the order the simulator received them.
std::vector<uint32_t> Commands(const ZephyraSim& sim)
{
    std::vector<uint32_t> out;
    for (const auto& r : sim.requests())
        out.push_back(CommandOf(r));
    return out;
}

size_t Count(const ZephyraSim& sim, uint32_t command)
{
    const auto all = Commands(sim);
    return static_cast<size_t>(std::count(all.begin(), all.end(), command));
}

// The record every plugAndOpen stores as custom equalizer 0. The gains 1299, -399 and 0 are the
// ones the tests expect to load as 12, -3 and 0.
Devices::ZephyraEq StoredEq()
{
    Devices::ZephyraEq eq;
    eq.headerByte = 3;
    eq.headerValue = 0x01020304;
    eq.bands = {{3200, 1299, 2000, 7, 1, 2}, {100000, -399, 50000, 0, 1, 3}, {800000, 0, 400000, 0, 1, 4}};
    return eq;
}

// Uses EXPECT, not ASSERT, so a failed parse is reported and a default-built eq is returned.
Devices::ZephyraEq ParseRecord(const std::vector<uint8_t>& record)
{
    Devices::ZephyraEq eq;
    EXPECT_TRUE(Devices::ZephyraConverters::BytesToEq(record.data(), record.size(), eq));
    return eq;
}

std::vector<int> Gains(const std::vector<DeviceData::ZephyraEqBandParams>& bands)
{
    std::vector<int> out;
    for (const auto& b : bands)
        out.push_back(b.getGain());
    return out;
}

// Every test gets a freshly reset bus and a new client whose read pauses do not sleep.
class ZephyraDeviceHidTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Lets Qt queue signals that carry size_t arguments.
        qRegisterMetaType<size_t>("size_t");
        HidSim::Bus::instance().reset();
        client = std::make_unique<Platform::ZephyraHidApiClient>();
        // Zero device latency: the read pauses are not slept.
        client->setSleepFunction([](std::chrono::milliseconds) {});
    }

    void TearDown() override
    {
        // Torn down in reverse order of use, and the bus is reset last, so no simulator is left
        // for the next test.
        model.reset();
        client.reset();
        HidSim::Bus::instance().reset();
    }

    // The base settings go in first, and then change runs, so a test can override any of them,
    // including the stored equalizer record.
    std::shared_ptr<ZephyraSim> plugAndOpen(uint16_t productId,
                                            const std::function<void(ZephyraSim::Settings&)>& change = {})
    {
        ZephyraSim::Options options;
        options.productId = productId;
        auto sim = ZephyraSim::plug(options);
        sim->update([](ZephyraSim::Settings& s) {
            s.gameChatMix = 10;
            s.earcupBalance = 128;
            s.eqIndex = 7;
            s.nvRecords[kCustomEq0Key] = Devices::ZephyraConverters::GetEqBytes(StoredEq());
        });
        if (change)
            sim->update(change);
        EXPECT_NE(client->openDevice(), nullptr);
        return sim;
    }

    // As the hardware bus does it, on a thread of its own: the full device,
    // else the firmware-only one.
    Devices::SharedDeviceImpl construct()
    {
        // Builds the device on a worker thread, and get() blocks until it is done. A full device
        // that reports itself invalid is replaced by the firmware-only one.
        return std::async(std::launch::async, [this]() -> Devices::SharedDeviceImpl {
                   unsigned short vid = 0;
                   unsigned short pid = 0;
                   client->getOpenedVidPid(vid, pid);
                   const ZephyraHwType type = client->getOpenedType();
                   const bool dongle = client->isOpenedDongle();
                   auto full = std::make_shared<Devices::ZephyraDeviceImpl>(*client, vid, pid, type, dongle);
                   if (full->isValid())
                       return full;
                   return std::make_shared<Devices::ZephyraFwOnlyDeviceImpl>(*client, vid, pid, type, dongle);
               })
            .get();
    }

    // The spy is created before setDevice, so a deviceReady that fires during that call is still
    // counted; exactly one is required.
    void startModel(const Devices::SharedDeviceImpl& device)
    {
        model = std::make_unique<ZephyraDeviceModel>(&proxy, clock.raw());
        QSignalSpy ready(model.get(), &ZephyraDeviceModel::deviceReady);
        proxy.setDevice(device);
        ASSERT_EQ(ready.count(), 1);
        ASSERT_TRUE(model->isHw());
    }

    std::unique_ptr<Platform::ZephyraHidApiClient> client;
    ZephyraTest::JumpClock clock;
    Devices::DeviceProxy proxy;
    std::unique_ptr<ZephyraDeviceModel> model;
};

TEST_F(ZephyraDeviceHidTest, HeadsetAndDongleReadTheirStateInOrder)
{
    struct Case
    {
        uint16_t productId;
        ZephyraHwType type;
        std::vector<uint32_t> reads;
    };
    // The two expected request orders differ. The headset opens with 0x2C8000, and the dongle
    // sends 0x1C0700 a second time at position 6.
    const Case cases[] = {
        {kPsHeadset, ZephyraHwType::PsHeadset,
         {0x2C8000, 0x090120, 0x090125, 0x1C0700, 0x090128, 0x2C8301, 0x2C8307, 0x09012D, 0x09012C, 0x090100,
          0x2C830B, 0x09012F, 0x0A0C00}},
        {kXboxDongle, ZephyraHwType::XboxDongle,
         {0x090120, 0x090125, 0x1C0700, 0x090128, 0x2C8301, 0x2C8307, 0x1C0700, 0x09012D, 0x09012C, 0x090100,
          0x2C830B, 0x09012F, 0x0A0C00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productId);
        auto sim = plugAndOpen(c.productId, [](ZephyraSim::Settings& s) {
            s.vpLevel = 6;
            s.ampGain = 3;
            s.sidetoneLevel = 4;
            s.maxSidetoneLevel = 9;
            s.autoPowerOff = 3600;
            s.isNewFilm = true;
            s.poweredOn = false;
        });
        const bool dongle = c.productId == kXboxDongle;
        auto device = construct();
        ASSERT_TRUE(device->isValid());
        EXPECT_EQ(device->getCategory(), Devices::DeviceCategory::Hardware);
        auto* main = device->getZephyraDevice();
        ASSERT_NE(main, nullptr);
        EXPECT_FALSE(main->isFwOnly());
        EXPECT_EQ(main->isDongle(), dongle);
        EXPECT_EQ(main->getHwType(), c.type);
        // Compares the full request order recorded during construction, sub-ids included.
        EXPECT_EQ(Commands(*sim), c.reads);
        if (dongle) {
            // The second firmware query goes to the dongle itself.
            const auto requests = sim->requests();
            EXPECT_TRUE(requests[2].routed);
            EXPECT_FALSE(requests[6].routed);
        }

        unsigned char u8 = 0;
        unsigned short u16 = 0;
        bool flag = false;
        QString text;
        EXPECT_TRUE(main->loadVpLevel(u8) && u8 == 6);
        EXPECT_TRUE(main->loadAmpGain(u8) && u8 == 3);
        EXPECT_TRUE(main->loadSidetoneLevel(u8) && u8 == 4);
        EXPECT_TRUE(main->loadMaxSidetoneLevel(u8) && u8 == 9);
        EXPECT_TRUE(main->loadEqIndex(u8) && u8 == 7);
        EXPECT_TRUE(main->loadGameChatMix(u8) && u8 == 10);
        EXPECT_TRUE(main->loadAutoPowerOff(u16) && u16 == 3600);
        EXPECT_TRUE(main->loadIsNewFilm(flag) && flag);
        // A dongle is taken as powered; a headset says so itself.
        EXPECT_TRUE(main->loadPoweredOn(flag));
        // The simulator was set to poweredOn = false, so only the dongle reports true.
        EXPECT_EQ(flag, dongle);
        EXPECT_TRUE(main->loadFwVersion(text));
        EXPECT_EQ(text, "1.4.2");
        EXPECT_EQ(main->loadDongleFwVersion(text), dongle);
        if (dongle) {
            EXPECT_EQ(text, "2.0.7");
        }

        // Closes and resets after each case, so the next product is plugged on an empty bus.
        device.reset();
        client->closeDevice();
        HidSim::Bus::instance().reset();
    }
}

TEST_F(ZephyraDeviceHidTest, EqualizerBandsAreReadOnlyForACurrentCustomEqualizer)
{
    auto sim = plugAndOpen(kPsHeadset, [](ZephyraSim::Settings& s) { s.eqIndex = 3; });
    auto device = construct();
    ASSERT_TRUE(device->isValid());
    auto* main = device->getZephyraDevice();
    // With equalizer 3 current, construction sends no 0x0A0C00 request.
    EXPECT_EQ(Count(*sim, 0x0A0C00), 0u);

    const size_t before = sim->requests().size();
    std::vector<DeviceData::ZephyraEqBandParams> bands{{32, 1}, {1000, 2}, {8000, 3}};
    // Before any load, both writes and the load for index 3 fail without sending a request.
    EXPECT_FALSE(main->setEqBands(7, bands));
    EXPECT_FALSE(main->setEqBands(3, bands));
    EXPECT_FALSE(main->loadEqBands(3, bands));
    EXPECT_EQ(sim->requests().size(), before);

    // Whole units, truncated towards zero: 12.99 dB shows as 12, -3.99 as -3.
    ASSERT_TRUE(main->loadEqBands(7, bands));
    EXPECT_EQ(Gains(bands), (std::vector<int>{12, -3, 0}));
    EXPECT_EQ(bands[1].getFreq(), 1000);
    // The wrong band count is refused without traffic.
    const size_t loaded = sim->requests().size();
    bands.pop_back();
    EXPECT_FALSE(main->setEqBands(7, bands));
    EXPECT_EQ(sim->requests().size(), loaded);
    // No record for custom equalizer 1.
    EXPECT_FALSE(main->loadEqBands(8, bands));
}

TEST_F(ZephyraDeviceHidTest, HeadsetOrDongleAnsweringOnlyFirmwareQueriesIsFirmwareOnly)
{
    for (uint16_t productId : {kPsHeadset, kXboxDongle}) {
        SCOPED_TRACE(productId);
        auto sim = plugAndOpen(productId);
        // Every command except the firmware queries is silenced, so construction falls back to the
        // firmware-only device.
        for (uint16_t command : {0x2C80, 0x0901, 0x0900, 0x2C83, 0x2C82, 0x0CD6, 0x0A0C})
            sim->setSilent(command, true);
        const bool dongle = productId == kXboxDongle;
        auto device = construct();
        ASSERT_TRUE(device->isValid());
        auto* main = device->getZephyraDevice();
        EXPECT_TRUE(main->isFwOnly());
        EXPECT_EQ(main->isDongle(), dongle);
        QString text;
        // Each kind answers only its own firmware query: the headset its own version, the dongle
        // the dongle version.
        EXPECT_EQ(main->loadFwVersion(text), !dongle);
        EXPECT_EQ(main->loadDongleFwVersion(text), dongle);
        EXPECT_EQ(text, dongle ? "2.0.7" : "1.4.2");

        const size_t before = sim->requests().size();
        unsigned char level = 0;
        // The firmware-only device refuses these calls without sending a request, and it does not
        // close the device.
        EXPECT_FALSE(main->readBatteryLevel(level));
        EXPECT_FALSE(main->setGameChatMix(3));
        EXPECT_EQ(sim->requests().size(), before);
        EXPECT_TRUE(client->hasDevice());

        device.reset();
        client->closeDevice();
        HidSim::Bus::instance().reset();
    }
}

TEST_F(ZephyraDeviceHidTest, ModelIsReadyPollsAndWritesTheLastOfQuickChanges)
{
    auto sim = plugAndOpen(kPsHeadset, [](ZephyraSim::Settings& s) {
        s.battery = 64;
        s.micMuted = true;
    });
    startModel(construct());
    EXPECT_EQ(model->getCurrentEqIndex(), 7);
    EXPECT_TRUE(WaitFor([&] { return model->getBatteryLevel() == 64 && model->getMicMute(); }));
    // These counts come from the poll started by the model, not from construction.
    EXPECT_GE(Count(*sim, 0x090122), 1u); // mic mute
    EXPECT_GE(Count(*sim, 0x0CD600), 1u); // battery
    EXPECT_GE(Count(*sim, 0x090100), 2u); // EQ index: at construction and by the poll

    // The amp-gain write keeps the tick busy while the mix moves three times.
    ASSERT_TRUE(model->setAmpGain(5));
    ASSERT_TRUE(model->setGameChatMix(5));
    ASSERT_TRUE(model->setGameChatMix(6));
    ASSERT_TRUE(model->setGameChatMix(7));
    EXPECT_TRUE(WaitFor([&] { return sim->settings().gameChatMix == 7; }));
    // A second queued write would go at the next tick.
    clock.jump(1000);
    // After the jump, any due work runs. Exactly one amp-gain write shows that the queued mix
    // changes did not send it a second time.
    ASSERT_TRUE(model->awaitDueWork());
    EXPECT_EQ(Count(*sim, 0x2C820B), 1u);
    EXPECT_EQ(sim->settings().ampGain, 5);
}

TEST_F(ZephyraDeviceHidTest, RefusedWriteIsRevertedAtTheNextPublish)
{
    auto sim = plugAndOpen(kPsHeadset, [](ZephyraSim::Settings& s) { s.ampGain = 2; });
    startModel(construct());
    // From here on the simulator answers 0x0900 requests with status 1, so the write sent below is
    // refused.
    sim->setStatus(0x0900, 1);
    QSignalSpy amp(model.get(), &ZephyraDeviceModel::sigAmpGainChanged);
    ASSERT_TRUE(model->setAmpGain(9));
    // Two change signals are expected: the new value 9 when it is set, and then 2 when the refused
    // write is undone.
    EXPECT_TRUE(WaitFor([&] { return amp.count() == 2; }));
    EXPECT_EQ(model->getAmpGain(), 2);
    // The refused write is sent once and not retried, and it does not cost the device.
    EXPECT_EQ(Count(*sim, 0x090028), 1u);
    EXPECT_TRUE(client->hasDevice());
}

TEST_F(ZephyraDeviceHidTest, EditedCustomEqualizerIsStoredAndReadsBackIdentical)
{
    auto sim = plugAndOpen(kPsHeadset);
    startModel(construct());
    std::vector<DeviceData::ZephyraEqBandParams> bands;
    ASSERT_TRUE(model->loadEqBands(7, bands));
    EXPECT_EQ(Gains(bands), (std::vector<int>{12, -3, 0}));

    // Setting one band's gain has to store a coefficient record, and the model must read the bands
    // back with the new gain after two 0x0A0D00 requests.
    ASSERT_TRUE(model->setEqBandGain(7, 1, 5));
    ASSERT_TRUE(WaitFor([&] { return sim->settings().nvRecords.count(kCustomCoef0Key) == 1; }));
    ASSERT_TRUE(WaitFor([&] { return model->getEqBandGain(7, 1) == 5 && Count(*sim, 0x0A0D00) == 2; }));
    // The write that stored them ends.
    ASSERT_TRUE(model->awaitWorker());
    const auto stored = sim->settings();
    const Devices::ZephyraEq written = ParseRecord(stored.nvRecords.at(kCustomEq0Key));
    Devices::ZephyraEq expected = StoredEq();
    // Only band 1 changes, to 500, which is 5 shown as a whole unit.
    expected.bands[1].gain = 500;
    // The untouched bands keep 12.99 dB and 0 dB exactly, and every opaque byte.
    EXPECT_EQ(written, expected);
    const auto& coefficients = stored.nvRecords.at(kCustomCoef0Key);
    // 44 bytes plus 80 per band for the three bands: 284 in all. The same bytes are also applied
    // live.
    EXPECT_EQ(coefficients.size(), 44u + 80u * 3u);
    EXPECT_EQ(stored.liveCoefficients, coefficients);

    // Reopened, the device reads the same records; writing the same bands
    // again stores them byte for byte.
    proxy.resetImpl();
    model.reset();
    client->closeDevice();
    ASSERT_NE(client->openDevice(), nullptr);
    auto reopened = construct();
    ASSERT_TRUE(reopened->isValid());
    auto* main = reopened->getZephyraDevice();
    std::vector<DeviceData::ZephyraEqBandParams> readBack;
    ASSERT_TRUE(main->loadEqBands(7, readBack));
    EXPECT_EQ(Gains(readBack), (std::vector<int>{12, 5, 0}));
    ASSERT_TRUE(main->setEqBands(7, readBack));
    const auto rewritten = sim->settings();
    // Writing back the bands that were read gives records byte for byte equal to the stored ones.
    EXPECT_EQ(rewritten.nvRecords.at(kCustomEq0Key), stored.nvRecords.at(kCustomEq0Key));
    EXPECT_EQ(rewritten.nvRecords.at(kCustomCoef0Key), coefficients);
}

TEST_F(ZephyraDeviceHidTest, UnplugWhilePollingEmitsDeviceGoneOnceAndTheModelStops)
{
    auto sim = plugAndOpen(kPsHeadset);
    startModel(construct());
    // Counted where it is emitted: on the model's worker, by the failed poll.
    std::atomic<int> gone{0};
    QObject::connect(client.get(), &Platform::ZephyraHidApiClient::deviceGone, [&gone] { ++gone; });
    // What the application does with a removed device: back to the simulated one.
    auto simulated = std::make_shared<Devices::FakeZephyraDeviceImpl>();
    // A queued connection, so proxy.setDevice runs on the proxy's thread when WaitFor processes
    // events.
    QObject::connect(client.get(), &Platform::ZephyraHidApiClient::deviceGone, &proxy,
                     [&] { proxy.setDevice(simulated); }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitFor([&] { return Count(*sim, 0x090122) >= 1; }));

    // The first mic-mute poll has already happened, so the unplug falls during polling.
    HidSim::Bus::instance().unplug(sim);
    EXPECT_TRUE(WaitFor([&] { return gone == 1 && !model->isHw(); }));
    const size_t requests = sim->requests().size();
    // Every poll would be due now, were one still running.
    clock.jump(31000);
    ASSERT_TRUE(model->awaitDueWork());
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(sim->requests().size(), requests);
    EXPECT_FALSE(client->hasDevice());
}

} // namespace
