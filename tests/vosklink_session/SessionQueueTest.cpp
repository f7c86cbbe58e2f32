// Task queue, command timer and reply pairing of the session controller.

#include "SessionTestSupport.h"

using namespace SessionTest;
using VoskLink::adminEvent;
using VoskTest::hex;

namespace {

class SessionQueue : public SessionFixture {};

// Copies the packet, zeroes its first four bytes and writes the status at byte 7. The status table
// below shows byte 7 deciding each outcome.
Bytes replyTo(const Bytes& packet, uint8_t status)
{
    Bytes r = packet;
    std::fill(r.begin(), r.begin() + 4, 0);
    r[7] = status;
    return r;
}

TEST_F(SessionQueue, NonPreemptibleGoesAheadOfPreemptibleAndWaitsForTheOneInFlight)
{
    Outcomes a, b, c, d;
    queue(directPacket(0x01), false, a);       // A goes out
    queue(directPacket(0x02), true, b, false); // B waits, preemptible
    queue(directPacket(0x03), false, c);       // C goes before B
    queue(directPacket(0x04), true, d);        // D at the end
    // Only A was transmitted, and the other three wait in the queue.
    ASSERT_EQ(sentList().size(), 1u);
    // queuedPackets still holds A at the head while it is in flight. C comes next, ahead of the
    // preemptible B, and D is last.
    const auto packets = session->queuedPackets();
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0][8], 0x01);
    EXPECT_EQ(packets[1][8], 0x03);
    EXPECT_EQ(packets[2][8], 0x02);
    EXPECT_EQ(packets[3][8], 0x04);

    pump();
    ASSERT_EQ(sentList().size(), 4u);
    // Sent bodies lack the packet's first four bytes, so the opcode from packet byte 8 sits at
    // body byte 4.
    EXPECT_EQ(sentList()[1].body[4], 0x03);
    EXPECT_EQ(sentList()[2].body[4], 0x02);
    EXPECT_EQ(sentList()[3].body[4], 0x04);
    for (auto* o : {&a, &b, &c, &d}) {
        ASSERT_EQ(o->size(), 1u);
        EXPECT_EQ(o->list()[0].status, Status::Success);
    }
    // Once the queue is empty, the last admin event is TaskBufferReady.
    EXPECT_EQ(recorder->adminEvents().back(), adminEvent::TaskBufferReady);
}

TEST_F(SessionQueue, ReplyOfAnOvertakenTaskStillReachesIt)
{
    Outcomes t, c;
    queue(directPacket(0x11), true, t); // T in flight, preemptible
    queue(directPacket(0x12), false, c); // C inserted ahead of T
    ASSERT_EQ(sentList().size(), 1u);
    // C is placed at the head even though T is in flight, yet it goes out only after T's reply.
    EXPECT_EQ(session->queuedPackets()[0][8], 0x12);

    pump(1); // T's reply
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t.list()[0].status, Status::Success);
    ASSERT_EQ(sentList().size(), 2u); // only now C goes out
    EXPECT_EQ(sentList()[1].body[4], 0x12);
}

TEST_F(SessionQueue, NoReplyOpcodesEmptyTheQueueAndArmNoTimer)
{
    // Each opcode goes at packet byte 11, which is body byte 7, with action 0x82 at byte 6.
    for (uint8_t op : {0x25, 0x7F}) {
        SCOPED_TRACE(op);
        Outcomes first, other;
        session->pause(true); // nothing queued: only a log line
        // other is queued without executing, so the test can see the no-reply command clear it as
        // well.
        queue(directPacket(0x30), true, other, false);
        Bytes p(16, 0);
        p[4] = 0x08;
        p[5] = 0x40;
        p[6] = 0x82;
        p[11] = op;
        // This one executes. It is transmitted with reply set to false, and keep-alive is set only
        // for 0x25.
        queue(p, false, first);
        const auto last = sentList().back();
        EXPECT_EQ(last.body[7], op);
        EXPECT_FALSE(last.reply);
        EXPECT_EQ(last.keepAlive, op == 0x25);
        // The whole queue, other included, is gone and no timer is armed.
        EXPECT_EQ(session->taskCount(), 0u);
        EXPECT_FALSE(session->commandTimerArmed());
        std::lock_guard<std::mutex> g(mutex);
        // Any replies the model produced are dropped so they cannot carry into the next opcode's
        // round.
        pending.clear();
    }
    EXPECT_TRUE(log->contains("=== nothing to pause ==="));
}

TEST_F(SessionQueue, RefusedTransmissionEndsTheTaskWithCommFailure)
{
    // While refuse is set, every transmit call returns false.
    refuse = true;
    Outcomes a, b;
    // a is queued without executing. b's transmission fails, and both tasks end with CommFailure.
    queue(directPacket(0x01), false, a, false);
    queue(directPacket(0x02), false, b);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a.list()[0].status, Status::CommFailure);
    EXPECT_EQ(b.list()[0].status, Status::CommFailure);
    EXPECT_EQ(session->taskCount(), 0u);
    EXPECT_FALSE(session->commandTimerArmed());
    EXPECT_EQ(recorder->adminEvents().back(), adminEvent::TaskBufferReady);
}

TEST_F(SessionQueue, ReplyStatusDecidesTheOutcome)
{
    struct Case {
        std::vector<uint8_t> statuses; // replies, in order
        Status expected;
        size_t transmissions;
    };
    // Status 1 is resent once and fails on a second 1. Statuses 8 and 9 fail without any resend.
    const Case cases[] = {
        {{0}, Status::Success, 1},
        {{1, 0}, Status::Success, 2}, // resent once
        {{1, 1}, Status::Failed, 2},
        {{2}, Status::Pending, 1},
        {{3}, Status::NotFound, 1},
        {{4}, Status::NotSupported, 1},
        {{5}, Status::ExceedingLimits, 1},
        {{6}, Status::NotReady, 1},
        {{7}, Status::CommFailure, 1},
        {{8}, Status::Failed, 1}, // "retry" is not resent
        {{9}, Status::Failed, 1}, // unknown status
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.statuses));
        {
            std::lock_guard<std::mutex> g(mutex);
            sent.clear();
        }
        // The model stays silent, so the loop builds each reply itself from the last sent body
        // with four zero bytes put back in front.
        accessory->dropReplies(true);
        Outcomes out;
        queue(directPacket(0x21), false, out, true, 0);
        for (uint8_t s : k.statuses) {
            const auto last = sentList().back();
            session->accessoryDataReceived(replyTo(VoskTest::cat(VoskTest::zeros(4), last.body), s));
        }
        ASSERT_EQ(sentList().size(), k.transmissions);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out.list()[0].status, k.expected);
        EXPECT_EQ(session->taskCount(), 0u);
    }
}

TEST_F(SessionQueue, ResendCarriesANewSequenceNumber)
{
    // The sequence number is the LE32 in the queued packet's first four bytes.
    settings->sequenceNumber = 40;
    accessory->dropReplies(true);
    Outcomes out;
    ASSERT_EQ(session->send("ExecMode", VoskLink::Action::Get, {}, 0, out.completion(), 0), Status::Success);
    const auto queued = session->queuedPackets();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(VoskLink::getLE32(queued[0], 0), 40u);
    // A status 1 reply causes a resend that takes the next number, 41.
    session->accessoryDataReceived(replyTo(queued[0], 1));
    EXPECT_EQ(VoskLink::getLE32(session->queuedPackets().at(0), 0), 41u);
    EXPECT_EQ(sentList().size(), 2u);
}

TEST_F(SessionQueue, UnrelatedPacketsLeaveTheCommandInFlightAndItsTimer)
{
    Bytes pushed;
    session->setPushHandler([&](const Bytes& p, Status s) {
        EXPECT_EQ(s, Status::Notification);
        pushed = p;
    });
    accessory->dropReplies(true);
    Outcomes out;
    queue(directPacket(0x21), false, out, true, 7);
    const Bytes request = VoskTest::cat(VoskTest::zeros(4), sentList().back().body);

    // Changing byte 6 of an otherwise matching reply keeps it from pairing with the command.
    Bytes wrongAction = replyTo(request, 0);
    wrongAction[6] = 0x03;
    session->accessoryDataReceived(wrongAction);
    Bytes push = replyTo(request, 0);
    // With byte 8 set to 0xC5, the packet goes to the push handler with status Notification rather
    // than to the command.
    push[8] = 0xC5;
    session->accessoryDataReceived(push);
    EXPECT_EQ(pushed.size(), push.size());
    EXPECT_EQ(out.size(), 0u);
    // Neither packet completed the command or disarmed its timer.
    EXPECT_TRUE(session->commandTimerArmed());

    session->accessoryDataReceived(replyTo(request, 0));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.list()[0].reply[1], 7); // destination id in byte 1
    EXPECT_FALSE(session->commandTimerArmed());

    // With nothing queued a push still reaches the handler.
    pushed.clear();
    session->accessoryDataReceived(push);
    EXPECT_FALSE(pushed.empty());
}

TEST_F(SessionQueue, PausedHeadWaitsUntilUpdatedAndResumed)
{
    accessory->dropReplies(true);
    Outcomes out;
    Bytes p(32, 0);
    p[4] = 0x08;
    p[5] = 0x40;
    p[6] = 0x82;
    p[11] = 0x24;
    // With the third argument true, the task stays unsent at the head, and currentTask names it
    // AppAuthResponse.
    session->send(p, 0, true, false, out.completion(), true, false, 0);
    EXPECT_TRUE(sentList().empty());
    EXPECT_EQ(session->currentTask(), VoskLink::Commands::AppAuthResponse);
    session->remove(VoskLink::Commands::Reset);
    EXPECT_EQ(session->taskCount(), 1u); // another head command: nothing removed

    const Bytes answer = hex("00112233445566778899aabbccddeeff");
    // The 16-byte answer replaces the packet from byte 16 on, which is body byte 12.
    // executeTaskBuffer then sends the packet.
    session->updateTask(answer, true);
    session->executeTaskBuffer();
    const auto list = sentList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(Bytes(list[0].body.begin() + 12, list[0].body.end()), answer);
}

TEST_F(SessionQueue, DisconnectionEmptiesTheQueueOnlyForTheActiveAccessory)
{
    // The device pointer is made from a heap int, and its deleter deletes it as an int to match
    // that allocation.
    auto device = std::shared_ptr<VoskLink::HidDevice>(reinterpret_cast<VoskLink::HidDevice*>(new int(1)),
                                                       [](VoskLink::HidDevice* d) { delete reinterpret_cast<int*>(d); });
    auto hid = std::make_shared<VoskLink::HidAccessory>();
    hid->device = device;
    auto entry = std::make_shared<VoskLink::InternalAccessory>();
    entry->hidAccessory = hid;
    VoskLink::addAccessory(3, entry);
    settings->activeAccessory = 1;
    accessory->dropReplies(true);
    Outcomes out;
    queue(directPacket(0x21), false, out);

    // hid belongs to accessory 3 while accessory 1 is active, so the disconnect is reported but
    // the queue is kept.
    session->usbEvent(adminEvent::AccessoryDisconnected, hid, VoskLink::Dest::App);
    EXPECT_EQ(session->taskCount(), 1u);
    EXPECT_EQ(recorder->adminEvents().back(), adminEvent::AccessoryDisconnected);

    settings->activeAccessory = 3;
    // With accessory 3 active and FinalizeUpdate as the running operation, the disconnect empties
    // the queue, stops the timer and reports ImageUpdateInterrupted once.
    recorder->runningOperation = VoskLink::Operations::FinalizeUpdate;
    session->usbEvent(adminEvent::AccessoryDisconnected, hid, VoskLink::Dest::App);
    EXPECT_EQ(session->taskCount(), 0u);
    EXPECT_FALSE(session->commandTimerArmed());
    EXPECT_EQ(recorder->values(VoskLink::FrmWrkStatusEvent::ImageUpdateInterrupted).size(), 1u);
}

TEST_F(SessionQueue, ConnectionMakesTheSessionReadyAndReportsConnectedThenReady)
{
    // While NotInitialized, a queued command is held and not transmitted.
    session->setOperatingState(VoskLink::OperatingState::NotInitialized);
    Outcomes out;
    queue(directPacket(0x21), false, out);
    EXPECT_TRUE(sentList().empty());
    session->usbEvent(adminEvent::AccessoryConnected, std::make_shared<VoskLink::HidAccessory>(),
                      VoskLink::Dest::App);
    EXPECT_EQ(recorder->adminEvents(),
              (std::vector<adminEvent>{adminEvent::AccessoryConnected, adminEvent::AccessoryReady}));
    session->executeTaskBuffer();
    EXPECT_EQ(sentList().size(), 1u);
    // Posting StreamsDownNotification on the default center moves the session to Down.
    VoskLink::Sys::NotificationCenter::defaultCenter()->post("StreamsDownNotification");
    EXPECT_EQ(session->operatingState(), VoskLink::OperatingState::Down);
}

TEST_F(SessionQueue, OnlyABluetoothDockGetsTheBluetoothTransport)
{
    // The fixture's dock type gives no bluetooth manager. A new controller initialized after
    // switching to Ble does get one.
    EXPECT_FALSE(session->bleMgr());
    settings->dockType = VoskLink::DockType::Ble;
    auto ble = std::make_shared<VoskLink::SessionController>();
    ble->setTransmitter([](const Bytes&, uint8_t, bool, bool) { return false; });
    ble->initSessionController(settings);
    EXPECT_TRUE(ble->bleMgr());
}

} // namespace
