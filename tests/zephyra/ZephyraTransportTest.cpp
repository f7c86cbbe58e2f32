/*
 * Exercises the transport over the simulated HID bus. It covers the draining of old input reports
 * at construction, the reassembly and buffering of reply frames, and the rejection of bad start
 * bytes, oversized length fields and short replies. It also checks the limits on empty waits and
 * dropped frames, the read budget, how writes are split into reports, unplug and write failures,
 * and concurrent callers. Each test starts a simulator, then scripts, silences or pushes the
 * reports the transport will read, calls a transport method and checks its result against
 * simulator counters such as pendingReports, calls and written.
 */
#include "ZephyraBusFixture.h"
#include "ZephyraFrames.h"
#include "zephyra/ZephyraTransport.h"

#include <QSignalSpy>

#include <thread>

using namespace ZephyraFrames;
using Devices::ZephyraTransport;
using HidSim::Fault;
using HidSim::Op;

namespace {

// Command id the tests silence, so that the simulator sends no reply of its own and only the
// pushed reports answer a read.
constexpr uint16_t kGet = 0x0901;

// The two reply builders differ only in their third byte (0x20 here, 0x2C below), so a frame from
// one is a non-matching frame for the other's read.
Bytes vpReply(uint8_t value)
{
    return response({0x01, 0x09, 0x20, 0x00, 0x00, value});
}

Bytes sidetoneLevelReply(uint8_t value)
{
    return response({0x01, 0x09, 0x2C, 0x00, 0x00, value});
}

// A reply to the voice-prompt read padded to `length` in its length field.
Bytes paddedVpReply(size_t length, uint8_t value)
{
    // Resizing pads with zeros, or truncates, to length + 4 bytes. Bytes 2 and 3 then hold the
    // length little-endian: for 1020 that is 0xFC, 0x03, in a 1024-byte frame.
    Bytes f = vpReply(value);
    f.resize(length + 4, 0);
    f[2] = static_cast<uint8_t>(length);
    f[3] = static_cast<uint8_t>(length >> 8);
    return f;
}

} // namespace

// An empty subclass, so the plain TEST_F cases and the parameterised suites below share the
// fixture's setup.
class ZephyraTransportTest : public ZephyraTransportFixture
{
};

// Three leftover reports are queued before the transport is built. Afterwards none are pending and
// none are buffered, and a real read still returns the simulator's current value rather than old
// data.
TEST_F(ZephyraTransportTest, DrainDiscardsStaleReportsAtConstruction)
{
    HidSim::ZephyraSim::Options options;
    options.staleReports = 3;
    auto sim = start(options);
    EXPECT_EQ(sim->pendingReports(), 0u);
    EXPECT_EQ(transport->bufferedBytes(), 0u);

    sim->update([](auto& s) { s.vpLevel = 9; });
    unsigned char v = 0;
    ASSERT_TRUE(transport->readVpLevel(v));
    EXPECT_EQ(v, 9);
}

class ZephyraDrainTest : public ZephyraTransportTest, public ::testing::WithParamInterface<uint8_t>
{
};

// Four pushes are made: two replies, a terminator that differs only in byte 1, and a third reply.
// Exactly one remains after construction, so the drain consumed the terminator and stopped before
// the last reply, and it kept none of what it read.
TEST_P(ZephyraDrainTest, DrainStopsAtTheFirstEmptyOrOversizedReport)
{
    auto sim = plug(kPsHeadset);
    sim->pushFrame(vpReply(1));
    sim->pushFrame(vpReply(2));
    Bytes terminator = inputReport({});
    terminator[1] = GetParam();
    sim->pushReport(terminator);
    sim->pushFrame(vpReply(3));
    ASSERT_NE(client->openDevice(), nullptr);
    transport = std::make_unique<ZephyraTransport>(*client);
    EXPECT_EQ(sim->pendingReports(), 1u);
    EXPECT_EQ(transport->bufferedBytes(), 0u);
}

// Byte 1 of the terminator takes the values zero, 60 and 0xFF in turn.
INSTANTIATE_TEST_SUITE_P(Terminators, ZephyraDrainTest, ::testing::Values(0, 60, 0xFF));

// Of the 105 queued reports, 5 remain, so the drain reads exactly 100. Everything it reads is
// thrown away, not buffered.
TEST_F(ZephyraTransportTest, DrainReadsAtMostOneHundredReports)
{
    auto sim = plug(kPsHeadset);
    for (int i = 0; i < 105; ++i)
        sim->pushFrame(vpReply(static_cast<uint8_t>(i)));
    ASSERT_NE(client->openDevice(), nullptr);
    transport = std::make_unique<ZephyraTransport>(*client);
    EXPECT_EQ(sim->pendingReports(), 5u);
    EXPECT_EQ(transport->bufferedBytes(), 0u);
}

// With replies cut into 3-byte chunks, both a 16-bit value and a multi-byte string have to be
// rebuilt from several reports.
TEST_F(ZephyraTransportTest, ReplySplitAcrossReportsIsReassembled)
{
    auto sim = start();
    sim->setReplyChunk(3);
    sim->update([](auto& s) {
        s.autoPowerOff = 3600;
        s.headsetFw = "10.20.30-beta";
    });
    unsigned short seconds = 0;
    ASSERT_TRUE(transport->readAutoPowerOff(seconds));
    EXPECT_EQ(seconds, 3600);
    QString version;
    ASSERT_TRUE(transport->readFwVersion(version, false));
    EXPECT_EQ(version, QStringLiteral("10.20.30-beta"));
}

// Both frames come in one input report. The first read takes the voice-prompt frame and keeps the
// other frame whole in the buffer, exactly second.size() bytes. The second read is served from
// that buffer without another GetInputReport.
TEST_F(ZephyraTransportTest, SecondFrameOfAReportStaysBufferedForTheNextWait)
{
    auto sim = start();
    sim->setSilent(kGet, true);
    Bytes both = vpReply(7);
    const Bytes second = sidetoneLevelReply(9);
    both.insert(both.end(), second.begin(), second.end());
    sim->pushReport(inputReport(both));

    unsigned char v = 0;
    ASSERT_TRUE(transport->readVpLevel(v));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(transport->bufferedBytes(), second.size());

    const int readsBefore = sim->calls(Op::GetInputReport);
    ASSERT_TRUE(transport->readSidetoneLevel(v));
    EXPECT_EQ(v, 9);
    EXPECT_EQ(sim->calls(Op::GetInputReport), readsBefore) << "the buffered frame needs no read";
    EXPECT_EQ(transport->bufferedBytes(), 0u);
}

// The simulator is not silenced here, so it answers the read with 5. Getting 5 rather than 99
// shows that the report starting with 0xAA was dropped in full.
TEST_F(ZephyraTransportTest, StreamWithABadStartByteIsDiscardedWhole)
{
    auto sim = start();
    sim->update([](auto& s) { s.vpLevel = 5; });
    // A plausible reply behind the bad byte must not be picked up.
    Bytes junk{0xAA};
    const Bytes hidden = vpReply(99);
    junk.insert(junk.end(), hidden.begin(), hidden.end());
    sim->pushReport(inputReport(junk));

    unsigned char v = 0;
    ASSERT_TRUE(transport->readVpLevel(v));
    EXPECT_EQ(v, 5);
}

// One case of the length-field test: the value written into the field, and whether the read should
// succeed.
struct LengthCase
{
    size_t length;
    bool accepted;
};

// Prints only the length, for gtest's parameter output.
void PrintTo(const LengthCase& c, std::ostream* os)
{
    *os << c.length;
}

class ZephyraFrameLengthTest : public ZephyraTransportTest, public ::testing::WithParamInterface<LengthCase>
{
};

// Lengths of 1020 and below are accepted, while 1021 and above are refused. A refused read returns
// false and leaves v at its initial 0.
TEST_P(ZephyraFrameLengthTest, LengthFieldLimit)
{
    auto sim = start();
    sim->setSilent(kGet, true);
    sim->pushFrame(paddedVpReply(GetParam().length, 0x42));
    unsigned char v = 0;
    EXPECT_EQ(transport->readVpLevel(v), GetParam().accepted);
    EXPECT_EQ(v, GetParam().accepted ? 0x42 : 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, ZephyraFrameLengthTest,
                         ::testing::Values(LengthCase{1020, true}, LengthCase{1021, false}, LengthCase{0xFFFF, false}));

// Each silenced read ends in an empty wait. The fifth in a row closes the device and emits
// deviceGone once. A later read fails without sending the signal again.
TEST_F(ZephyraTransportTest, FiveWaitsWithNothingCloseTheDeviceOnce)
{
    auto sim = start();
    sim->setSilent(kGet, true);
    QSignalSpy gone(client.get(), &Platform::ZephyraHidApiClient::deviceGone);
    unsigned char v = 0;
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(transport->readVpLevel(v));
    EXPECT_TRUE(client->hasDevice());
    EXPECT_FALSE(transport->readVpLevel(v));
    EXPECT_FALSE(client->hasDevice());
    EXPECT_EQ(gone.count(), 1);
    EXPECT_FALSE(transport->readVpLevel(v));
    EXPECT_EQ(gone.count(), 1);
}

// Four empty waits are followed by a wait that receives only a non-matching frame. That wait still
// sets the counter back to zero, so four more empty waits leave the device open.
TEST_F(ZephyraTransportTest, AnyReceivedFrameResetsTheEmptyWaitCount)
{
    auto sim = start();
    sim->setSilent(kGet, true);
    unsigned char v = 0;
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(transport->readVpLevel(v));
    // A wait that only drops a non-matching frame and times out.
    sim->pushFrame(sidetoneLevelReply(1));
    EXPECT_FALSE(transport->readVpLevel(v));
    EXPECT_EQ(transport->emptyCallCount(), 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(transport->readVpLevel(v));
    EXPECT_TRUE(client->hasDevice());
}

// Number of non-matching frames queued ahead of the real reply, and whether the read should still
// succeed.
struct DropCase
{
    int strangers;
    bool accepted;
};

void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << c.strangers;
}

class ZephyraDropLimitTest : public ZephyraTransportTest, public ::testing::WithParamInterface<DropCase>
{
};

// 24 non-matching frames are dropped and the reply behind them is still taken. With 25, the wait
// gives up before reaching the reply, and v stays 0.
TEST_P(ZephyraDropLimitTest, TwentyFifthDroppedFrameEndsTheWait)
{
    auto sim = start();
    sim->setSilent(kGet, true);
    for (int i = 0; i < GetParam().strangers; ++i)
        sim->pushFrame(sidetoneLevelReply(static_cast<uint8_t>(i)));
    sim->pushFrame(vpReply(0x33));
    unsigned char v = 0;
    EXPECT_EQ(transport->readVpLevel(v), GetParam().accepted);
    EXPECT_EQ(v, GetParam().accepted ? 0x33 : 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, ZephyraDropLimitTest, ::testing::Values(DropCase{24, true}, DropCase{25, false}));

// A reply that matches but is one byte too short for the value fails the read. It leaves v
// untouched and is not kept in the buffer.
TEST_F(ZephyraTransportTest, ReplyTooShortForTheCommandIsDropped)
{
    auto sim = start();
    // Matches every tested byte of the voice-prompt reply but lacks its value.
    sim->scriptReply(kGet, {response({0x01, 0x09, 0x20, 0x00, 0x00})});
    unsigned char v = 0x77;
    EXPECT_FALSE(transport->readVpLevel(v));
    EXPECT_EQ(v, 0x77);
    EXPECT_EQ(transport->bufferedBytes(), 0u);
}

// A read with no data uses exactly kReadBudget reads. When bytes arrive on read 3, the budget
// starts over from that read, giving 3 + kReadBudget - 1 reads in all. The fixture's sleep counter
// matches the total, so there is one pause per read.
TEST_F(ZephyraTransportTest, ReadBudgets)
{
    auto sim = start();
    sim->setSilent(kGet, true);
    unsigned char v = 0;

    int before = sim->calls(Op::GetInputReport);
    EXPECT_FALSE(transport->readVpLevel(v));
    EXPECT_EQ(sim->calls(Op::GetInputReport) - before, ZephyraTransport::kReadBudget);

    // Bytes on the third read, then nothing: seven more reads.
    sim->pushReport(inputReport({}));
    sim->pushReport(inputReport({}));
    sim->pushFrame({0x05, 0x5B, 0x20, 0x00});
    before = sim->calls(Op::GetInputReport);
    EXPECT_FALSE(transport->readVpLevel(v));
    EXPECT_EQ(sim->calls(Op::GetInputReport) - before, 3 + ZephyraTransport::kReadBudget - 1);
    EXPECT_EQ(sleeps.load(), sim->calls(Op::GetInputReport));
}

// A 60-byte frame whose byte i holds i + 1 goes out as two reports with the 0x80 prefix: bytes 1
// to 59, then a report holding only the value 60. A zero-length write succeeds and sends nothing.
TEST_F(ZephyraTransportTest, LongFrameGoesOutInReportsOfFiftyNineBytes)
{
    auto sim = start({kPsDongle});
    Bytes frame(60);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(transport->writeCommand(frame.data(), frame.size(), false));
    auto reports = sim->written();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], outputReport(0x80, Bytes(frame.begin(), frame.begin() + 59)));
    EXPECT_EQ(reports[1], outputReport(0x80, Bytes{60}));
    EXPECT_TRUE(transport->writeCommand(frame.data(), 0, false));
    EXPECT_EQ(sim->written().size(), 2u);
}

// The parameter is the fault's third field; the comment in the test body below says which moment
// each value picks.
class ZephyraUnplugTest : public ZephyraTransportTest, public ::testing::WithParamInterface<int>
{
};

// The unplug fails the read and leaves level untouched, closes the device and signals once. Later
// reads and writes fail without writing any report or signalling again.
TEST_P(ZephyraUnplugTest, UnplugDuringACommandFailsItAndSignalsOnce)
{
    auto sim = start({kPsDongle});
    QSignalSpy gone(client.get(), &Platform::ZephyraHidApiClient::deviceGone);
    // 0: before the acknowledgement; 1: between acknowledgement and notification.
    sim->injectFault({Op::GetInputReport, Fault::Kind::Unplug, GetParam(), 0});
    unsigned char level = 0x55;
    EXPECT_FALSE(transport->readBatteryLevel(level));
    EXPECT_EQ(level, 0x55);
    EXPECT_EQ(gone.count(), 1);
    EXPECT_FALSE(client->hasDevice());

    const size_t writes = sim->written().size();
    EXPECT_FALSE(transport->readBatteryLevel(level));
    EXPECT_FALSE(transport->writeVpLevel(3));
    EXPECT_EQ(sim->written().size(), writes);
    EXPECT_EQ(gone.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Moments, ZephyraUnplugTest, ::testing::Values(0, 1));

// When the request write fails, the call returns false without a single input read, and the device
// is closed.
TEST_F(ZephyraTransportTest, FailedRequestWriteFailsWithoutWaiting)
{
    auto sim = start();
    sim->injectFault({Op::Write, Fault::Kind::Error, 0, 0});
    const int reads = sim->calls(Op::GetInputReport);
    EXPECT_FALSE(transport->writeVpLevel(3));
    EXPECT_EQ(sim->calls(Op::GetInputReport), reads);
    EXPECT_FALSE(client->hasDevice());
}

// A malformed reply script: its name for gtest output, the command it answers, and the frames sent
// back.
struct HostileCase
{
    const char* name;
    uint16_t command;
    std::vector<Bytes> frames;
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZephyraHostileReplyTest : public ZephyraTransportTest, public ::testing::WithParamInterface<HostileCase>
{
};

// Each reply must fail the command cleanly; the sanitizers catch any access
// beyond what arrived.
TEST_P(ZephyraHostileReplyTest, FailsWithoutTouchingOutputs)
{
    auto sim = start();
    sim->scriptReply(GetParam().command, GetParam().frames);
    unsigned char level = 0x55;
    QString version = QStringLiteral("unchanged");
    // 0x0CD6 runs the battery read; any other command runs the firmware-version read. Whichever
    // output is not used keeps its initial value too.
    if (GetParam().command == 0x0CD6)
        EXPECT_FALSE(transport->readBatteryLevel(level));
    else
        EXPECT_FALSE(transport->readFwVersion(version, false));
    EXPECT_EQ(level, 0x55);
    EXPECT_EQ(version, QStringLiteral("unchanged"));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ZephyraHostileReplyTest,
    ::testing::Values(
        HostileCase{"VersionLongerThanItsFrame",
                    0x1C07,
                    {response({0x07, 0x1C, 0x00}), notification({0x07, 0x1C, 0x00, 0x00, 0xFF, '1', '.', '0'})}},
        HostileCase{"VersionOneByteShort",
                    0x1C07,
                    {response({0x07, 0x1C, 0x00}), notification({0x07, 0x1C, 0x00, 0x00, 0x04, '1', '.', '0'})}},
        HostileCase{"BatteryNotificationWithoutLevel",
                    0x0CD6,
                    {response({0xD6, 0x0C, 0x00}), notification({0xD6, 0x0C, 0x00})}},
        HostileCase{"TruncatedAcknowledgement", 0x0CD6, {{0x05, 0x5B, 0x10, 0x00, 0xD6, 0x0C, 0x00}}},
        HostileCase{"MaximalLengthField", 0x1C07, {{0x05, 0x5B, 0xFF, 0xFF, 0x07, 0x1C, 0x00}}},
        HostileCase{"AcknowledgementOnly", 0x1C07, {response({0x07, 0x1C, 0x00})}}),
    CaseName());

// Two threads each read 40 times while a third queries the opened type 40 times. Replies come in
// 4-byte chunks, so mixing two exchanges would garble both. The total of 80 requests is the two
// readers' reads; getOpenedType adds none.
TEST_F(ZephyraTransportTest, CommandsFromSeveralThreadsDoNotInterleave)
{
    auto sim = start({kPsDongle});
    sim->setReplyChunk(4); // replies span reports, so interleaving would corrupt them
    sim->update([](auto& s) {
        s.vpLevel = 7;
        s.sidetoneLevel = 4;
    });
    std::atomic<int> failures{0};
    // Takes a pointer to a transport read member, so one body serves both reader threads.
    auto reader = [&](bool (ZephyraTransport::*op)(unsigned char&), unsigned char expected) {
        for (int i = 0; i < 40; ++i) {
            unsigned char v = 0;
            if (!(transport.get()->*op)(v) || v != expected)
                ++failures;
        }
    };
    std::thread a(reader, &ZephyraTransport::readVpLevel, 7);
    std::thread b(reader, &ZephyraTransport::readSidetoneLevel, 4);
    std::thread c([&] {
        for (int i = 0; i < 40; ++i) {
            if (client->getOpenedType() != ZephyraHwType::PsDongle)
                ++failures;
        }
    });
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(sim->requests().size(), 80u);
}
