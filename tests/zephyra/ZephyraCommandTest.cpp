/*
 * Checks the Zephyra transport's commands against the simulated bus, starting each case from a
 * transport over one plugged product. ZephyraRequestTest runs one call and compares the first
 * 62-byte output report the sim received, frame and route byte included. ZephyraReplyTest scripts
 * the reply frames for one command id, then checks whether the transport accepts them and what
 * value it hands back. The TEST_F cases cover a round trip through a dongle, the left-then-right
 * gain order, a refused acknowledgement and a dongle with no headset behind it. Request frames are
 * 05 5A, a little-endian length of the rest, then the command id low byte first.
 */
#include "ZephyraBusFixture.h"
#include "ZephyraFrames.h"
#include "zephyra/ZephyraTransport.h"

using namespace ZephyraFrames;
using Devices::ZephyraTransport;
using HidSim::Op;

namespace {

// Namespace-scope copies of the fixture's product ids, so the case tables given to
// INSTANTIATE_TEST_SUITE_P, which sit outside any fixture, can name them; the values match the
// fixture's.
constexpr uint16_t kPsHeadset = 0x4B1A;
constexpr uint16_t kPsDongle = 0x4B19;

using Call = std::function<bool(ZephyraTransport&)>;

// Wraps a getter that fills an output reference into a Call that passes a value-initialized T and
// keeps only the returned flag, for cases that check the request sent rather than the value read.
template <typename T>
Call reads(bool (ZephyraTransport::*op)(T&))
{
    return [op](ZephyraTransport& t) {
        T value{};
        return (t.*op)(value);
    };
}

// -1: failed with the output untouched; -2: failed but wrote the output.
template <typename T>
int outcome(bool ok, T value, T sentinel)
{
    // The sentinel is the value the caller handed in. A failed read that kept it gives -1, and a
    // failed read that wrote something else gives -2. A successful read returns the value itself,
    // so a bool true maps to 1.
    if (!ok)
        return value == sentinel ? -1 : -2;
    return static_cast<int>(value);
}

} // namespace

using ZephyraCommandFixture = ZephyraTransportFixture;

// One request case: the product to plug, the call to run, the frame expected inside the first
// output report, and the route byte put before it. The route is 0x80 where the request goes
// through a dongle to the headset and 0x00 where the opened device answers it.
struct RequestCase
{
    const char* name;
    uint16_t productId;
    Call call;
    Bytes frame;
    uint8_t route;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZephyraRequestTest : public ZephyraCommandFixture, public ::testing::WithParamInterface<RequestCase>
{
};

// Only the first written report is compared, so later reports from the same call go unchecked; the
// call must also return true, which needs the sim to answer it.
TEST_P(ZephyraRequestTest, SendsTheExactReportAndTakesTheSimulatedReply)
{
    const auto& c = GetParam();
    auto sim = start(c.productId);
    EXPECT_TRUE(c.call(*transport));
    const auto reports = sim->written();
    ASSERT_FALSE(reports.empty());
    // outputReport pads to 62 bytes, so every byte past the frame must be zero as well.
    EXPECT_EQ(reports.front(), outputReport(c.route, c.frame));
}

// Write cases carry one value byte more than the matching read, and the length field grows from 04
// to 05 with it; WritePeqIndex(3) ends 00 09 00 00 03 where the read ends 01 09 00 00. For auto
// power off, 3600 is 0x0E10, so the hour case sends 01 00 10 0E twice, where 0 sends eight zero
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Commands, ZephyraRequestTest,
    ::testing::Values(
        RequestCase{"WriteGameChatMixOnDongle", kPsDongle, [](auto& t) { return t.writeGameChatMix(10); },
                    {0x05, 0x5A, 0x05, 0x00, 0x82, 0x2C, 0x0B, 0x00, 0x0A}, 0x80},
        RequestCase{"WriteGameChatMixOnHeadset", kPsHeadset, [](auto& t) { return t.writeGameChatMix(10); },
                    {0x05, 0x5A, 0x05, 0x00, 0x82, 0x2C, 0x0B, 0x00, 0x0A}, 0x00},
        RequestCase{"ReadGameChatMix", kPsHeadset, reads(&ZephyraTransport::readGameChatMix),
                    {0x05, 0x5A, 0x04, 0x00, 0x83, 0x2C, 0x0B, 0x00}, 0x00},
        RequestCase{"WritePeqIndex", kPsHeadset, [](auto& t) { return t.writePeqIndex(3); },
                    {0x05, 0x5A, 0x05, 0x00, 0x00, 0x09, 0x00, 0x00, 0x03}, 0x00},
        RequestCase{"ReadPeqIndexOnDongle", kPsDongle, reads(&ZephyraTransport::readPeqIndex),
                    {0x05, 0x5A, 0x04, 0x00, 0x01, 0x09, 0x00, 0x00}, 0x80},
        RequestCase{"WriteVpLevel", kPsHeadset, [](auto& t) { return t.writeVpLevel(4); },
                    {0x05, 0x5A, 0x05, 0x00, 0x00, 0x09, 0x20, 0x00, 0x04}, 0x00},
        RequestCase{"ReadVpLevel", kPsHeadset, reads(&ZephyraTransport::readVpLevel),
                    {0x05, 0x5A, 0x04, 0x00, 0x01, 0x09, 0x20, 0x00}, 0x00},
        RequestCase{"WriteEarcupBalance", kPsHeadset, [](auto& t) { return t.writeEarcupBalance(40); },
                    {0x05, 0x5A, 0x05, 0x00, 0x00, 0x09, 0x25, 0x00, 0x28}, 0x00},
        RequestCase{"ReadEarcupBalance", kPsHeadset, reads(&ZephyraTransport::readEarcupBalance),
                    {0x05, 0x5A, 0x04, 0x00, 0x01, 0x09, 0x25, 0x00}, 0x00},
        RequestCase{"WriteAmpGain", kPsHeadset, [](auto& t) { return t.writeAmpGain(2); },
                    {0x05, 0x5A, 0x05, 0x00, 0x00, 0x09, 0x28, 0x00, 0x02}, 0x00},
        RequestCase{"ReadAmpGain", kPsHeadset, reads(&ZephyraTransport::readAmpGain),
                    {0x05, 0x5A, 0x04, 0x00, 0x01, 0x09, 0x28, 0x00}, 0x00},
        RequestCase{"ReadLeftGain", kPsHeadset, reads(&ZephyraTransport::readLeftGain),
                    {0x05, 0x5A, 0x04, 0x00, 0x01, 0x09, 0x29, 0x00}, 0x00},
        RequestCase{"WriteSidetoneLevel", kPsHeadset, [](auto& t) { return t.writeSidetoneLevel(7); },
                    {0x05, 0x5A, 0x05, 0x00, 0x00, 0x09, 0x2C, 0x00, 0x07}, 0x00},
        RequestCase{"ReadSidetoneLevel", kPsHeadset, reads(&ZephyraTransport::readSidetoneLevel),
                    {0x05, 0x5A, 0x04, 0x00, 0x01, 0x09, 0x2C, 0x00}, 0x00},
        RequestCase{"ReadMaxSidetoneLevel", kPsHeadset, reads(&ZephyraTransport::readMaxSidetoneLevel),
                    {0x05, 0x5A, 0x04, 0x00, 0x01, 0x09, 0x2D, 0x00}, 0x00},
        RequestCase{"ReadMicMute", kPsHeadset, reads(&ZephyraTransport::readMicMute),
                    {0x05, 0x5A, 0x04, 0x00, 0x01, 0x09, 0x22, 0x00}, 0x00},
        RequestCase{"ReadIsNewFilm", kPsHeadset, reads(&ZephyraTransport::readIsNewFilm),
                    {0x05, 0x5A, 0x04, 0x00, 0x01, 0x09, 0x2F, 0x00}, 0x00},
        RequestCase{"WriteSidetoneOn", kPsHeadset, [](auto& t) { return t.writeSidetoneState(true); },
                    {0x05, 0x5A, 0x05, 0x00, 0x82, 0x2C, 0x07, 0x00, 0x01}, 0x00},
        RequestCase{"ReadSidetoneState", kPsHeadset, reads(&ZephyraTransport::readSidetoneState),
                    {0x05, 0x5A, 0x04, 0x00, 0x83, 0x2C, 0x07, 0x00}, 0x00},
        RequestCase{"WriteAutoPowerOffNever", kPsHeadset, [](auto& t) { return t.writeAutoPowerOff(0); },
                    {0x05, 0x5A, 0x0C, 0x00, 0x82, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                    0x00},
        RequestCase{"WriteAutoPowerOffHour", kPsHeadset, [](auto& t) { return t.writeAutoPowerOff(3600); },
                    {0x05, 0x5A, 0x0C, 0x00, 0x82, 0x2C, 0x01, 0x00, 0x01, 0x00, 0x10, 0x0E, 0x01, 0x00, 0x10, 0x0E},
                    0x00},
        RequestCase{"ReadAutoPowerOff", kPsHeadset, reads(&ZephyraTransport::readAutoPowerOff),
                    {0x05, 0x5A, 0x04, 0x00, 0x83, 0x2C, 0x01, 0x00}, 0x00},
        RequestCase{"ReadPoweredOn", kPsHeadset, reads(&ZephyraTransport::readPoweredOn),
                    {0x05, 0x5A, 0x02, 0x00, 0x80, 0x2C}, 0x00},
        RequestCase{"FactoryResetThroughDongle", kPsDongle, [](auto& t) { return t.factoryReset(); },
                    {0x05, 0x5A, 0x04, 0x00, 0x01, 0x11, 0x95, 0x00}, 0x80},
        RequestCase{"PairingIsNeverRouted", kPsDongle, [](auto& t) { return t.pairing(); },
                    {0x05, 0x5A, 0x04, 0x00, 0x01, 0x11, 0xAA, 0x00}, 0x00},
        RequestCase{"BatteryThroughDongle", kPsDongle, reads(&ZephyraTransport::readBatteryLevel),
                    {0x05, 0x5A, 0x03, 0x00, 0xD6, 0x0C, 0x00}, 0x80},
        RequestCase{"HeadsetVersionThroughDongle", kPsDongle,
                    [](auto& t) {
                        // With false the version is asked of the headset behind the dongle and
                        // goes out with route 0x80. DongleVersion below sends the same frame with
                        // true and route 0x00, so only the route tells the two apart.
                        QString v;
                        return t.readFwVersion(v, false);
                    },
                    {0x05, 0x5A, 0x03, 0x00, 0x07, 0x1C, 0x00}, 0x80},
        RequestCase{"DongleVersion", kPsDongle,
                    [](auto& t) {
                        QString v;
                        return t.readFwVersion(v, true);
                    },
                    {0x05, 0x5A, 0x03, 0x00, 0x07, 0x1C, 0x00}, 0x00}),
    CaseName());

// Spells out one whole report by hand, checking outputReport's layout as well as the transport.
// This short frame must produce exactly one report, and route 0x80 because the product is a
// dongle.
TEST_F(ZephyraCommandFixture, GameChatMixReportOnADongleByteForByte)
{
    auto sim = start(kPsDongle);
    ASSERT_TRUE(transport->writeGameChatMix(10));
    Bytes expected{0x06, 0x09, 0x80, 0x05, 0x5A, 0x05, 0x00, 0x82, 0x2C, 0x0B, 0x00, 0x0A};
    // 3 report header bytes + 9 frame bytes + 50 padding bytes = 62, the size every output report
    // has.
    expected.resize(expected.size() + 50, 0x00);
    ASSERT_EQ(sim->written().size(), 1u);
    EXPECT_EQ(sim->written()[0], expected);
}

// Round trip through a dongle: the writes land in the sim's headset settings, and reads of the
// same settings give them back, including both firmware versions taken from the sim's stored
// strings.
TEST_F(ZephyraCommandFixture, WritesReachTheHeadsetAndReadsReturnIt)
{
    auto sim = start(kPsDongle);
    EXPECT_TRUE(transport->writeGameChatMix(30));
    EXPECT_TRUE(transport->writeSidetoneState(false));
    EXPECT_TRUE(transport->writeAutoPowerOff(600));
    EXPECT_TRUE(transport->writeEarcupBalance(44));
    EXPECT_TRUE(transport->writePeqIndex(8));
    const auto s = sim->settings();
    EXPECT_EQ(s.gameChatMix, 30);
    EXPECT_FALSE(s.sidetone);
    EXPECT_EQ(s.autoPowerOff, 600);
    EXPECT_EQ(s.earcupBalance, 44);
    EXPECT_EQ(s.eqIndex, 8);

    // Outputs start away from the values expected; sidetone starts true because false was written.
    // A read that returns true without filling its output is then caught.
    unsigned char mix = 0;
    bool sidetone = true;
    unsigned short seconds = 0;
    unsigned char index = 0;
    QString headset;
    QString dongle;
    EXPECT_TRUE(transport->readGameChatMix(mix));
    EXPECT_TRUE(transport->readSidetoneState(sidetone));
    EXPECT_TRUE(transport->readAutoPowerOff(seconds));
    EXPECT_TRUE(transport->readPeqIndex(index));
    EXPECT_TRUE(transport->readFwVersion(headset, false));
    EXPECT_TRUE(transport->readFwVersion(dongle, true));
    EXPECT_EQ(mix, 30);
    EXPECT_FALSE(sidetone);
    EXPECT_EQ(seconds, 600);
    EXPECT_EQ(index, 8);
    EXPECT_EQ(headset, QString::fromStdString(s.headsetFw));
    EXPECT_EQ(dongle, QString::fromStdString(s.dongleFw));
}

// writeLeftRightGain sends the left gain (key 09 29) and then the right (09 2A) as two separate
// requests, and the sim applies both.
TEST_F(ZephyraCommandFixture, RightGainIsSentOnlyAfterTheLeftWasTaken)
{
    auto sim = start(kPsHeadset);
    ASSERT_TRUE(transport->writeLeftRightGain(3, 4));
    auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].frame, (Bytes{0x05, 0x5A, 0x05, 0x00, 0x00, 0x09, 0x29, 0x00, 0x03}));
    EXPECT_EQ(requests[1].frame, (Bytes{0x05, 0x5A, 0x05, 0x00, 0x00, 0x09, 0x2A, 0x00, 0x04}));
    EXPECT_EQ(sim->settings().leftGain, 3);
    EXPECT_EQ(sim->settings().rightGain, 4);

    // The scripted reply puts status 01 after the 09 29 key, so the next left step is refused. The
    // request count rising only from 2 to 3 shows the right gain was then never sent.
    sim->scriptReply(0x0900, {response({0x00, 0x09, 0x29, 0x00, 0x01})});
    EXPECT_FALSE(transport->writeLeftRightGain(5, 6));
    EXPECT_EQ(sim->requests().size(), 3u);
}

// A battery read whose acknowledgement carries status 01 fails at once. The output keeps its 0x55,
// exactly one input report is read, and the scripted notification stays queued in the sim.
TEST_F(ZephyraCommandFixture, RefusedAcknowledgementSkipsTheNotification)
{
    auto sim = start(kPsHeadset);
    sim->scriptReply(0x0CD6, {response({0xD6, 0x0C, 0x01}), notification({0xD6, 0x0C, 0x00, 0x00, 0x40})});
    unsigned char level = 0x55;
    const int reads = sim->calls(Op::GetInputReport);
    EXPECT_FALSE(transport->readBatteryLevel(level));
    EXPECT_EQ(level, 0x55);
    EXPECT_EQ(sim->calls(Op::GetInputReport) - reads, 1);
    EXPECT_EQ(sim->pendingReports(), 1u);
}

// With headsetBehindDongle false, only requests the dongle answers for itself succeed: its own
// version and pairing, which is never routed. The headset version read fails.
TEST_F(ZephyraCommandFixture, DongleWithoutAHeadsetAnswersOnlyForItself)
{
    HidSim::ZephyraSim::Options options;
    options.productId = kPsDongle;
    options.headsetBehindDongle = false;
    plugAndOpen(options);
    transport = std::make_unique<ZephyraTransport>(*client);
    QString version;
    EXPECT_TRUE(transport->readFwVersion(version, true));
    EXPECT_FALSE(transport->readFwVersion(version, false));
    EXPECT_TRUE(transport->pairing());
}

// One reply case: the command id whose reply is scripted, the frames the sim returns for it in
// order, a runner that turns the call's result into an int through outcome or succeeds, and the
// int expected.
struct ReplyCase
{
    const char* name;
    uint16_t command;
    std::vector<Bytes> frames;
    std::function<int(ZephyraTransport&)> run;
    int expected; // value, or -1 for a failure that leaves the output alone
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZephyraReplyTest : public ZephyraCommandFixture, public ::testing::WithParamInterface<ReplyCase>
{
};

// Besides the result, each case needs currentFrameLength() to be 0 afterwards. The transport must
// hold no partly assembled frame, whether it took the reply or refused it.
TEST_P(ZephyraReplyTest, AcceptanceAndResult)
{
    auto sim = start(kPsHeadset);
    sim->scriptReply(GetParam().command, GetParam().frames);
    EXPECT_EQ(GetParam().run(*transport), GetParam().expected);
    EXPECT_EQ(transport->currentFrameLength(), 0u);
}

namespace {

// The bool runners start their output at true. A failed read is -1 only if it left that value
// alone, and a successful read yields 1 or 0.
int micMute(ZephyraTransport& t)
{
    bool muted = true;
    const bool ok = t.readMicMute(muted);
    return outcome(ok, muted, true);
}

int sidetone(ZephyraTransport& t)
{
    bool on = true;
    const bool ok = t.readSidetoneState(on);
    return outcome(ok, on, true);
}

int newFilm(ZephyraTransport& t)
{
    bool v = true;
    const bool ok = t.readIsNewFilm(v);
    return outcome(ok, v, true);
}

int poweredOn(ZephyraTransport& t)
{
    bool on = true;
    const bool ok = t.readPoweredOn(on);
    return outcome(ok, on, true);
}

// Starting at 0xEE lets outcome tell a failed byte read that kept its output from one that wrote
// it; the values the cases expect (0x30, 6, 0x40) all differ from it.
template <bool (ZephyraTransport::*op)(unsigned char&)>
int byteRead(ZephyraTransport& t)
{
    unsigned char v = 0xEE;
    const bool ok = (t.*op)(v);
    return outcome<unsigned char>(ok, v, 0xEE);
}

// 0xEEEE does the same for the 16-bit read; the 3600 the AutoPowerOff case expects cannot collide
// with it.
int autoPowerOff(ZephyraTransport& t)
{
    unsigned short v = 0xEEEE;
    const bool ok = t.readAutoPowerOff(v);
    return outcome<unsigned short>(ok, v, 0xEEEE);
}

// For write calls, which have no output: success maps to 1 and any failure to -1.
template <typename F>
std::function<int(ZephyraTransport&)> succeeds(F f)
{
    return [f](ZephyraTransport& t) { return f(t) ? 1 : -1; };
}

} // namespace

// Replies to 0x09xx commands carry the request's two-byte key, then a status, then the value; for
// 0x2Cxx and 0x1101 the status follows the command id directly. MicMute takes 00 as muted and FF
// as not muted and refuses 01, and sidetone refuses 02. Both VpLevel calls ignore a non-zero
// status. AmpGain refuses one byte too many and AutoPowerOff one too few. The battery level must
// arrive in a notification after a zero-status response; the same bytes in a second response are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Replies, ZephyraReplyTest,
    ::testing::Values(
        ReplyCase{"MicMuted", 0x0901, {response({0x01, 0x09, 0x22, 0x00, 0x00, 0x00})}, micMute, 1},
        ReplyCase{"MicNotMuted", 0x0901, {response({0x01, 0x09, 0x22, 0x00, 0x00, 0xFF})}, micMute, 0},
        ReplyCase{"MicOtherValue", 0x0901, {response({0x01, 0x09, 0x22, 0x00, 0x00, 0x01})}, micMute, -1},
        ReplyCase{"SidetoneOff", 0x2C83, {response({0x83, 0x2C, 0x00, 0x07, 0x00, 0x00})}, sidetone, 0},
        ReplyCase{"SidetoneTwo", 0x2C83, {response({0x83, 0x2C, 0x00, 0x07, 0x00, 0x02})}, sidetone, -1},
        ReplyCase{"SidetoneBadStatus", 0x2C83, {response({0x83, 0x2C, 0x01, 0x07, 0x00, 0x00})}, sidetone, -1},
        ReplyCase{"NewFilm", 0x0901, {response({0x01, 0x09, 0x2F, 0x00, 0x00, 0x0A})}, newFilm, 1},
        ReplyCase{"NotNewFilm", 0x0901, {response({0x01, 0x09, 0x2F, 0x00, 0x00, 0x0B})}, newFilm, 0},
        ReplyCase{"PoweredOff", 0x2C80, {response({0x80, 0x2C, 0x00})}, poweredOn, 0},
        ReplyCase{"EarcupBalance", 0x0901, {response({0x01, 0x09, 0x25, 0x00, 0x00, 0x30})},
                  byteRead<&ZephyraTransport::readEarcupBalance>, 0x30},
        ReplyCase{"EarcupBadStatus", 0x0901, {response({0x01, 0x09, 0x25, 0x00, 0x01, 0x30})},
                  byteRead<&ZephyraTransport::readEarcupBalance>, -1},
        ReplyCase{"AmpGainWrongLengthField", 0x0901, {response({0x01, 0x09, 0x28, 0x00, 0x00, 0x02, 0x00})},
                  byteRead<&ZephyraTransport::readAmpGain>, -1},
        ReplyCase{"VpLevelStatusIgnored", 0x0901, {response({0x01, 0x09, 0x20, 0x00, 0x03, 0x06})},
                  byteRead<&ZephyraTransport::readVpLevel>, 6},
        ReplyCase{"BatteryLevel", 0x0CD6,
                  {response({0xD6, 0x0C, 0x00}), notification({0xD6, 0x0C, 0x00, 0x00, 0x40})},
                  byteRead<&ZephyraTransport::readBatteryLevel>, 0x40},
        ReplyCase{"BatteryLevelOnlyInANotification", 0x0CD6,
                  {response({0xD6, 0x0C, 0x00}), response({0xD6, 0x0C, 0x00, 0x00, 0x40})},
                  byteRead<&ZephyraTransport::readBatteryLevel>, -1},
        ReplyCase{"AutoPowerOff", 0x2C83,
                  {response({0x83, 0x2C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x10, 0x0E, 0x01, 0x00, 0x10, 0x0E})},
                  autoPowerOff, 3600},
        ReplyCase{"AutoPowerOffTooShort", 0x2C83,
                  {response({0x83, 0x2C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x10, 0x0E, 0x01, 0x00, 0x10})},
                  autoPowerOff, -1},
        ReplyCase{"PeqIndexTaken", 0x0900, {response({0x00, 0x09, 0x00, 0x00, 0x00})},
                  succeeds([](ZephyraTransport& t) { return t.writePeqIndex(2); }), 1},
        ReplyCase{"PeqIndexRefused", 0x0900, {response({0x00, 0x09, 0x00, 0x00, 0x01})},
                  succeeds([](ZephyraTransport& t) { return t.writePeqIndex(2); }), -1},
        ReplyCase{"VpLevelWriteStatusIgnored", 0x0900, {response({0x00, 0x09, 0x20, 0x00, 0x01})},
                  succeeds([](ZephyraTransport& t) { return t.writeVpLevel(2); }), 1},
        ReplyCase{"GameChatBadStatus", 0x2C82, {response({0x82, 0x2C, 0x01, 0x0B, 0x00})},
                  succeeds([](ZephyraTransport& t) { return t.writeGameChatMix(2); }), -1},
        ReplyCase{"SidetoneWriteRefused", 0x2C82, {response({0x82, 0x2C, 0x01, 0x07, 0x00})},
                  succeeds([](ZephyraTransport& t) { return t.writeSidetoneState(true); }), -1},
        ReplyCase{"FactoryResetRefused", 0x1101, {response({0x01, 0x11, 0x01, 0x95})},
                  succeeds([](ZephyraTransport& t) { return t.factoryReset(); }), -1}),
    CaseName());
