// The USB interface between a stand-in session and the controller, over
// the simulated HID bus: events, round trips by action kind, pushed data.

#include "UsbTestSupport.h"

using namespace VoskLink;
using namespace VoskTest;
using HidSim::Bus;
using HidSim::Op;

namespace {

// Plays the session and, for enumeration, the engine: probes on the
// pending-enumeration event, registers each accepted accessory under the
// next id and completes its enumeration.
class FakeSession : public UsbProtocol {
public:
    explicit FakeSession(std::shared_ptr<UsbController> controller) : controller_(std::move(controller)) {}

    // Records the event under the mutex before reacting, and lets the lock go before calling the
    // controller, because that call can deliver the next event back into this method and
    // std::mutex is not recursive.
    void usbEvent(adminEvent event, std::shared_ptr<HidAccessory> accessory, Dest) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.emplace_back(event, accessory);
        }
        // The probe is driven from here, so a rescan delivers PendingEnumeration and then
        // AccessoryConnected in that order, as ControllerEventsReachTheSession checks.
        if (event == adminEvent::PendingEnumeration) {
            controller_->processNextDevice();
        } else if (event == adminEvent::AccessoryConnected && registerAccessories) {
            auto entry = std::make_shared<InternalAccessory>();
            entry->hidAccessory = accessory;
            // Ids start at 1 and rise by one per registered accessory, so the first connect() of a
            // test gets id 1, the default id of roundTrip; being uint8_t, nextId wraps after 255.
            addAccessory(nextId++, entry);
            controller_->enumerationComplete(accessory->device);
        }
    }
    void receivedUsbStatus(FrmWrkStatusEvent event, const Value&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        statuses.push_back(event);
    }
    void accessoryDataReceived(const Bytes& packet) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        packets.push_back(packet);
    }
    void pushReceived(const Bytes& packet, Status status) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        pushes.emplace_back(packet, status);
    }

    // Hands over the packets gathered so far and leaves the list empty, so each roundTrip returns
    // only what its own transfer produced.
    std::vector<Bytes> takePackets()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(packets, {});
    }
    // Copies just the kinds under the lock, so callers can compare sequences without holding the
    // mutex.
    std::vector<adminEvent> eventKinds()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<adminEvent> out;
        for (const auto& e : events)
            out.push_back(e.first);
        return out;
    }

    // Guards every recording vector; push deliveries are awaited with pollUntil under this lock,
    // while events and statuses are read directly after steps the tests treat as finished.
    std::mutex mutex;
    std::vector<std::pair<adminEvent, std::shared_ptr<HidAccessory>>> events;
    std::vector<FrmWrkStatusEvent> statuses;
    std::vector<Bytes> packets;
    std::vector<std::pair<Bytes, Status>> pushes;
    bool registerAccessories = true;
    uint8_t nextId = 1;

private:
    std::shared_ptr<UsbController> controller_;
};

class UsbInterfaceTest : public UsbFixture {
protected:
    void SetUp() override
    {
        UsbFixture::SetUp();
        // A hand-run queue replaces the global one, so work queued by transmit runs only when a
        // test calls runAll.
        queue = std::make_shared<Sys::ManualQueue>();
        Sys::setGlobalQueue(queue);
        session = std::make_shared<FakeSession>(controller);
        usb = std::make_shared<UsbInterface>(controller);
        usb->setDelegate(session);
        usb->setMyState(settings);
        // With both delegates set, controller events pass through the interface to the session,
        // and the session's replies reach the controller through the pointer it was built with.
        controller->setDelegate(usb);
    }

    void TearDown() override
    {
        // Drains leftover work while the interface and session still exist, then drops the
        // interface before the global queue is cleared.
        queue->runAll();
        usb.reset();
        Sys::setGlobalQueue(nullptr);
        UsbFixture::TearDown();
    }

    // Plugs an accessory and runs enumeration to its registration as id 1.
    std::shared_ptr<VoskAccessorySim> connect()
    {
        auto sim = VoskAccessorySim::plug();
        // The rescan runs enumeration to its end within the call (pending event, probe, connected,
        // registration), since tests read the events right after it.
        controller->rescan();
        return sim;
    }

    // Transmits and runs the transfer; the packets the session received.
    std::vector<Bytes> roundTrip(const Bytes& bytes, bool reply = true, uint8_t id = 1)
    {
        // The second argument is the accessory id and the third whether a reply is expected;
        // transmit only queues the transfer, so true here says nothing about whether bytes are
        // later sent.
        EXPECT_TRUE(usb->transmit(bytes, id, reply, false));
        // Running the queue performs the queued transfer, whose reply packets reach the session
        // before takePackets collects them.
        queue->runAll();
        return session->takePackets();
    }

    std::shared_ptr<Sys::ManualQueue> queue;
    std::shared_ptr<FakeSession> session;
    std::shared_ptr<UsbInterface> usb;
};

TEST_F(UsbInterfaceTest, ControllerEventsReachTheSession)
{
    auto sim = connect();
    const auto kinds = session->eventKinds();
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], adminEvent::PendingEnumeration);
    EXPECT_EQ(kinds[1], adminEvent::AccessoryConnected);
    // The pending event carries a new, empty record.
    EXPECT_FALSE(session->events[0].second->device);
    auto accessory = session->events[1].second;
    ASSERT_TRUE(accessory && accessory->device);
    EXPECT_EQ(accessory->name, "Lumora");
    EXPECT_EQ(usb->usbAccessories().count(accessory->device), 1u);
    ASSERT_EQ(session->statuses.size(), 1u);
    EXPECT_EQ(session->statuses[0], FrmWrkStatusEvent::EndIncoming);

    // A registered device is accepted by setCurrent.
    EXPECT_TRUE(usb->setCurrent(accessory->device));
    EXPECT_FALSE(usb->currentAccessory()); // setCurrent changes nothing
    // A fresh HidDevice that is not in usbAccessories is refused.
    EXPECT_FALSE(usb->setCurrent(std::make_shared<HidDevice>()));

    // Unplugging alone reports nothing; the following rescan delivers the disconnect carrying the
    // very record the connect delivered.
    Bus::instance().unplug(sim);
    controller->rescan();
    ASSERT_EQ(session->eventKinds().back(), adminEvent::AccessoryDisconnected);
    EXPECT_EQ(session->events.back().second, accessory);
    EXPECT_TRUE(usb->usbAccessories().empty());
}

TEST_F(UsbInterfaceTest, ReadyNotificationMakesTheAccessoryCurrent)
{
    auto sim = connect();
    auto accessory = session->events[1].second;
    // Posting HIDAccessoryReady with the record under "Device" is what makes it current, which
    // setCurrent did not.
    center->post(HIDAccessoryReady, {{"Device", accessory}});
    EXPECT_EQ(session->eventKinds().back(), adminEvent::AccessoryReady);
    EXPECT_EQ(usb->currentAccessory(), accessory->device);

    Bus::instance().unplug(sim);
    controller->rescan();
    EXPECT_FALSE(usb->currentAccessory());
}

TEST_F(UsbInterfaceTest, DisconnectOfADeviceNeverAcceptedIsOnlyLogged)
{
    // Debug makes the log line appear; a protocol list the device does not match makes the probe
    // reject it, so no AccessoryConnected follows and the disconnect finds nothing to remove.
    settings->debug = true;
    settings->validProtocols = {"something.else"};
    auto sim = connect();
    Bus::instance().unplug(sim);
    controller->rescan();
    EXPECT_EQ(session->eventKinds().back(), adminEvent::PendingEnumeration);
    EXPECT_NE(consoleText().find("Disconnected accessory is not in the list! "), std::string::npos);
}

TEST_F(UsbInterfaceTest, TransmitNeedsARegisteredAccessoryWithADevice)
{
    connect();
    // Id 0 and id 9 are absent from the table, and id 5 has an empty record without an accessory;
    // each is refused and nothing is queued.
    EXPECT_FALSE(usb->transmit(hex("08 40 04 00 12 00 00 00"), 0, true, false));
    EXPECT_FALSE(usb->transmit(hex("08 40 04 00 12 00 00 00"), 9, true, false));
    addAccessory(5, std::make_shared<InternalAccessory>());
    EXPECT_FALSE(usb->transmit(hex("08 40 04 00 12 00 00 00"), 5, true, false));
    EXPECT_EQ(queue->pending(), 0u);
}

TEST_F(UsbInterfaceTest, DirectRoundTripsComeBackFramed)
{
    auto sim = connect();
    // Clears the enumeration traffic so the count of 0xF0 reports below covers only this test's
    // sends.
    sim->clearTransfers();
    // DirectSet of a 32-bit value, answered with its status.
    const Bytes set = hex("08 40 03 00 30 02 00 00 78 56 34 12");
    // The reply packet is four leading bytes followed by the 127-byte reply report; the stored
    // value is read back under bytes 1, 5 and 4 of the request.
    auto packets = roundTrip(set);
    ASSERT_EQ(packets.size(), 1u);
    Bytes expected = cat(zeros(4), hex("08 40 03 00 30 02 00 00 78 56 34 12"));
    expected.resize(4 + 127, 0); // the whole reply report
    EXPECT_EQ(packets[0], expected);
    EXPECT_EQ(sim->value(0x40, 0x02, 0x30), hex("78 56 34 12"));

    // Without a reply expected the set is sent and nothing is read.
    const int reads = sim->calls(Op::GetFeatureReport);
    EXPECT_TRUE(roundTrip(set, false).empty());
    EXPECT_EQ(sim->calls(Op::GetFeatureReport), reads);
    // One 0xF0 report for each of the two sets, with and without a reply.
    EXPECT_EQ(featureReports(*sim, 0xF0).size(), 2u);

    // DirectGet is answered even when no reply is asked for.
    packets = roundTrip(hex("08 40 04 00 30 02 00 00 00 00 00 00"), false);
    ASSERT_EQ(packets.size(), 1u);
    expected = cat(zeros(4), hex("08 40 04 00 30 02 00 00 78 56 34 12"));
    expected.resize(4 + 127, 0);
    EXPECT_EQ(packets[0], expected);

    // A failed get is followed by the request's bytes from 12 on.
    packets = roundTrip(hex("08 40 04 00 31 02 00 00 00 00 00 00 AA BB"));
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_EQ(packets[0].size(), 4u + 127 + 2);
    EXPECT_EQ(packets[0][7], 3);
    EXPECT_EQ(packets[0][4 + 127], 0xAA);
    EXPECT_EQ(packets[0][4 + 128], 0xBB);
}

TEST_F(UsbInterfaceTest, BufferedRoundTripsUsePayloadThenHeader)
{
    auto sim = connect();
    sim->clearTransfers();
    // Payload bytes run 1 to 200 so any shift or truncation is visible.
    Bytes data(200);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    // Buffered Set: header (packet bytes 4 to 15), payload from byte 16.
    Bytes set = cat(hex("08 40 82 00 00 00 03 30 C8 00 00 00"), data);
    auto packets = roundTrip(set);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0][7], 0);
    const auto sent = sim->transfers();
    ASSERT_GE(sent.size(), 2u);
    // The payload report goes first: id F1, the 200 bytes, then 56 zeros to fill 256; the header
    // report follows as F0, a zero byte and the header.
    EXPECT_EQ(sent[0].bytes, cat(cat(hex("F1"), data), zeros(56)));
    EXPECT_EQ(sent[1].bytes, hex("F0 00 08 40 82 40 00 00 03 30 C8 00 00 00"));
    EXPECT_EQ(sim->value(0x40, 0x03, 0x30), data);

    // Buffered Get: the reply spans the first report and its continuation.
    packets = roundTrip(hex("08 40 81 00 00 00 03 30 C8 00 00 00"));
    ASSERT_EQ(packets.size(), 1u);
    // Data starts at packet byte 16 and 200 bytes exceed one 127-byte report, so the reply must
    // join a continuation report.
    ASSERT_GE(packets[0].size(), 16u + data.size());
    EXPECT_EQ(packets[0][12], 200);
    EXPECT_EQ(Bytes(packets[0].begin() + 16, packets[0].begin() + 16 + 200), data);

    // A request of just a header sends an all-zero payload report.
    sim->clearTransfers();
    roundTrip(hex("08 40 81 00 00 00 03 31 00 00 00 00"), false);
    auto f1 = featureReports(*sim, 0xF1);
    ASSERT_EQ(f1.size(), 1u);
    EXPECT_EQ(f1[0], cat(hex("F1"), zeros(256)));
}

TEST_F(UsbInterfaceTest, MalformedRequestsSendNothing)
{
    auto sim = connect();
    sim->clearTransfers();
    // Each case still passes transmit (roundTrip expects true); the rejection happens when the
    // queued transfer runs: 8 bytes lack the 12-byte header, action 05 is unknown, 2 bytes are too
    // short, and 257 payload bytes exceed the 256 of the F1 report.
    EXPECT_TRUE(roundTrip(hex("08 40 82 00 00 00 03 30")).empty());           // buffered, no whole header
    EXPECT_TRUE(roundTrip(hex("08 40 05 00 30 02 00 00 00 00 00 00")).empty()); // unknown action
    EXPECT_TRUE(roundTrip(hex("08 40")).empty());
    EXPECT_TRUE(roundTrip(cat(hex("08 40 82 00 00 00 03 30 00 00 00 00"), zeros(257))).empty()); // payload too long
    EXPECT_TRUE(sim->transfers().empty());
}

TEST_F(UsbInterfaceTest, ReplyThatNeverBecomesReadyReachesTheSessionWithStatus7)
{
    auto sim = connect();
    // -1 keeps the device not ready on every poll; each poll advances the clock by 10 ms, so over
    // 1000 ms means more than 100 polls before the status 7 reply is built.
    sim->setNotReadyPolls(-1);
    const auto start = clock->now();
    auto packets = roundTrip(hex("08 40 04 00 12 00 00 00 00 00 00 00"));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0][7], 7);
    EXPECT_EQ(packets[0][8], 0x12); // the device's header, so the session can match it
    EXPECT_GT(clock->now() - start, 1000ms);
}

TEST_F(UsbInterfaceTest, FailedTransfersDeliverNothing)
{
    auto sim = connect();
    // An error on sending the request yields no packet.
    sim->injectFault({Op::SendFeatureReport, HidSim::Fault::Kind::Error, 0, 0});
    EXPECT_TRUE(roundTrip(hex("08 40 04 00 12 00 00 00 00 00 00 00")).empty());
    // A scripted three-byte 0xF0 report in place of a reply also yields no packet.
    sim->scriptFeatureReport(0xF0, hex("F0 01 08"));
    EXPECT_TRUE(roundTrip(hex("08 40 04 00 12 00 00 00 00 00 00 00")).empty());
}

TEST_F(UsbInterfaceTest, InterfaceGoneBeforeItsTransferRunsSendsNothing)
{
    auto sim = connect();
    sim->clearTransfers();
    // The transfer is queued while the interface exists; once the test's last reference is
    // dropped, running it sends nothing to the device.
    EXPECT_TRUE(usb->transmit(hex("08 40 04 00 12 00 00 00"), 1, true, false));
    usb.reset();
    queue->runAll();
    EXPECT_TRUE(sim->transfers().empty());
}

TEST_F(UsbInterfaceTest, PushedDataCarriesTheAccessoryId)
{
    auto ours = connect();
    ours->pushBody(hex("08 40 04 00 C2 00 00 00 01 00 00 00"));
    ASSERT_TRUE(pollUntil([&] {
        std::lock_guard<std::mutex> lock(session->mutex);
        return session->pushes.size() == 1;
    }));
    // The four-byte prefix carries the accessory id at its second byte, here 1, ahead of the
    // pushed body.
    EXPECT_EQ(session->pushes[0].first, cat(hex("00 01 00 00"), hex("08 40 04 00 C2 00 00 00 01 00 00 00")));
    EXPECT_EQ(session->pushes[0].second, Status::Notification);

    // A device that belongs to no registered accessory pushes with id 0.
    session->registerAccessories = false;
    auto stranger = connect();
    // Accepted by the probe but never registered; enumerate it by hand.
    controller->enumerationComplete(controller->device());
    stranger->pushBody(hex("08 40 04 00 C3 00 00 00"));
    ASSERT_TRUE(pollUntil([&] {
        std::lock_guard<std::mutex> lock(session->mutex);
        return session->pushes.size() == 2;
    }));
    // No table entry matches this device, so the prefix's id byte is 0.
    EXPECT_EQ(session->pushes[1].first, cat(hex("00 00 00 00"), hex("08 40 04 00 C3 00 00 00")));
}

TEST_F(UsbInterfaceTest, StartingNeedsSettingsAndCopiesTheIds)
{
    // Built without settings, so starting fails, yet the constructor has already made it the
    // controller's delegate and no watching begins.
    auto bare = std::make_shared<UsbInterface>(controller);
    EXPECT_FALSE(bare->usbInterface());
    EXPECT_EQ(controller->delegate(), bare); // the delegate is set all the same
    EXPECT_FALSE(controller->watching());

    // Starting copies these ids into the controller.
    settings->usbIds2Connect = {{0x1234, {0x0001}}};
    EXPECT_TRUE(usb->usbInterface());
    EXPECT_EQ(controller->delegate(), usb);
    EXPECT_EQ(controller->usbIds2Connect(), settings->usbIds2Connect);
    EXPECT_TRUE(controller->watching());
    // A second start keeps the one watcher.
    EXPECT_TRUE(usb->usbInterface());
    EXPECT_TRUE(controller->watching());
}

} // namespace
