// The bridge driving VoskLink over the simulated HID bus: an accessory
// arrives, is selected, takes commands and firmware, and leaves; a released
// manager takes its link with it.

#include "BridgeTestSupport.h"

#include "VoskFirmwareSim.h"

#include <atomic>
#include <future>

using namespace BridgeTest;
using HidSim::VoskFirmwareSim;

namespace {

// Deterministic bytes that differ from one 256-byte block to the next: since 7 * 256 wraps to 0,
// only the `i >> 8` term shifts each block, e.g. b[0] = seed and b[256] = seed + 1.
Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return b;
}

// A send counts as accepted when the answer is Success or Queued; tests that need the outcome wait
// for the response instead.
bool accepted(int64_t s)
{
    return s == rawValue(Status::Success) || s == rawValue(Status::Queued);
}

int64_t code(StatusEvent e)
{
    return rawValue(e);
}

class LinkTest : public BridgeFixture {
protected:
    // The base teardown releases the manager and resets the bus before the simulator reference is
    // dropped.
    void TearDown() override
    {
        BridgeFixture::TearDown();
        sim.reset();
    }

    // Plugs the accessory, waits until it is ready and selects it.
    std::shared_ptr<AccessoryInfo> plugAndSelect(const VoskFirmwareSim::Options& o = {})
    {
        // The manager is started before the simulator is plugged, so it sees the arrival. The
        // AccessoryReady admin event carries the record. The function returns null if that record
        // cannot be taken from the value or the selection is refused, which is why callers
        // ASSERT_NE.
        start();
        sim = VoskFirmwareSim::plug(o);
        const auto info = recorder->waitForAdmin(AdminEvent::AccessoryReady).toAccessoryInfo();
        if (!info)
            return nullptr;
        if (manager->setCurrentWithAccessoryId(info->accessoryId()) != rawValue(Status::Success))
            return nullptr;
        return info;
    }

    // The responses to `command`, once there are `n`.
    std::vector<Recorder::Response> responsesTo(const std::string& command, size_t n)
    {
        // The predicate runs again after every delegate call, so it rebuilds `out` from scratch
        // each time. After kLong it returns whatever it has, which may be fewer than n.
        std::vector<Recorder::Response> out;
        recorder->waitFor([&] {
            out.clear();
            for (const auto& r : recorder->responses)
                if (r.command == command)
                    out.push_back(r);
            return out.size() >= n;
        });
        return out;
    }

    std::shared_ptr<VoskFirmwareSim> sim;
};

// Compares the identity and layout fields that a test expects to match across calls.
void expectSameRecord(const AccessoryInfo& a, const AccessoryInfo& b)
{
    EXPECT_EQ(a.transport(), b.transport());
    EXPECT_EQ(a.usbDeviceId(), b.usbDeviceId());
    EXPECT_EQ(a.accessoryId(), b.accessoryId());
    EXPECT_EQ(a.connected(), b.connected());
    EXPECT_EQ(a.name(), b.name());
    EXPECT_EQ(a.manufacturer(), b.manufacturer());
    EXPECT_EQ(a.modelNumber(), b.modelNumber());
    EXPECT_EQ(a.firmwareRev(), b.firmwareRev());
    EXPECT_EQ(a.hardwareRev(), b.hardwareRev());
    EXPECT_EQ(a.serialNumber(), b.serialNumber());
    EXPECT_EQ(a.chipGeneration(), b.chipGeneration());
    EXPECT_EQ(a.fwTech(), b.fwTech());
    EXPECT_EQ(a.imageMap0()->firmwareAddress(), b.imageMap0()->firmwareAddress());
    EXPECT_EQ(a.imageMap1()->firmwareAddress(), b.imageMap1()->firmwareAddress());
    EXPECT_EQ(a.fwInfo()->appActive(), b.fwInfo()->appActive());
}

} // namespace

TEST_F(LinkTest, ReadyAccessoryIsDescribedByABridgeRecord)
{
    const auto info = plugAndSelect();
    ASSERT_NE(info, nullptr);
    const auto identity = sim->identity();
    EXPECT_EQ(info->transport(), Transport::Usb);
    EXPECT_TRUE(info->connected());
    EXPECT_EQ(info->name(), identity.product);
    EXPECT_EQ(info->manufacturer(), identity.manufacturer);
    EXPECT_EQ(info->serialNumber(), identity.serial);
    EXPECT_EQ(info->firmwareRev(), "2.0.5");
    EXPECT_EQ(info->fwTech(), FWTech::Single);
    EXPECT_TRUE(info->fwInfo()->appActive());
    EXPECT_EQ(info->imageMap0()->firmwareAddress(), 0x020000u);
    EXPECT_EQ(info->imageMap0()->firmwareSize(), 16u);

    // getAccessoryStatus builds a new record on each call, so changing one (the firmware address
    // set to 1) leaves the next call's record untouched.
    EXPECT_EQ(manager->getCurrentAccessoryId(), info->accessoryId());
    const auto status = manager->getAccessoryStatus();
    const auto again = manager->getAccessoryStatus();
    ASSERT_NE(status, nullptr);
    EXPECT_NE(status, again) << "a new object on every call";
    expectSameRecord(*status, *info);
    expectSameRecord(*again, *info);
    status->imageMap0()->setFirmwareAddress(1);
    EXPECT_EQ(manager->getAccessoryStatus()->imageMap0()->firmwareAddress(), 0x020000u);
    ASSERT_EQ(manager->getAccessoryList().size(), 1u);
    expectSameRecord(*manager->getAccessoryList()[0], *info);
    EXPECT_EQ(manager->getAccessories().size(), 1u);
    EXPECT_TRUE(manager->getRemoteListFor(info->accessoryId()).empty());

    // Refusals that need an accessory to tell.
    EXPECT_EQ(manager->sendCommandWithCommand("UpdateImage", 0x020000, Bytes{}, 0, rawValue(ImageType::Firmware),
                                              false, 0, 0),
              rawValue(Status::InputError));
    EXPECT_EQ(manager->abortCommand("NeverQueued"), rawValue(Status::NotFound));
    EXPECT_EQ(manager->switchImageToSet(1), rawValue(Status::NotSupported));
}

TEST_F(LinkTest, DefinedCommandIsWrittenAndReadBackTyped)
{
    ASSERT_NE(plugAndSelect(), nullptr);
    const int64_t buffered = rawValue(CommandType::Buffered);
    // Defines SideTone as module 105, command 2, with one Bool input and one unnamed Bool output.
    ASSERT_TRUE(manager->defineWithCommand(
        "SideTone", 105, 2, buffered,
        std::make_shared<ParameterFormat>(std::vector<int64_t>{rawValue(ParamType::Bool)}, std::vector<std::string>{},
                                          std::vector<int64_t>{}),
        std::make_shared<ParameterFormat>(std::vector<int64_t>{}, std::vector<std::string>{""},
                                          std::vector<int64_t>{rawValue(ParamType::Bool)})));

    EXPECT_PRED1(accepted, manager->sendCommand(rawValue(Action::Set), "SideTone", 1));
    const auto set = responsesTo("SideTone", 1);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].status, rawValue(Status::Success));
    // The Set with 1 reaches the simulator as the four bytes 1, 0, 0, 0.
    EXPECT_EQ(sim->value(0x43, 105, 2), (std::vector<uint8_t>{1, 0, 0, 0})) << "stored under the settings' module";

    EXPECT_PRED1(accepted, manager->sendCommand(rawValue(Action::Get), "SideTone"));
    // Responses keep arriving in order, so index 1 is the Get and index 0 is the earlier Set.
    const auto get = responsesTo("SideTone", 2);
    ASSERT_EQ(get.size(), 2u);
    EXPECT_EQ(get[1].status, rawValue(Status::Success));
    ASSERT_EQ(get[1].values.size(), 1u);
    EXPECT_EQ(get[1].values[0].first, "");
    EXPECT_EQ(get[1].values[0].second, Value(true));

    // Named outputs take the accessory's own module.
    ASSERT_TRUE(manager->define2WithCommand(
        "Mode", 105, 3, buffered,
        std::make_shared<ParameterFormat2>(std::vector<int64_t>{rawValue(ParamType::Byte)},
                                           std::map<std::string, int64_t>{}),
        std::make_shared<ParameterFormat2>(std::vector<int64_t>{},
                                           std::map<std::string, int64_t>{{"Mode", rawValue(ParamType::Byte)}})));
    // Both definitions must be listed, each exactly once.
    const auto names = manager->getSupportedCommandsForGroup(std::nullopt);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Mode"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "SideTone"), 1);
}

TEST_F(LinkTest, BusyMessageArrivesOnTheCallingThreadBeforeQueuedAndUnplugIsReported)
{
    const auto info = plugAndSelect();
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(manager->defineWithCommand(
        "Volume", 1, 2, rawValue(CommandType::Buffered),
        std::make_shared<ParameterFormat>(std::vector<int64_t>{rawValue(ParamType::Byte)}, std::vector<std::string>{},
                                          std::vector<int64_t>{}),
        std::make_shared<ParameterFormat>(std::vector<int64_t>{}, std::vector<std::string>{""},
                                          std::vector<int64_t>{rawValue(ParamType::Byte)})));
    // The first command's reply never becomes ready: it stays at the head.
    sim->setNotReadyPolls(-1);
    // This first command takes the head of the queue and stays there.
    EXPECT_PRED1(accepted, manager->sendCommand(rawValue(Action::Set), "Volume", 3));

    std::atomic<bool> returned{false};
    std::atomic<bool> busyBeforeReturn{false};
    // `returned` is atomic because the hook may run on another thread. The flag is set only when
    // the busy message arrives before the second sendCommand returns.
    recorder->setOnStatus([&](int64_t event, const Value& value) {
        if (event == code(StatusEvent::Message) && value.toText().rfind("CmdBuffer Busy: ", 0) == 0)
            busyBeforeReturn = !returned;
    });
    // Drops the records from the first send, so the thread check below only sees statuses caused
    // by the second one.
    recorder->clear();
    EXPECT_EQ(manager->sendCommand(rawValue(Action::Set), "Volume", 4), rawValue(Status::Queued));
    returned = true;
    EXPECT_TRUE(busyBeforeReturn);
    bool onCaller = false;
    // The busy message must have been delivered on the test's own thread, the one that called
    // sendCommand.
    for (const auto& s : recorder->copy(recorder->statuses))
        onCaller = onCaller || (s.event == code(StatusEvent::Message) && s.thread == std::this_thread::get_id());
    EXPECT_TRUE(onCaller);

    // Unplugged with commands waiting: the delegate is told.
    HidSim::Bus::instance().unplug(sim);
    // The AccessoryDisconnected value carries the id of the accessory that left.
    const Value gone = recorder->waitForAdmin(AdminEvent::AccessoryDisconnected);
    EXPECT_EQ(gone.toUInt(), info->accessoryId());
}

TEST_F(LinkTest, DualSetImageWriteReportsProgressAndItsEnd)
{
    // The challenge responder is installed before the accessory is plugged.
    manager->setChallengeResponder(&VoskFirmwareSim::testChallengeAnswer);
    VoskFirmwareSim::Options o;
    o.dual = true;
    const auto info = plugAndSelect(o);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->fwTech(), FWTech::Dual);
    EXPECT_EQ(info->imageMap1()->firmwareAddress(), 0x120000u);

    // 2 * 4096 + 100 = 8292 bytes, which spans three 4096-byte blocks.
    const Bytes image = pattern(2 * 4096 + 100, 3);
    EXPECT_PRED1(accepted, manager->sendCommandWithCommand("UpdateImage", 0x120000, image, 0x020300,
                                                           rawValue(ImageType::Firmware), false, 1, 0));
    const std::vector<int64_t> ends{code(StatusEvent::ImageUpdateFinalize), code(StatusEvent::ImageWriteError),
                                    code(StatusEvent::ImageUpdateError), code(StatusEvent::PrepImageUpdateFailed),
                                    code(StatusEvent::AbortActiveFWOverwrite), code(StatusEvent::Error)};
    // Waits for any status that ends the update, successful or not, so a failure ends the wait
    // instead of running into kLong.
    ASSERT_TRUE(recorder->waitFor([&] {
        for (const auto& s : recorder->statuses)
            if (std::count(ends.begin(), ends.end(), s.event))
                return true;
        return false;
    }));

    std::vector<int64_t> progress;
    int64_t last = -1;
    // Message statuses are skipped when finding the last event; the last other event must be
    // ImageUpdateFinalize, and the progress values must never go down.
    for (const auto& s : recorder->copy(recorder->statuses)) {
        if (s.event == code(StatusEvent::UpdateProgress))
            progress.push_back(s.value.toInt());
        if (s.event != code(StatusEvent::Message))
            last = s.event;
    }
    EXPECT_EQ(last, code(StatusEvent::ImageUpdateFinalize));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(sim->state().reconnections, 0) << "the idle set is written from the application";

    // The three blocks covering the 8292 bytes must hold the image followed by 0xFF up to 12288,
    // starting at 0x120000.
    Bytes padded = image;
    padded.resize(3 * 4096, 0xFF);
    const Bytes flash = sim->flash().flash();
    EXPECT_TRUE(std::equal(padded.begin(), padded.end(), flash.begin() + 0x120000));
    // Set 1's second map entry must carry the version passed with the update.
    EXPECT_EQ(sim->state().imageMap(1)[1].version, 0x020300u);
}

TEST_F(LinkTest, ReleasedManagerFreesItsDelegateAndItsLink)
{
    ASSERT_NE(plugAndSelect(), nullptr);
    // Weak pointers observe the delegate and the manager without keeping either alive.
    std::weak_ptr<Recorder> delegate = recorder;
    std::weak_ptr<AccessoryManager> weak = manager;
    recorder.reset();
    // The owner lets go without detaching: nothing else keeps either alive.
    manager.reset();
    // A link call in progress may hold the bridge a moment longer.
    EXPECT_TRUE(eventually([&] { return weak.expired() && delegate.expired(); }));
    // VoskLink's engine must also go away once the last manager is released.
    EXPECT_TRUE(eventually([] { return VoskLink::engine() == nullptr; })) << "the link's engine lives on";
}

TEST_F(LinkTest, ManagerReleasedInsideItsOwnCallback)
{
    std::weak_ptr<AccessoryManager> weak = manager;
    std::weak_ptr<Recorder> delegate = recorder;
    // The delegate drops the last owner from inside the link's call.
    auto owner = std::make_shared<std::shared_ptr<AccessoryManager>>(manager);
    std::promise<void> dropped;
    recorder->setOnAdmin([owner, &dropped](int64_t event, const Value&) {
        // The `!*owner` check keeps the reset and set_value to the first AccessoryReady; calling
        // set_value on the promise a second time would throw.
        if (event != rawValue(AdminEvent::AccessoryReady) || !*owner)
            return;
        owner->reset();
        dropped.set_value();
    });
    // The test drops its own references after starting and before plugging, so the hook's reset is
    // what destroys the manager.
    start();
    manager.reset();
    recorder.reset();
    sim = VoskFirmwareSim::plug({});
    // Fails the test if AccessoryReady never reaches the hook within kLong.
    ASSERT_EQ(dropped.get_future().wait_for(kLong), std::future_status::ready);
    EXPECT_TRUE(eventually([&] { return weak.expired() && delegate.expired(); }));
    EXPECT_TRUE(eventually([] { return VoskLink::engine() == nullptr; })) << "the link's engine lives on";
}
