// The session over the real USB interface and controller, on the simulated
// HID bus with an accessory that has flash memory and a remote behind it.

#include "SessionTestSupport.h"
#include "PollUntil.h"
#include "UsbController.h"
#include "platform/WorkQueue.h"

#include <numeric>
#include <thread>

using namespace SessionTest;
using HidSim::Fault;
using HidSim::Op;
using VoskLink::adminEvent;
using VoskLink::FrmWrkStatusEvent;

namespace {

// The engine's part in enumeration: probe on the pending event, register
// the accepted accessory as id 1 and complete its enumeration.
class EnumeratingEngine : public RecordingEngine {
public:
    explicit EnumeratingEngine(std::shared_ptr<VoskLink::UsbController> c) : controller(std::move(c)) {}

    // The event is recorded first, then acted on. PendingEnumeration makes the controller take the
    // next device on this thread. AccessoryReady with a device registers it as accessory 1 and
    // ends its enumeration. Without this chain, SetUp's checks for accessory 1 and a Ready session
    // fail.
    void adminEvent(VoskLink::adminEvent event, std::shared_ptr<VoskLink::HidAccessory> acc) override
    {
        RecordingEngine::adminEvent(event, acc);
        if (event == VoskLink::adminEvent::PendingEnumeration) {
            controller->processNextDevice();
        } else if (event == VoskLink::adminEvent::AccessoryReady && acc && acc->device) {
            // Only hidAccessory is filled in. Id 1 is the accessory SetUp marks active and the one
            // the tests address as destination 1.
            auto entry = std::make_shared<VoskLink::InternalAccessory>();
            entry->hidAccessory = acc;
            VoskLink::addAccessory(1, entry);
            controller->enumerationComplete(acc->device);
        }
    }

    std::shared_ptr<VoskLink::UsbController> controller;
};

// Runs the real UsbController on the simulated bus with a manual queue and a manual clock.
// Transfers move only when pump() drains the queue, and timers fire only when a test advances the
// clock.
class SessionBus : public VoskTest::VoskFixture {
protected:
    // The flash spans 0x100000 up to 0x180000, which is 512 KB, and every section written in these
    // tests lies inside it.
    static constexpr uint32_t kFlashBase = 0x100000;
    static constexpr uint32_t kFlashSize = 0x80000;

    void SetUp() override
    {
        VoskTest::VoskFixture::SetUp();
        // The bus is reset before anything is plugged, so no device from an earlier test is
        // visible to the rescan.
        HidSim::Bus::instance().reset();
        center = std::make_shared<VoskLink::Sys::RecordingNotificationCenter>();
        // The notification center, timer service and global queue are set before the engine and
        // controllers below are created.
        VoskLink::Sys::NotificationCenter::setDefaultCenter(center);
        clock = std::make_shared<VoskLink::Sys::ManualTimerService>();
        VoskLink::Sys::setTimerService(clock);
        queue = std::make_shared<VoskLink::Sys::ManualQueue>();
        VoskLink::Sys::setGlobalQueue(queue);
        engine = std::make_unique<VoskLink::AccessoryEngine>(settings);
        VoskLink::setEngine(engine.get());
        VoskLink::defineVosk2Commands(*engine, *settings);

        controller = std::make_shared<VoskLink::UsbController>();
        // The delegate keeps a shared pointer to the controller so its admin callbacks can drive
        // enumeration.
        recorder = std::make_shared<EnumeratingEngine>(controller);
        session = std::make_shared<VoskLink::SessionController>();
        session->setUsbController(controller);
        session->initSessionController(settings);
        session->setDelegate(recorder);
        // Enumeration runs on the test's thread, not the watcher's.
        controller->stop();

        // The plug and the rescan run the whole enumeration through EnumeratingEngine on this
        // thread. The two asserts stop the test early if that chain did not leave accessory 1
        // registered and the session Ready.
        sim = HidSim::VoskFlashAccessorySim::plug(kFlashBase, kFlashSize);
        settings->activeAccessory = 1;
        controller->rescan();
        ASSERT_NE(VoskLink::findAccessory(1), nullptr);
        ASSERT_EQ(session->operatingState(), VoskLink::OperatingState::Ready);
    }

    void TearDown() override
    {
        // Work still on the manual queue runs before anything is released. The session goes before
        // the controller, and the global services and engine are cleared in roughly the reverse of
        // SetUp.
        queue->runAll();
        controller->stop();
        session.reset();
        recorder.reset();
        controller.reset();
        HidSim::Bus::instance().reset();
        VoskLink::Sys::setGlobalQueue(nullptr);
        VoskLink::Sys::setTimerService(nullptr);
        VoskLink::Sys::NotificationCenter::setDefaultCenter(nullptr);
        VoskLink::setEngine(nullptr);
        engine.reset();
        VoskTest::VoskFixture::TearDown();
    }

    // Runs transfers and replies until nothing is left to do.
    void pump() { queue->runAll(); }

    // Requests that reached the accessory, past the probe.
    size_t requestCount() const { return sim->requests().size(); }

    // The erase and write completions land in erased and written. pump is what runs the transfer,
    // since nothing on the manual queue moves by itself.
    void write(const Bytes& image, uint32_t address)
    {
        startWrite(*session, image, address, erased.completion(), written.completion());
        pump();
    }

    Bytes flashAt(uint32_t address, size_t n) const { return SessionTest::flashAt(*sim->model(), address, n); }

    // This is the same layout as SessionFixture::directPacket with the action fixed at 4. The
    // leading four bytes are zero and the opcode sits at byte 8.
    static Bytes directPacket(uint8_t opcode)
    {
        Bytes p(16, 0);
        p[4] = 0x08;
        p[5] = 0x40;
        p[6] = 4;
        p[8] = opcode;
        return p;
    }

    std::shared_ptr<VoskLink::Sys::RecordingNotificationCenter> center;
    std::shared_ptr<VoskLink::Sys::ManualTimerService> clock;
    std::shared_ptr<VoskLink::Sys::ManualQueue> queue;
    std::unique_ptr<VoskLink::AccessoryEngine> engine;
    std::shared_ptr<VoskLink::UsbController> controller;
    std::shared_ptr<EnumeratingEngine> recorder;
    std::shared_ptr<VoskLink::SessionController> session;
    std::shared_ptr<HidSim::VoskFlashAccessorySim> sim;
    // Each call of a completion adds one entry, so a size of 1 means the operation ended exactly
    // once.
    Outcomes erased, written;
};

TEST_F(SessionBus, SectionIsErasedWrittenInChunksAndEveryBlockVerified)
{
    const uint32_t A = kFlashBase;
    // 204700 bytes pad to 204800, which is exactly 50 blocks of 4096 and 800 chunks of 256.
    const Bytes image = randomImage(204800 - 100, 7); // padded to 204,800 bytes
    write(image, A);
    const auto model = sim->model();

    EXPECT_TRUE(model->violations().empty()) << ::testing::PrintToString(model->violations());
    // A is on a 64 KB boundary. The first 0x30000 bytes take three 64 KB-step arguments with
    // 0x8000 set, and the remaining 8192 bytes take two 4 KB-step arguments without it. Each
    // argument is the address shifted right by 12.
    EXPECT_EQ(model->eraseArguments(),
              (std::vector<uint32_t>{(A >> 12) | 0x8000, ((A + 0x10000) >> 12) | 0x8000,
                                     ((A + 0x20000) >> 12) | 0x8000, (A + 0x30000) >> 12,
                                     (A + 0x30000 + 4096) >> 12}));
    EXPECT_EQ(recorder->values(FrmWrkStatusEvent::EraseProgress), (std::vector<uint64_t>{32, 64, 96, 98}));

    // Chunks go out strictly in order, one per request, with chunk i at A + 256 * i.
    const auto addresses = model->writeAddresses();
    ASSERT_EQ(addresses.size(), 800u);
    for (size_t i = 0; i < addresses.size(); ++i)
        ASSERT_EQ(addresses[i], A + 256 * i);
    for (uint32_t len : model->writeLengths())
        ASSERT_EQ(len, 256u);
    // The comparison uses the padded image, so the 100 tail bytes must read back as 0xFF.
    Bytes padded = image;
    padded.resize(204800, 0xFF);
    EXPECT_EQ(flashAt(A, padded.size()), padded);

    // Every 4 KB block is checked, the last one included: 50 checks.
    const auto verifies = model->verifies();
    ASSERT_EQ(verifies.size(), 50u);
    for (size_t k = 0; k < verifies.size(); ++k) {
        EXPECT_EQ(verifies[k].first, A + 4096 * k);
        EXPECT_TRUE(verifies[k].second);
    }

    // Write progress is expected as 1 through 99 and then 100, one hundred values in all.
    std::vector<uint64_t> progress(99);
    std::iota(progress.begin(), progress.end(), 1);
    progress.push_back(100);
    EXPECT_EQ(recorder->values(FrmWrkStatusEvent::Progress), progress);

    const auto messages = recorder->messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Done Flash Erase"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Done Flash Write"), messages.end());
    ASSERT_EQ(erased.size(), 1u);
    EXPECT_EQ(erased.list()[0].status, Status::Success);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.list()[0].status, Status::Success);
    // A task count of 0 shows the queue emptied once both completions had run.
    EXPECT_EQ(session->taskCount(), 0u);
}

TEST_F(SessionBus, CorruptedChunkIsCaughtAndTheTransferFails)
{
    const uint32_t A = kFlashBase;
    // The corrupted write lands 512 bytes into block 3, which is the third 256-byte chunk of that
    // block.
    sim->model()->corruptWriteAt(A + 3 * 4096 + 512);
    // 65536 bytes is 16 blocks, so a stop at block 3 leaves blocks 4 to 15 unwritten.
    write(randomImage(65536, 11), A);

    const auto verifies = sim->model()->verifies();
    ASSERT_EQ(verifies.size(), 5u); // blocks 0..2 pass, block 3 fails twice (resent once)
    EXPECT_TRUE(verifies[2].second);
    EXPECT_EQ(verifies[3], std::make_pair(A + 3 * 4096, false));
    EXPECT_EQ(verifies[4], std::make_pair(A + 3 * 4096, false));
    // Nothing is written after the bad block.
    EXPECT_EQ(sim->model()->writeAddresses().size(), 64u);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.list()[0].status, Status::Failed);
    // The verify failure appears as ImageVerifyError on the public channel, and it is the only
    // public event.
    EXPECT_EQ(recorder->publicEvents(), std::vector<VoskLink::StatusEvent>{VoskLink::StatusEvent::ImageVerifyError});
    const auto messages = recorder->messages();
    EXPECT_EQ(std::find(messages.begin(), messages.end(), "Done Flash Write"), messages.end());
    EXPECT_EQ(session->taskCount(), 0u);
}

TEST_F(SessionBus, MissingReplyExpiresAt5_15_25ThenResettingThenTimeOut)
{
    using ms = std::chrono::milliseconds;
    Outcomes a, b, c;
    // The first two requests never reach the accessory.
    sim->injectFault({Op::SendFeatureReport, Fault::Kind::Error, 0, 0});
    sim->injectFault({Op::SendFeatureReport, Fault::Kind::Error, 0, 0});
    const size_t before = requestCount();
    const auto firstInterface = session->usbInterface();
    ASSERT_TRUE(firstInterface);
    // The last argument is the destination, accessory 1, for all three sends.
    session->send(directPacket(0x01), 0, false, false, a.completion(), true, false, 1);
    session->send(directPacket(0x02), 0, false, false, b.completion(), true, false, 1);
    session->send(directPacket(0x03), 0, false, false, c.completion(), true, false, 1);
    pump();
    // An unchanged request count shows the fault stopped A before it reached the accessory.
    EXPECT_EQ(requestCount(), before);

    // Expiry times, measured on the hand-driven clock.
    std::vector<long> expiries;
    int lastRetries = 0;
    // The clock moves one millisecond at a time, and each tick at which the retry count changes is
    // recorded. The loop ends once four admin events exist or after 30 s of simulated time.
    for (long t = 1; t <= 30000 && recorder->adminEvents().size() < 4; ++t) {
        clock->advance(ms(1));
        if (session->timerRetries() != lastRetries) {
            lastRetries = session->timerRetries();
            expiries.push_back(t);
        }
    }
    // The expected ticks mean a first wait of 5 s, then two waits of 10 s each.
    EXPECT_EQ(expiries, (std::vector<long>{5000, 15000, 25000}));
    auto events = recorder->adminEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), adminEvent::Resetting), 1);
    EXPECT_NE(session->usbInterface(), firstInterface); // the reset replaced it
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a.list()[0].status, Status::TimeOut);

    // The lost reply does not hold the link: the next command goes out
    // over the new interface (and is lost as well).
    pump();
    // A full 25 s covers the same expiry schedule for B, which ends in the one TimeOut admin event
    // counted below.
    clock->advance(ms(25000));
    events = recorder->adminEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), adminEvent::TimeOut), 1);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b.list()[0].status, Status::TimeOut);

    // The third one reaches the accessory and is answered.
    pump();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c.list()[0].status, Status::Success);
    // Exactly one request reached the accessory in the whole test, and it is C's.
    EXPECT_EQ(requestCount(), before + 1);
    // No reply is outstanding, so no command timer stays armed.
    EXPECT_FALSE(session->commandTimerArmed());
}

TEST_F(SessionBus, TunnelledCommandReachesTheRemoteAndCompletesAfterItsPolls)
{
    // Accessory 5 is registered as one hop away behind module 0x44. The tunnel header bytes are
    // used as they stand.
    auto remote = std::make_shared<VoskLink::InternalAccessory>();
    remote->tunnelHeader = VoskTest::hex("08 44 91 00 00 10 07 00 00 00 00 00");
    remote->numHops = 1;
    remote->moduleIdChain = {0x44};
    VoskLink::addAccessory(5, remote);
    // The model answers two polls with pending before the third brings the remote's reply, hence
    // polls() == 3.
    sim->model()->setRemotePendingPolls(2);

    Outcomes out;
    session->send(directPacket(0x12), 0, false, false, out.completion(), true, false, 5);
    pump();

    const auto delivered = sim->model()->remoteCommands();
    ASSERT_EQ(delivered.size(), 1u);
    const Bytes plain = directPacket(0x12);
    // The remote receives the packet without its first four bytes.
    EXPECT_EQ(delivered[0], Bytes(plain.begin() + 4, plain.end()));
    EXPECT_EQ(sim->model()->polls(), 3);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.list()[0].status, Status::Success);
    const Bytes reply = out.list()[0].reply; // the remote's own packet
    ASSERT_GE(reply.size(), 16u);
    // Byte 8 echoes the opcode, and the LE32 at byte 12 is the word the model places in its remote
    // reply.
    EXPECT_EQ(reply[8], 0x12);
    EXPECT_EQ(VoskLink::getLE32(reply, 12), 0x00C0FFEEu);
    EXPECT_EQ(session->taskCount(), 0u);
}

TEST_F(SessionBus, CommandsFromAnotherThreadSlipBetweenTheStepsOfATransfer)
{
    // Real worker threads carry the transfers and replies here.
    auto pool = std::make_shared<VoskLink::Sys::WorkerPool>(3);
    // With a three-thread pool as the global queue, pump() no longer drives anything, so progress
    // is awaited with pollUntil.
    VoskLink::Sys::setGlobalQueue(pool);
    const uint32_t A = kFlashBase + 0x40000;
    const Bytes image = randomImage(32768, 5);
    // The write is queued first. The 20 commands sent right after it interleave with its steps on
    // the workers, and the test demands that all of them still succeed and that the flash contents
    // come out exact.
    startWrite(*session, image, A, erased.completion(), written.completion());

    Outcomes commands;
    for (int i = 0; i < 20; ++i)
        session->send(directPacket(static_cast<uint8_t>(0x30 + i)), 0, false, false, commands.completion(), true,
                      false, 1);
    // Waits up to 15 s of real time for the write completion and for all 20 command completions.
    QuarnelTest::pollUntil([&] { return written.size() != 0 && commands.size() >= 20; },
                           std::chrono::milliseconds(15000));

    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.list()[0].status, Status::Success);
    ASSERT_EQ(commands.size(), 20u);
    for (const auto& o : commands.list())
        EXPECT_EQ(o.status, Status::Success);
    EXPECT_EQ(flashAt(A, image.size()), image);
    EXPECT_TRUE(sim->model()->violations().empty());
    // The manual queue is restored before the pool is released, so the global queue never points
    // at a freed pool.
    VoskLink::Sys::setGlobalQueue(queue);
    pool.reset();
}

} // namespace
