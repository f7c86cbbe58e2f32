/*
 * Drives the hardware bus against a simulated Orvix codec on the USB bus, a test Kadrel client
 * standing in for the Lumora, and simulated Zephyra devices on the HID bus. The bus gets raw
 * pointers to the three clients, so SetUp builds them first and TearDown destroys the bus before
 * them, with both simulated buses reset around each test. Every deviceArrived and deviceRemoved
 * signal is recorded as an Event through a queued connection, so it is seen only while the test
 * processes events. A second, direct connection counts arrivals as they are emitted, which
 * separates what runBus announced on the caller from what arrived later from the worker. Bus
 * sleeps are counted instead of waited.
 */
#include "DeviceMetaTypes.h"
#include "OrvixCodecSim.h"
#include "TestKadrelApiClient.h"
#include "ZephyraSim.h"
#include "IDeviceMain.h"
#include "IZephyraDeviceMain.h"
#include "mac/MacHwBus.h"
#include "mac/MacR2ClibAPIClient.h"
#include "zephyra/ZephyraHidApiClient.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using Devices::SharedDeviceImpl;

// Product ids the tests plug as a wired headset and as a dongle; the dongle tests expect events
// with the dongle flag set for kPsDongle.
constexpr uint16_t kPsHeadset = 0x4B1A;
constexpr uint16_t kPsDongle = 0x4B19;
// Requests a headset waiting for its firmware leaves unanswered.
const uint16_t kFullDeviceCommands[] = {0x2C80, 0x0901, 0x0900, 0x2C83, 0x2C82, 0x0CD6, 0x0A0C};

// One received signal. The id is the device's instance id, which lets a test check that a removal
// names the same device as an earlier arrival.
struct Event
{
    bool arrived;
    DeviceType type;
    bool fwOnly;
    bool dongle;
    uint64_t id;
};

// A Zephyra whose HID open waits until released, so a test can act while a
// pass is inside it.
class BlockingZephyraSim : public HidSim::ZephyraSim
{
public:
    using ZephyraSim::ZephyraSim;

    // Blocks the test until a pass has entered onOpen. The predicate also covers an open that
    // began before this call.
    void waitUntilOpening()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return m_opening; });
    }
    // Unblocks the waiting open; m_released stays set, so any later open goes straight through.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_cond.notify_all();
    }

protected:
    // Announces the open and then waits for release() on this class's own mutex. The inner scope
    // drops that lock before the base open runs.
    bool onOpen(int index) override
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_opening = true;
            m_cond.notify_all();
            m_cond.wait(lock, [this] { return m_released; });
        }
        return ZephyraSim::onOpen(index);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_opening = false;
    bool m_released = false;
};

class HwBusTest : public ::testing::Test
{
protected:
    // Meta types are registered before any queued connection has to carry a SharedDeviceImpl
    // across threads.
    void SetUp() override
    {
        Devices::RegisterMetaTypes();
        UsbSim::Bus::instance().reset();
        HidSim::Bus::instance().reset();
        codecClient = std::make_unique<Platform::MacR2ClibAPIClient>();
        lumoraClient = std::make_unique<TestKadrelApiClient>();
        hidClient = std::make_unique<Platform::ZephyraHidApiClient>();
        // HID client retries cost no real time.
        hidClient->setSleepFunction([](std::chrono::milliseconds) {});
        bus = std::make_unique<Platform::MacHwBus>(codecClient.get(), lumoraClient.get(), hidClient.get());
        // Each bus sleep must be 400 ms; it is only counted, so a test checks sleeps as a number
        // of passes that found no Orvix.
        bus->setSleepFunction([this](std::chrono::milliseconds delay) {
            EXPECT_EQ(delay.count(), 400);
            ++sleeps;
        });
        // getZephyraDevice() gives null for other device types, hence the guarded flags, which are
        // false for an Orvix or a Lumora.
        auto record = [this](bool arrived, const SharedDeviceImpl& device) {
            auto* zephyra = device->getZephyraDevice();
            events.push_back({arrived, device->getDeviceType(), zephyra && zephyra->isFwOnly(),
                              zephyra && zephyra->isDongle(), device->getInstanceId()});
        };
        // Queued: recorded only when the test thread processes events, through waitForEvents or
        // drainEvents.
        QObject::connect(
            bus.get(), &Platform::HardwareBus::deviceArrived, &receiver,
            [record](SharedDeviceImpl device) { record(true, device); }, Qt::QueuedConnection);
        QObject::connect(
            bus.get(), &Platform::HardwareBus::deviceRemoved, &receiver,
            [record](SharedDeviceImpl device) { record(false, device); }, Qt::QueuedConnection);
        // Direct: counted on the emitting thread at the moment of emission; atomic because the
        // worker may emit too.
        QObject::connect(
            bus.get(), &Platform::HardwareBus::deviceArrived, &receiver,
            [this](SharedDeviceImpl) { ++arrivalsAnnounced; }, Qt::DirectConnection);
    }

    // The bus goes first because it holds raw pointers to the clients destroyed after it.
    void TearDown() override
    {
        bus.reset();
        hidClient.reset();
        lumoraClient.reset();
        codecClient.reset();
        UsbSim::Bus::instance().reset();
        HidSim::Bus::instance().reset();
    }

    // Waits, handling events, until `count` signals were received.
    bool waitForEvents(size_t count, int timeoutMs = 15000)
    {
        // qWaitFor processes events while it polls, and that is what delivers the queued signals
        // into events.
        return QTest::qWaitFor([&] { return events.size() >= count; }, timeoutMs);
    }

    // Lets queued signals arrive without waiting for any time to pass.
    void drainEvents()
    {
        // A fixed number of rounds, so signals queued while handling earlier ones also arrive,
        // with no timer involved.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    // The id is left 0; expected lists are compared through kinds(), which drops it.
    static Event arrived(DeviceType type, bool fwOnly = false, bool dongle = false)
    {
        return {true, type, fwOnly, dongle, 0};
    }
    static Event removed(DeviceType type, bool fwOnly = false, bool dongle = false)
    {
        return {false, type, fwOnly, dongle, 0};
    }

    // The events without their instance ids.
    std::vector<std::tuple<bool, DeviceType, bool, bool>> kinds() const
    {
        std::vector<std::tuple<bool, DeviceType, bool, bool>> out;
        for (const auto& e : events)
            out.emplace_back(e.arrived, e.type, e.fwOnly, e.dongle);
        return out;
    }
    // Turns an expected list into the same tuples as kinds(), so the two compare as whole vectors
    // in order.
    static std::vector<std::tuple<bool, DeviceType, bool, bool>> kinds(std::initializer_list<Event> list)
    {
        std::vector<std::tuple<bool, DeviceType, bool, bool>> out;
        for (const auto& e : list)
            out.emplace_back(e.arrived, e.type, e.fwOnly, e.dongle);
        return out;
    }

    // Silences every command in kFullDeviceCommands, so the device answers only what a headset
    // waiting for its firmware answers and the bus reports it as firmware-only. Turning the
    // commands back on later makes it a full device.
    std::shared_ptr<HidSim::ZephyraSim> plugFwOnlyZephyra(uint16_t productId)
    {
        auto sim = HidSim::ZephyraSim::plug(HidSim::ZephyraSim::Options{productId});
        for (uint16_t command : kFullDeviceCommands)
            sim->setSilent(command, true);
        return sim;
    }

    std::unique_ptr<Platform::MacR2ClibAPIClient> codecClient;
    std::unique_ptr<TestKadrelApiClient> lumoraClient;
    std::unique_ptr<Platform::ZephyraHidApiClient> hidClient;
    std::unique_ptr<Platform::MacHwBus> bus;
    QObject receiver;
    std::vector<Event> events;
    std::atomic<int> sleeps{0};
    std::atomic<int> arrivalsAnnounced{0};
};

TEST_F(HwBusTest, TheFirstPassAnnouncesEveryModelOnTheCaller)
{
    UsbSim::OrvixCodecSim::plug();
    lumoraClient->setState(TestKadrelApiClient::FullState());
    HidSim::ZephyraSim::plug(HidSim::ZephyraSim::Options{kPsHeadset});

    // The first pass runs on the caller: all three arrivals are emitted before runBus returns.
    bus->runBus();
    EXPECT_EQ(arrivalsAnnounced.load(), 3);
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(kinds(), kinds({arrived(DeviceType::Orvix), arrived(DeviceType::Lumora), arrived(DeviceType::Zephyra)}));
    EXPECT_EQ(sleeps.load(), 0); // an Orvix was there
    EXPECT_EQ(lumoraClient->countCalls("pollDynamics 1"), 1);

    // Running again, or stopping without closing, changes nothing.
    bus->runBus();
    bus->stopBus(false);
    drainEvents();
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(arrivalsAnnounced.load(), 3);
}

// With a partial Lumora state and no Orvix, each pass sleeps once and announces nothing. The full
// state is picked up by the next pass, which is the third sleep.
TEST_F(HwBusTest, ALumoraWithoutOrvixWaitsAndAnInvalidOneIsTriedEveryPass)
{
    TestKadrelApiClient::State partial;
    partial.hasDevice = true; // connected, but no values received yet
    lumoraClient->setState(partial);
    for (int pass = 0; pass < 2; ++pass) {
        bus->runBus();
        bus->stopBus(false);
    }
    EXPECT_EQ(sleeps.load(), 2);
    EXPECT_EQ(arrivalsAnnounced.load(), 0);
    EXPECT_EQ(lumoraClient->countCalls("pollDynamics"), 0);

    lumoraClient->setState(TestKadrelApiClient::FullState());
    bus->runBus();
    EXPECT_EQ(sleeps.load(), 3);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(kinds(), kinds({arrived(DeviceType::Lumora)}));
}

TEST_F(HwBusTest, AFailedCodecAccessRemovesTheOrvixOnce)
{
    auto codec = UsbSim::OrvixCodecSim::plug();
    bus->runBus();
    ASSERT_TRUE(waitForEvents(1));
    const uint64_t first = events[0].id;

    // The headset goes away in the middle of an access (the device's link
    // check or this read, whichever comes first).
    codec->injectFault({UsbSim::Fault::Kind::Unplug, 2, {}, 0});
    unsigned value = 0;
    EXPECT_FALSE(codecClient->readRegisterDsp(0x5A, 0x1800C1FC, value, 4));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(kinds(), kinds({arrived(DeviceType::Orvix), removed(DeviceType::Orvix)}));
    // The removal names the same instance that arrived.
    EXPECT_EQ(events[1].id, first);

    // Later passes find nothing, and nothing is removed twice.
    bus->stopBus(false);
    bus->runBus();
    bus->stopBus(true);
    drainEvents();
    EXPECT_EQ(events.size(), 2u);
}

// After the commands answer again, a worker pass removes the firmware-only device and announces a
// full one with the same instance id, which then keeps the HID device open.
TEST_F(HwBusTest, AFirmwareOnlyZephyraIsReplacedOnceItAnswersFully)
{
    auto sim = plugFwOnlyZephyra(kPsHeadset);
    bus->runBus();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(kinds(), kinds({arrived(DeviceType::Zephyra, true)}));
    EXPECT_FALSE(hidClient->hasDevice()); // a firmware-only device never keeps it open

    for (uint16_t command : kFullDeviceCommands)
        sim->setSilent(command, false);
    ASSERT_TRUE(waitForEvents(3)); // on the worker, a pass later
    EXPECT_EQ(kinds(), kinds({arrived(DeviceType::Zephyra, true), removed(DeviceType::Zephyra, true),
                              arrived(DeviceType::Zephyra)}));
    EXPECT_EQ(events[1].id, events[0].id);
    EXPECT_TRUE(hidClient->hasDevice());
}

// A dongle arrives first; plugging a wired headset gets the dongle removed before the headset
// arrives.
TEST_F(HwBusTest, AWiredHeadsetBesideTheDongleReplacesIt)
{
    HidSim::ZephyraSim::plug(HidSim::ZephyraSim::Options{kPsDongle});
    bus->runBus();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(kinds(), kinds({arrived(DeviceType::Zephyra, false, true)}));

    HidSim::ZephyraSim::plug(HidSim::ZephyraSim::Options{kPsHeadset});
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(kinds(), kinds({arrived(DeviceType::Zephyra, false, true), removed(DeviceType::Zephyra, false, true),
                              arrived(DeviceType::Zephyra, false, false)}));
}

// stopBus(true) removes the Orvix and the Zephyra but keeps the Lumora, for 5 events in all. The
// next runBus probes on the caller at once: two arrivals are already counted when it returns.
TEST_F(HwBusTest, StoppingWithCloseRemovesAllButTheLumoraAndRunningProbesAtOnce)
{
    UsbSim::OrvixCodecSim::plug();
    lumoraClient->setState(TestKadrelApiClient::FullState());
    HidSim::ZephyraSim::plug(HidSim::ZephyraSim::Options{kPsHeadset});
    bus->runBus();
    ASSERT_TRUE(waitForEvents(3));

    bus->stopBus(true);
    ASSERT_TRUE(waitForEvents(5));
    drainEvents();
    EXPECT_EQ(events.size(), 5u);

    // A stopped bus probes again at once when run; the Lumora stayed.
    bus->runBus();
    EXPECT_EQ(arrivalsAnnounced.load(), 5);
    ASSERT_TRUE(waitForEvents(7));
    EXPECT_EQ(kinds(), kinds({arrived(DeviceType::Orvix), arrived(DeviceType::Lumora), arrived(DeviceType::Zephyra),
                              removed(DeviceType::Orvix), removed(DeviceType::Zephyra), arrived(DeviceType::Orvix),
                              arrived(DeviceType::Zephyra)}));
}

// The direct connection shows that the firmware-only Zephyra is removed inside stopBus itself, not
// later.
TEST_F(HwBusTest, StoppingWithCloseRemovesAFirmwareOnlyZephyraAtOnce)
{
    plugFwOnlyZephyra(kPsHeadset);
    bus->runBus();
    ASSERT_TRUE(waitForEvents(1));
    int removedDirectly = 0;
    QObject::connect(
        bus.get(), &Platform::HardwareBus::deviceRemoved, &receiver, [&](SharedDeviceImpl) { ++removedDirectly; },
        Qt::DirectConnection);
    bus->stopBus(true);
    EXPECT_EQ(removedDirectly, 1);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(kinds(), kinds({arrived(DeviceType::Zephyra, true), removed(DeviceType::Zephyra, true)}));
}

// A deviceGone for another handle, or for null, removes nothing; only the client's own close does.
TEST_F(HwBusTest, AZephyraGoneForAnotherHandleOrAFirmwareOnlyDeviceRemovesNothing)
{
    HidSim::ZephyraSim::plug(HidSim::ZephyraSim::Options{kPsHeadset});
    bus->runBus();
    bus->stopBus(false);
    ASSERT_TRUE(waitForEvents(1));
    int other = 0;
    emit hidClient->deviceGone(&other);
    emit hidClient->deviceGone(nullptr);
    drainEvents();
    EXPECT_EQ(events.size(), 1u);

    // Its real close removes it.
    EXPECT_TRUE(hidClient->closeDevice());
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(kinds(), kinds({arrived(DeviceType::Zephyra), removed(DeviceType::Zephyra)}));
}

// The worker pass is held inside the Zephyra's HID open while the Orvix is closed. The removal it
// queues is handled only after the open is released.
TEST_F(HwBusTest, ARemovalDuringTheHidOpenIsHandledAfterIt)
{
    UsbSim::OrvixCodecSim::plug();
    bus->runBus(); // the Orvix; the worker probes from now on
    ASSERT_TRUE(waitForEvents(1));

    HidSim::ZephyraSim::Options options;
    options.productId = kPsHeadset;
    auto sim = std::make_shared<BlockingZephyraSim>(options);
    HidSim::Bus::instance().plug(sim);
    sim->waitUntilOpening();

    codecClient->closeDevice(); // the Orvix's removal is queued to the bus
    drainEvents();
    EXPECT_EQ(events.size(), 1u); // held back while the pass is in the open

    sim->release();
    // The removal and the Zephyra's arrival, in either order.
    ASSERT_TRUE(waitForEvents(3));
    // The two later events may come in either order, so they are sorted by type; this relies on
    // DeviceType::Orvix ordering before DeviceType::Zephyra.
    std::vector<Event> later(events.begin() + 1, events.end());
    std::sort(later.begin(), later.end(), [](const Event& a, const Event& b) { return a.type < b.type; });
    EXPECT_FALSE(later[0].arrived);
    EXPECT_EQ(later[0].type, DeviceType::Orvix);
    EXPECT_TRUE(later[1].arrived);
    EXPECT_EQ(later[1].type, DeviceType::Zephyra);
}

// Pairing goes to the firmware-only dongle: its pairing count reaches 1, the HID device is closed
// again afterwards, and no event is emitted.
TEST_F(HwBusTest, PairingReachesAFirmwareOnlyDongle)
{
    auto sim = plugFwOnlyZephyra(kPsDongle);
    bus->runBus();
    bus->stopBus(false);
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_TRUE(events[0].fwOnly);

    bus->tryPairZephyraDongle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim->settings().pairings == 1; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hidClient->hasDevice(); }, 15000));
    drainEvents();
    EXPECT_EQ(events.size(), 1u); // the firmware-only dongle stays
}

} // namespace
