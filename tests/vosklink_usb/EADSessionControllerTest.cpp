// The accessory-session transport over a scripted stream pair.

#include "EADSessionController.h"

#include "UsbTestSupport.h"

using namespace VoskLink;
using namespace VoskTest;

namespace {

// Stands in for either stream direction. It records scheduling, open state and the delegate, and
// fire plays an event to the delegate only while one is set.
template <class Base>
class FakeStream : public Base {
public:
    void setDelegate(EAStreamDelegate* d) override { delegate = d; }
    void schedule() override { scheduled = true; }
    void unschedule() override { scheduled = false; }
    void open() override { opened = true; }
    void close() override { opened = false; }
    // Skips delivery when no delegate is set, which lets a test fire after the controller has
    // detached.
    void fire(unsigned long event)
    {
        if (delegate)
            delegate->stream(*this, event);
    }

    EAStreamDelegate* delegate = nullptr;
    bool scheduled = false;
    bool opened = false;
};

class FakeInput : public FakeStream<EAInputStream> {
public:
    // A failing stream still claims to have bytes, so the controller goes on to read and receives
    // -1.
    bool hasBytesAvailable() const override { return !pending.empty() || failRead; }
    // Hands out at most max pending bytes per call and records each count, so a test can check the
    // chunking.
    long read(uint8_t* buffer, size_t max) override
    {
        if (failRead)
            return -1;
        const size_t n = std::min(max, pending.size());
        std::copy(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n), buffer);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
        reads.push_back(n);
        return static_cast<long>(n);
    }
    Bytes pending;
    bool failRead = false;
    std::vector<size_t> reads;
};

class FakeOutput : public FakeStream<EAOutputStream> {
public:
    bool hasSpaceAvailable() const override { return space > 0; }
    // Takes at most perWrite bytes per call and uses up one unit of space; with 5 bytes per write,
    // a 12-byte message goes out as 5 + 5 + 2.
    long write(const uint8_t* buffer, size_t length) override
    {
        if (failWrite)
            return -1;
        const size_t n = std::min(length, perWrite);
        written.insert(written.end(), buffer, buffer + n);
        --space;
        return static_cast<long>(n);
    }
    int space = 100;      // writes it will take
    size_t perWrite = 5;  // bytes per write
    bool failWrite = false;
    Bytes written;
};

class EadTest : public UsbFixture {
protected:
    void SetUp() override
    {
        UsbFixture::SetUp();
        // Controller state lives in shared globals, which are reset before and after each test so
        // counts start at zero.
        EADSessionController::resetGlobals();
        input = std::make_shared<FakeInput>();
        output = std::make_shared<FakeOutput>();
        accessory = std::make_shared<EAAccessory>();
        accessory->name = "Lumora";
        accessory->protocolStrings = {"com.tessaly.vosk2"};
        // Every session created hands out the fixture's own stream pair.
        setEASessionFactory([this](const EAAccessoryRef& a, const std::string& protocol) {
            auto session = std::make_shared<EASession>();
            session->accessory = a;
            session->protocolString = protocol;
            session->inputStream = input;
            session->outputStream = output;
            return session;
        });
        ead = std::make_unique<EADSessionController>();
    }
    void TearDown() override
    {
        ead.reset();
        setEASessionFactory({});
        EADSessionController::resetGlobals();
        UsbFixture::TearDown();
    }

    std::shared_ptr<FakeInput> input;
    std::shared_ptr<FakeOutput> output;
    EAAccessoryRef accessory;
    std::unique_ptr<EADSessionController> ead;
};

TEST_F(EadTest, WithoutSessionsOpeningFails)
{
    // Without a session factory, opening fails, the failure is logged, and no connection is
    // counted.
    setEASessionFactory({});
    EXPECT_FALSE(ead->openSession(accessory, "com.tessaly.vosk2"));
    EXPECT_TRUE(log->contains("creating session failed"));
    EXPECT_EQ(EADSessionController::globals().numConnections, 0);
}

TEST_F(EadTest, OpeningSchedulesBothStreamsAndReadinessIsAnnouncedOnce)
{
    ASSERT_TRUE(ead->openSession(accessory, "com.tessaly.vosk2"));
    // The controller becomes the delegate of the accessory and of both streams, and both streams
    // are scheduled and opened.
    EXPECT_EQ(accessory->delegate, ead.get());
    EXPECT_EQ(input->delegate, ead.get());
    EXPECT_EQ(output->delegate, ead.get());
    EXPECT_TRUE(input->scheduled && input->opened && output->scheduled && output->opened);
    auto g = EADSessionController::globals();
    EXPECT_EQ(g.tProtos, std::vector<std::string>{"com.tessaly.vosk2"});
    EXPECT_EQ(g.numConnections, 1);
    EXPECT_EQ(ead->getStatus(), 0);

    // openStreams goes to 1 when input opens and to 3 when output follows; the status turns 1 only
    // once both are open.
    input->fire(EAStreamEventOpenCompleted);
    EXPECT_EQ(EADSessionController::globals().openStreams, 1);
    EXPECT_EQ(ead->getStatus(), 0);
    output->fire(EAStreamEventOpenCompleted);
    EXPECT_EQ(EADSessionController::globals().openStreams, 3);
    EXPECT_EQ(ead->getStatus(), 1);

    // Space events move the status to 2, and the readiness notification is posted once, not once
    // per event.
    output->fire(EAStreamEventHasSpaceAvailable);
    output->fire(EAStreamEventHasSpaceAvailable);
    EXPECT_EQ(ead->getStatus(), 2);
    auto ready = posted(EADSessionController::StreamsReadyNotification);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(*ready[0].get<std::string>("sender"), "com.tessaly.vosk2");
    EXPECT_EQ(*ready[0].get<EADSessionController*>("SessionController"), ead.get());

    // An unknown event code is only logged.
    output->fire(32);
    EXPECT_TRUE(log->contains("--Stream: default case 32"));
}

TEST_F(EadTest, ReceivedBytesAreAnnouncedInChunksOf128)
{
    ASSERT_TRUE(ead->openSession(accessory, "com.tessaly.vosk2"));
    Bytes incoming(300);
    for (size_t i = 0; i < incoming.size(); ++i)
        incoming[i] = static_cast<uint8_t>(i);
    input->pending = incoming;
    input->fire(EAStreamEventHasBytesAvailable);
    // 300 bytes come in as reads of 128, 128 and 44, and go out in a single notification that
    // carries all of them.
    EXPECT_EQ(input->reads, (std::vector<size_t>{128, 128, 44}));
    auto data = posted(EADSessionController::EADSessionDataReceivedNotification);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(*data[0].get<Bytes>("data"), incoming);
    EXPECT_EQ(*data[0].get<std::string>("sender"), "com.tessaly.vosk2");
    // Announced bytes are not kept, so nothing is left for readData.
    EXPECT_EQ(ead->readBytesAvailable(), 0u);
    EXPECT_FALSE(ead->readData(1));

    // A failing read ends the loop; the notification still goes out.
    input->failRead = true;
    input->fire(EAStreamEventHasBytesAvailable);
    EXPECT_EQ(posted(EADSessionController::EADSessionDataReceivedNotification).size(), 2u);
}

TEST_F(EadTest, WritesGoOutAsTheStreamTakesThem)
{
    ASSERT_TRUE(ead->openSession(accessory, "com.tessaly.vosk2"));
    const Bytes data = hex("01 02 03 04 05 06 07 08 09 0A 0B 0C");
    // Writes loop until the data is gone: 12 bytes leave as 5 + 5 + 2.
    ead->writeData(data, "com.tessaly.vosk2");
    EXPECT_EQ(output->written, data);

    output->written.clear();
    output->space = 1; // takes one write, then is full
    ead->writeData(data, "com.tessaly.vosk2");
    // With room for one write only 5 bytes leave, and the other 7 stay queued.
    EXPECT_EQ(output->written, hex("01 02 03 04 05"));
    output->space = 100;
    // Writing nothing flushes the 7 queued bytes once space is back.
    ead->writeData({}, "com.tessaly.vosk2");
    EXPECT_EQ(output->written, data);

    output->failWrite = true;
    // A failing write is logged as an error.
    ead->writeData(hex("FF"), "com.tessaly.vosk2");
    EXPECT_TRUE(log->contains("write error"));
    // Data for a protocol with no open session is not sent, and the missing session is logged.
    ead->writeData(hex("FF"), "com.other");
    EXPECT_TRUE(log->contains("Session for com.other Not found: "));
}

TEST_F(EadTest, DisconnectClosesTheSessionAndAnnouncesIt)
{
    ASSERT_TRUE(ead->openSession(accessory, "com.tessaly.vosk2"));
    // A disconnect posts streams down with the protocol and the accessory, closes and unschedules
    // both streams, detaches the delegate and drops the session.
    ead->accessoryDidDisconnect(accessory);
    auto down = posted(EADSessionController::StreamsDownNotification);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(*down[0].get<std::string>("sender"), "com.tessaly.vosk2");
    EXPECT_EQ(*down[0].get<EAAccessoryRef>("accData"), accessory);
    EXPECT_FALSE(input->opened || input->scheduled || output->opened || output->scheduled);
    EXPECT_EQ(input->delegate, nullptr);
    EXPECT_TRUE(EADSessionController::globals().tSessions.empty());
    EXPECT_FALSE(ead->session());

    // The accessory is already gone, so a second close only logs.
    ead->closeSession(accessory);
    EXPECT_TRUE(log->contains("CloseSession: Cannot find accessory index"));
}

TEST_F(EadTest, DestroyedControllerDetachesItsStreams)
{
    ASSERT_TRUE(ead->openSession(accessory, "com.tessaly.vosk2"));
    // Destroying the controller detaches it from both streams and from the accessory, and clears
    // the accessory list.
    ead.reset();
    EXPECT_EQ(input->delegate, nullptr);
    EXPECT_EQ(output->delegate, nullptr);
    EXPECT_EQ(accessory->delegate, nullptr);
    EXPECT_TRUE(EADSessionController::globals().tAccessories.empty());
    input->fire(EAStreamEventHasBytesAvailable); // nobody listens any more
}

} // namespace
