// The Lumora client over the real bridge and link, against a simulated
// Lumora on the simulated HID bus; the poll thread runs on a hand-driven
// clock.

#include "mac/MacKadrelApiClient.h"
#include "mac/MacKadrelApiClientImpl.h"

#include "PollUntil.h"
#include "LumoraSim.h"
#include "VoskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using HidSim::LumoraSim;
using Platform::MacKadrelApiClient;

namespace {

// The default wait limit for anything done on the client's threads.
constexpr auto kLong = std::chrono::milliseconds(20000);

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kLong)
{
    return QuarnelTest::pollUntil(done, limit);
}

// (group, id) of the application-module reads the headset received, in order.
std::vector<std::pair<int, int>> reads(LumoraSim& sim)
{
    // Keeps only requests to module 0x43 that are buffered and whose action has 1 in its low four
    // bits, as (group, opcode) pairs.
    std::vector<std::pair<int, int>> out;
    for (const auto& r : sim.requests())
        if (r.module() == 0x43 && r.buffered() && (r.action() & 0x0F) == 1)
            out.emplace_back(r.group(), r.opcode());
    return out;
}

class ClientTest : public VoskTest::VoskFixture {
protected:
    // The simulated HID bus is a process-wide singleton, so it is reset on both sides of every
    // test to keep devices from leaking between tests.
    void SetUp() override
    {
        VoskFixture::SetUp();
        HidSim::Bus::instance().reset();
    }

    void TearDown() override
    {
        // The client goes first so that nothing still talks to the bus or the sim while they are
        // reset.
        client.reset();
        HidSim::Bus::instance().reset();
        sim.reset();
        VoskFixture::TearDown();
    }

    // A client whose headset is ready and read.
    void startWith(const std::function<void(LumoraSim::Settings&)>& edit = {}, bool responder = true)
    {
        MacKadrelApiClient::Options o;
        // The poll thread reads `now`, so time only moves when a test calls advance. Without the
        // challenge responder, installFw is refused.
        o.clock = [this] { return now.load(); };
        if (responder)
            o.challengeResponder = &HidSim::VoskFirmwareSim::testChallengeAnswer;
        client = std::make_unique<MacKadrelApiClient>(o);
        // These lambdas have no context object, so they run on whichever thread emits; that is why
        // the counters are atomic.
        QObject::connect(client.get(), &Platform::KadrelApiClient::deviceGone, [this] { ++gone; });
        QObject::connect(client.get(), &Platform::KadrelApiClient::dynamicDataUpdated, [this] { ++updates; });
        QObject::connect(client.get(), &Platform::KadrelApiClient::installingFwFinished, [this] { ++finished; });
        QObject::connect(client.get(), &Platform::KadrelApiClient::installingFwFailed, [this] { ++failed; });
        QObject::connect(client.get(), &Platform::KadrelApiClient::installingFwProgress, [this](uint p) { progress = p; });
        sim = std::make_shared<LumoraSim>(LumoraSim::lumoraLayout());
        // Edits are applied before plugging, so the very first reads already see them.
        if (edit)
            sim->change(edit);
        {
            // The sim is registered as the current device in its shared state under that state's
            // mutex, before it appears on the bus.
            std::lock_guard<std::mutex> lock(sim->state().mutex);
            sim->state().current = sim;
        }
        HidSim::Bus::instance().plug(sim);
        ASSERT_TRUE(eventually([this] { return client->hasDevice(); }));
        ASSERT_TRUE(eventually([this] { return fullyRead(); }));
    }

    // True only when all five presets hold ten gains each and every cached setting reads; this is
    // used as the sign that the headset has been fully read.
    bool fullyRead()
    {
        bool b;
        unsigned u;
        std::vector<int> gains;
        for (unsigned p = 0; p < 5; ++p)
            if (!client->loadEqPresetBands(p, gains) || gains.size() != 10)
                return false;
        return client->readSidetone(b) && client->readMicLevel(u) && client->readCurrentEqPreset(u)
            && client->readGameVoiceMix(u) && client->readWirelessBtMix(u) && client->loadAutoShutdownMinutes(u);
    }

    // Moves the poll thread's clock on.
    void advance(uint32_t ms) { now += ms; }

    // The clock starts at 1000 ms, not zero.
    std::atomic<uint32_t> now{1000};
    std::atomic<int> gone{0};
    std::atomic<int> updates{0};
    std::atomic<int> finished{0};
    std::atomic<int> failed{0};
    std::atomic<uint> progress{0};
    std::unique_ptr<MacKadrelApiClient> client;
    std::shared_ptr<LumoraSim> sim;
};

} // namespace

TEST_F(ClientTest, ReadyHeadsetIsReadInOrderIntoTheCache)
{
    startWith([](LumoraSim::Settings& s) { s.micIndex = 3; });
    const std::vector<std::pair<int, int>> expected{{105, 2}, {115, 5},  {115, 4},  {98, 130},  {245, 16},
                                                    {173, 1}, {241, 146}, {241, 148}, {241, 148}, {241, 148},
                                                    {241, 148}, {241, 148}};
    const auto seen = reads(*sim);
    // Polls may add reads after these, so only the prefix is compared.
    ASSERT_GE(seen.size(), expected.size());
    EXPECT_EQ((std::vector<std::pair<int, int>>(seen.begin(), seen.begin() + expected.size())), expected);

    const auto s = sim->settings();
    bool b = false;
    unsigned u = 0;
    EXPECT_TRUE(client->readSidetone(b));
    EXPECT_EQ(b, s.sidetone);
    EXPECT_TRUE(client->readGameVoiceMix(u));
    EXPECT_EQ(u, s.gameChat);
    EXPECT_TRUE(client->readWirelessBtMix(u));
    EXPECT_EQ(u, s.wirelessBt);
    EXPECT_TRUE(client->readCurrentEqPreset(u));
    EXPECT_EQ(u, s.preset);
    EXPECT_TRUE(client->loadAutoShutdownMinutes(u));
    EXPECT_EQ(u, s.autoShutdown);
    EXPECT_TRUE(client->readMicLevel(u));
    // The mic index runs 0..15 and is reported as a percent: index 3 gives 3*100/15 = 20.
    EXPECT_EQ(u, 3u * 100 / 15);
    std::vector<int> gains;
    EXPECT_TRUE(client->loadEqPresetBands(3, gains));
    EXPECT_EQ(gains, (std::vector<int>{3, 2, 1, 0, -1, -2, -3, -4, -5, -6}));
    // Presets are numbered 0 to 4, so 5 is refused.
    EXPECT_FALSE(client->loadEqPresetBands(5, gains));
    std::string version;
    EXPECT_TRUE(client->loadFirmwareVersion(version));
    EXPECT_EQ(version, "2.0.5");
    // Not polled yet: mute and battery are unknown.
    EXPECT_FALSE(client->readMicMute(b));
    EXPECT_FALSE(client->readBatteryLevel(u));
    EXPECT_EQ(gone, 0);
}

TEST_F(ClientTest, PollsRunOnTheClientsClock)
{
    startWith();
    unsigned u = 0;
    bool b = false;
    // Starting polls reads the battery straight away, without waiting for a period.
    EXPECT_TRUE(client->pollDynamics(true));
    ASSERT_TRUE(eventually([&] { return client->readBatteryLevel(u); })) << "the battery is read at once";
    EXPECT_EQ(u, 77u);
    EXPECT_TRUE(client->pollDynamics(true)) << "already on";

    sim->change([](LumoraSim::Settings& s) {
        s.micMute = true;
        s.gameChat = 12;
        s.battery = 55;
    });
    const int before = updates;
    // Half a second is enough for a dynamic poll, which picks up mute and the mix but not the
    // battery.
    advance(500);
    ASSERT_TRUE(eventually([&] { return updates > before; })) << "a poll ends with dynamicDataUpdated";
    EXPECT_TRUE(client->readMicMute(b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(client->readGameVoiceMix(u));
    EXPECT_EQ(u, 12u);
    EXPECT_TRUE(client->readBatteryLevel(u));
    EXPECT_EQ(u, 77u) << "the battery has its own period";
    // Only a much longer step reaches the battery's period.
    advance(60000);
    ASSERT_TRUE(eventually([&] { return client->readBatteryLevel(u) && u == 55; }));

    // Stopping is accepted even when polling is already stopped.
    EXPECT_TRUE(client->pollDynamics(false));
    EXPECT_TRUE(client->pollDynamics(false));
}

TEST_F(ClientTest, OutOfRangeAnswersAreCorrectedOnce)
{
    startWith([](LumoraSim::Settings& s) {
        // Each value is one past its limit: 101 to 100, 17 to 16, preset 5 to 0, index 16 to 15
        // (shown as 100 percent), and battery 101 to 0.
        s.gameChat = 101;
        s.wirelessBt = 17;
        s.preset = 5;
        s.micIndex = 16;
        s.battery = 101;
    });
    unsigned u = 0;
    EXPECT_TRUE(client->readGameVoiceMix(u));
    EXPECT_EQ(u, 100u);
    EXPECT_TRUE(client->readWirelessBtMix(u));
    EXPECT_EQ(u, 16u);
    EXPECT_TRUE(client->readCurrentEqPreset(u));
    EXPECT_EQ(u, 0u);
    EXPECT_TRUE(client->readMicLevel(u));
    EXPECT_EQ(u, 100u);
    ASSERT_TRUE(eventually([&] {
        const auto s = sim->settings();
        return s.gameChat == 100 && s.wirelessBt == 16 && s.preset == 0 && s.micIndex == 15;
    }));
    // Each correction is written back to the headset exactly once.
    EXPECT_EQ(sim->writes(98, 130), 1);
    EXPECT_EQ(sim->writes(245, 16), 1);
    EXPECT_EQ(sim->writes(241, 146), 1);
    EXPECT_EQ(sim->writes(115, 4), 1);

    // The battery is only corrected in the cache.
    EXPECT_TRUE(client->pollDynamics(true));
    ASSERT_TRUE(eventually([&] { return client->readBatteryLevel(u); }));
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(sim->settings().battery, 101u);
}

TEST_F(ClientTest, SettersWriteAndCacheWhatTheBridgeTakes)
{
    startWith([](LumoraSim::Settings& s) { s.micIndex = 3; });
    // Values over a limit are refused before anything is sent.
    EXPECT_FALSE(client->setGameVoiceMix(101));
    EXPECT_FALSE(client->setWirelessBtMix(17));
    EXPECT_EQ(sim->writes(98, 130), 0);
    EXPECT_EQ(sim->writes(245, 16), 0);

    unsigned u = 0;
    bool b = true;
    EXPECT_TRUE(client->setSidetone(false));
    EXPECT_TRUE(client->readSidetone(b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(client->setAutoShutdownMinutes(45));
    EXPECT_TRUE(client->setEqBand(2, 4, -7));
    EXPECT_TRUE(client->setMicLevel(50));
    EXPECT_TRUE(client->readMicLevel(u));
    // The percent is stored as an index and read back from it: 8*100/15 = 53.
    EXPECT_EQ(u, 53u) << "index 8 of 16";
    ASSERT_TRUE(eventually([&] {
        const auto s = sim->settings();
        return !s.sidetone && s.autoShutdown == 45 && s.bands[2][4] == -7 && s.micIndex == 8;
    }));
    const int indexWrites = sim->writes(115, 4);
    EXPECT_TRUE(client->setMicLevel(50)) << "the same index";
    EXPECT_EQ(sim->writes(115, 4), indexWrites) << "nothing sent for the index already held";
    // 100 percent is the top index, 15.
    EXPECT_TRUE(client->setMicLevel(100));
    ASSERT_TRUE(eventually([&] { return sim->settings().micIndex == 15; }));

    // A preset out of range is set as preset 0, both in the cache and on the headset.
    EXPECT_TRUE(client->setCurrentEqPreset(7));
    EXPECT_TRUE(client->readCurrentEqPreset(u));
    EXPECT_EQ(u, 0u);
    ASSERT_TRUE(eventually([&] { return sim->writes(241, 146) >= 2 && sim->settings().preset == 0; }));

    // Once the headset is gone the bridge refuses: nothing enters the cache.
    HidSim::Bus::instance().unplug(sim);
    ASSERT_TRUE(eventually([&] { return !client->hasDevice(); }));
    EXPECT_FALSE(client->setSidetone(true));
    EXPECT_FALSE(client->readSidetone(b));
    EXPECT_FALSE(client->setGameVoiceMix(10));
    EXPECT_FALSE(client->readGameVoiceMix(u));
}

TEST_F(ClientTest, AFailedAnswerDropsTheHeadsetOnceAndAReturnReadsAgain)
{
    startWith();
    // Nothing else in flight: the failed answer to this write is the drop.
    sim->failCommand(105, 2, 1); // "SideTone"
    // The write itself is accepted; the drop comes with the failed answer.
    EXPECT_TRUE(client->setSidetone(false));
    ASSERT_TRUE(eventually([&] { return gone == 1; }));
    EXPECT_FALSE(client->hasDevice());
    bool b;
    unsigned u;
    EXPECT_FALSE(client->readSidetone(b)) << "the cache is emptied";
    EXPECT_FALSE(client->readGameVoiceMix(u));
    std::string version;
    // The cache is cleared but the firmware version is kept.
    EXPECT_TRUE(client->loadFirmwareVersion(version));
    EXPECT_EQ(version, "2.0.5") << "the version survives a drop";
    HidSim::Bus::instance().unplug(sim);

    // The headset comes back: read anew.
    sim = std::make_shared<LumoraSim>(LumoraSim::lumoraLayout());
    HidSim::Bus::instance().plug(sim);
    ASSERT_TRUE(eventually([this] { return client->hasDevice() && fullyRead(); }));
    EXPECT_EQ(gone, 1) << "the unplug of a dropped headset reports nothing more";
}

TEST_F(ClientTest, AnAnswerIsCheckedAgainstItsCommandBeforeUse)
{
    using VoskBridge::OutputFormat;
    using VoskBridge::Value;
    struct Case {
        const char* command;
        std::vector<Value> values;
        bool drops;
    };
    const std::vector<Value> twelve(12, Value(1u));
    const std::vector<Case> cases{
        {"SideTone", {}, true},
        {"SideTone", {Value(true), Value(true)}, true},
        {"MicGainDefaultIndex", {}, false}, // the reply to the client's own write
        {"MicGainTableSize", {}, true},
        {"GrEqBandGains", std::vector<Value>(11, Value(1u)), true},
        {"GrEqBandGains", twelve, false},
        {"GrEqSetGain", {Value(1u), Value(2u)}, true},
        {"GrEqSetGain", {Value(1u), Value(2u), Value(-3)}, false},
        {"GameChatLevel", {Value("50")}, true}, // not a number
        {"FWInfo", std::vector<Value>(5, Value(1u)), false},
        {"FWInfo", {Value(1u), Value(1u), Value(1u), Value(0u), Value(1u), Value("on")}, true},
        {"NoSuchCommand", {}, false},
    };
    // The implementation takes the answers straight, as the bridge hands them over.
    Platform::MacKadrelApiClientImpl impl([this] { return now.load(); }, nullptr);
    std::atomic<int> dropped{0};
    QObject::connect(&impl, &Platform::MacKadrelApiClientImpl::deviceGone, [&dropped] { ++dropped; });
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " with " + std::to_string(c.values.size()) + " values");
        // A drop leaves `impl` with no device, so each case plugs a fresh sim and waits until the
        // headset is ready and its mic level cached.
        sim = std::make_shared<LumoraSim>(LumoraSim::lumoraLayout());
        HidSim::Bus::instance().plug(sim);
        unsigned level = 0;
        ASSERT_TRUE(eventually([&] { return impl.hasDevice() && impl.readMicLevel(level); }));
        const unsigned before = level;
        const int droppedBefore = dropped;

        VoskBridge::OutputList values;
        for (const auto& v : c.values)
            values.push_back(std::make_shared<OutputFormat>("", v));
        // The status always says success, so only the count and type of the values decide whether
        // the answer is accepted.
        impl.responseCallback(c.command, values, VoskBridge::rawValue(VoskBridge::Status::Success));
        EXPECT_EQ(dropped - droppedBefore, c.drops ? 1 : 0);
        EXPECT_EQ(impl.hasDevice(), !c.drops);
        if (!c.drops) {
            EXPECT_TRUE(impl.readMicLevel(level) && level == before) << "the cache keeps its values";
        }
        // Each case ends unplugged, so the next one starts from an empty bus.
        HidSim::Bus::instance().unplug(sim);
        ASSERT_TRUE(eventually([&] { return !impl.hasDevice(); }));
    }
}

TEST_F(ClientTest, InstallationWritesEachPartIntoTheOtherSetThenVersionsAndSwitches)
{
    startWith();
    // The pattern is seed + 3*i, wrapped to a byte, so each part's bytes differ from the others.
    auto image = [](size_t n, uint8_t seed) {
        std::vector<unsigned char> b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<unsigned char>(seed + i * 3);
        return b;
    };
    struct Part {
        LumoraFwType type;
        uint32_t address;
        std::vector<unsigned char> bytes;
    };
    // The firmware types are listed in the order the updater installs them.
    const std::vector<Part> parts{{LumoraFwType::Persist, 0x28000, image(3000, 1)},
                                  {LumoraFwType::Params, 0x21C000, image(5000, 2)},
                                  {LumoraFwType::Data, 0x300000, image(9000, 3)},
                                  {LumoraFwType::Firmware, 0x22C000, image(12000, 4)}};
    // The running set comes with the firmware information, a little after
    // the headset is ready; until then nothing is sent.
    ASSERT_TRUE(eventually([&] { return client->installFw(parts[0].type, parts[0].bytes, 0x020300); }));
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            ASSERT_TRUE(client->installFw(parts[i].type, parts[i].bytes, 0x020300)) << i;
        }
        // Stops early on any failure, so the assert below reports it instead of timing out.
        ASSERT_TRUE(eventually([&] { return finished == static_cast<int>(i + 1) || failed > 0; })) << i;
        ASSERT_EQ(failed, 0) << i;
    }
    EXPECT_EQ(progress, 100u);
    // The flash sim records any erase or write outside a section.
    EXPECT_TRUE(sim->flash().violations().empty()) << "nothing erased or written outside its section";
    const auto flash = sim->flash().flash();
    // Each part must appear byte for byte at its own address.
    for (const auto& p : parts)
        EXPECT_TRUE(std::equal(p.bytes.begin(), p.bytes.end(), flash.begin() + p.address))
            << "part " << static_cast<int>(p.type);

    EXPECT_TRUE(client->setFwBundleVersion(0x020300));
    EXPECT_TRUE(client->switchFw());
    // The switch restarts the headset, so this waits for the sim to reconnect and then for the
    // cache to fill again.
    ASSERT_TRUE(sim->waitForReconnections(1, kLong));
    ASSERT_TRUE(eventually([&] { return gone >= 1; })) << "the switch restarts the headset";
    ASSERT_TRUE(eventually([this] { return client->hasDevice() && fullyRead(); }));
    // The headset now runs from set 1, the set the parts were written into.
    EXPECT_EQ(sim->state().currentSet, 1);
}

TEST_F(ClientTest, InstallationRefusalsSendNothing)
{
    // No challenge responder is given.
    startWith({}, false);
    const std::vector<unsigned char> image(100, 1);
    EXPECT_FALSE(client->installFw(LumoraFwType::Data, image, 1)) << "no flash-access responder";
    // The None type is refused even before anything is sent.
    EXPECT_FALSE(client->installFw(LumoraFwType::None, image, 1));
    EXPECT_EQ(sim->flash().writeAddresses().size(), 0u);
    EXPECT_EQ(finished + failed, 0);
}

TEST_F(ClientTest, AFailingImageWriteIsReported)
{
    startWith();
    // 0x300000 is where the data part is written.
    sim->failWriteAt(0x300000);
    const std::vector<unsigned char> image(8192, 7);
    // Accepted once the running set is known; the failure shows up later, through
    // installingFwFailed.
    ASSERT_TRUE(eventually([&] { return client->installFw(LumoraFwType::Data, image, 1); }));
    ASSERT_TRUE(eventually([&] { return failed > 0; }));
    EXPECT_EQ(finished, 0);
}
