/*
 * Tests equalizer record transfers over the simulated bus. readEqBands fetches the stored wire
 * record for one custom equalizer id and decodes it. The RecordReplyBounds cases show which reply
 * lengths, ids and statuses it accepts, and that a refused reply leaves the caller's ZephyraEq
 * unchanged. writeEqBands sends live coefficients, then reclaims space for and saves the wire
 * record and the coefficient record. The other tests pin that order, the report count, the key
 * echo check, the read budget and an empty band list that sends nothing.
 */
#include "ZephyraBusFixture.h"
#include "ZephyraFrames.h"
#include "zephyra/ZephyraConverters.h"
#include "zephyra/ZephyraTransport.h"

using namespace ZephyraFrames;
using Devices::ZephyraEq;
using Devices::ZephyraTransport;
using HidSim::Op;

namespace {

// Base keys of the two stored records. The sim files each record under base plus equalizer id, and
// the key travels low byte first, so id 2's wire key 0xEF02 appears as 02 EF in the read request.
constexpr uint16_t kWireKey = 0xEF00;
constexpr uint16_t kCoefKey = 0xE42C;

// Every band gets different frequency, gain, bandwidth, extra and first wire byte, and the header
// is non-zero, so a field dropped or swapped between bands breaks the round trip.
ZephyraEq tenBands()
{
    ZephyraEq eq;
    eq.headerByte = 0x11;
    eq.headerValue = 0xA1B2C3D4;
    const int32_t frequencies[] = {3200, 6400, 12500, 25000, 50000, 100000, 200000, 400000, 800000, 1600000};
    for (int i = 0; i < 10; ++i) {
        Devices::ZephyraEqBand band;
        band.frequency = frequencies[i];
        band.gain = (i - 5) * 150;
        band.bandwidth = frequencies[i] / 2;
        band.extra = i;
        band.wireByte0 = static_cast<uint8_t>(i);
        band.wireByte1 = 0x02;
        eq.bands.push_back(band);
    }
    return eq;
}

// A record-read reply whose length field is `declared`, carrying
// `declared - 7` record bytes (zeros) for custom equalizer `id`.
Bytes recordReply(uint8_t id, size_t declared)
{
    // After the length come command 0x0A0C, a zero status at index 6, the id, EF and two zero
    // bytes: seven bytes, so the record is declared - 7 bytes. Resizing to declared + 4 adds the
    // four frame header bytes.
    Bytes f{0x05, 0x5B, static_cast<uint8_t>(declared), 0x00, 0x0C, 0x0A, 0x00, id, 0xEF, 0x00, 0x00};
    f.resize(declared + 4, 0);
    return f;
}

uint16_t commandOf(const Bytes& frame)
{
    // Frames start with a four-byte header, so the command id is the little-endian value at
    // indexes 4 and 5.
    return static_cast<uint16_t>(frame[4] | (frame[5] << 8));
}

} // namespace

class ZephyraEqCommandTest : public ZephyraTransportFixture
{
};

TEST_F(ZephyraEqCommandTest, ReadsTheStoredWireRecord)
{
    auto sim = start(kPsDongle);
    const ZephyraEq stored = tenBands();
    // The record is stored exactly as the converter encodes it, so the equality below checks
    // GetEqBytes and the transport's decoding together.
    sim->update([&](auto& s) { s.nvRecords[kWireKey + 2] = Devices::ZephyraConverters::GetEqBytes(stored); });
    ZephyraEq eq;
    ASSERT_TRUE(transport->readEqBands(2, eq));
    EXPECT_EQ(eq, stored);
    EXPECT_EQ(sim->written().front(), outputReport(0x80, {0x05, 0x5A, 0x06, 0x00, 0x0C, 0x0A, 0x02, 0xEF, 0xE8, 0x03}));
}

struct RecordCase
{
    const char* name;
    Bytes reply;
    bool accepted;
    size_t bands;
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZephyraRecordReplyTest : public ZephyraEqCommandTest, public ::testing::WithParamInterface<RecordCase>
{
};

// A refused reply must leave headerByte at the preset 0x77 and the band list empty; an accepted
// one overwrites the header with the reply's zeros.
TEST_P(ZephyraRecordReplyTest, RecordReplyBounds)
{
    auto sim = start(kPsHeadset);
    sim->scriptReply(0x0A0C, {GetParam().reply});
    ZephyraEq eq;
    eq.headerByte = 0x77;
    EXPECT_EQ(transport->readEqBands(1, eq), GetParam().accepted);
    EXPECT_EQ(eq.bands.size(), GetParam().bands);
    EXPECT_EQ(eq.headerByte, GetParam().accepted ? 0 : 0x77);
}

// Record bytes are declared - 7: 30 gives 23 (one band) and 192 gives 185 (ten bands, GetEqBytes'
// size for tenBands), so a record is 5 bytes plus 18 per band. 193 exceeds ten bands, 31 leaves a
// partial band and 19 is below one band. Id 2 answers a request for id 1, and status 01 at index 6
// marks a failed read.
INSTANTIATE_TEST_SUITE_P(
    Replies, ZephyraRecordReplyTest,
    ::testing::Values(RecordCase{"OneBand", recordReply(1, 30), true, 1},
                      RecordCase{"TenBands", recordReply(1, 192), true, 10},
                      RecordCase{"LengthAboveTenBands", recordReply(1, 193), false, 0},
                      RecordCase{"NotWholeBands", recordReply(1, 31), false, 0},
                      RecordCase{"OtherEqualizer", recordReply(2, 30), false, 0},
                      RecordCase{"ShorterThanTheMinimum", recordReply(1, 19), false, 0},
                      RecordCase{"FailedStatus", [] {
                                     Bytes f = recordReply(1, 30);
                                     f[6] = 0x01;
                                     return f;
                                 }(),
                                 false, 0}),
    CaseName());

TEST_F(ZephyraEqCommandTest, WritesCoefficientsAndBothRecords)
{
    auto sim = start(kPsDongle);
    const ZephyraEq eq = tenBands();
    const auto wire = Devices::ZephyraConverters::GetEqBytes(eq);
    const auto coef = Devices::ZephyraConverters::GetCoefBytes(eq);
    ASSERT_EQ(wire.size(), 185u);
    ASSERT_EQ(coef.size(), 844u);

    ASSERT_TRUE(transport->writeEqBands(3, eq));
    const auto s = sim->settings();
    EXPECT_EQ(s.liveCoefficients, coef);
    EXPECT_EQ(s.nvRecords.at(kWireKey + 3), wire);
    EXPECT_EQ(s.nvRecords.at(kCoefKey + 3), coef);
    // Each save follows a 0x0A03 step, and the sim logs the size each step asked to reclaim, wire
    // record first.
    EXPECT_EQ(s.reclaimed, (std::vector<uint16_t>{185, 844}));

    std::vector<uint16_t> commands;
    for (const auto& request : sim->requests()) {
        commands.push_back(commandOf(request.frame));
        EXPECT_TRUE(request.routed);
    }
    EXPECT_EQ(commands, (std::vector<uint16_t>{0x0E03, 0x0A03, 0x0A0D, 0x0A03, 0x0A0D}));
    const Bytes coefFrame = sim->requests().back().frame;
    // The length 50 03 is 0x0350 = 848: the 2-byte command, key 2F E4 (0xE42F, kCoefKey + 3) and
    // 844 coefficient bytes.
    EXPECT_EQ(Bytes(coefFrame.begin(), coefFrame.begin() + 8), (Bytes{0x05, 0x5A, 0x50, 0x03, 0x0D, 0x0A, 0x2F, 0xE4}));

    // The coefficient record spans 15 output reports, each routed.
    const auto reports = sim->written();
    size_t coefReports = 0;
    // A report holds at most 59 frame bytes after its 3-byte header. The 852-byte coefficient
    // frame needs 15 reports, and the 193-byte wire save needs 4, which gives the total below for
    // the five commands in order.
    for (size_t i = reports.size() - 15; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i][2], 0x80);
        coefReports += reports[i][1] > 0 ? 1 : 0;
    }
    EXPECT_EQ(coefReports, 15u);
    EXPECT_EQ(reports.size(), 15u + 1 + 4 + 1 + 15);
}

TEST_F(ZephyraEqCommandTest, FailedRealtimeStepStillStoresBothRecords)
{
    auto sim = start(kPsHeadset);
    // The live step is refused, yet the write still stores both records for id 0 before it reports
    // failure.
    sim->setStatus(0x0E03, 1);
    EXPECT_FALSE(transport->writeEqBands(0, tenBands()));
    const auto s = sim->settings();
    EXPECT_TRUE(s.liveCoefficients.empty());
    EXPECT_EQ(s.nvRecords.count(kWireKey), 1u);
    EXPECT_EQ(s.nvRecords.count(kCoefKey), 1u);
}

TEST_F(ZephyraEqCommandTest, CoefficientSaveMustEchoItsKey)
{
    auto sim = start(kPsHeadset);
    // The first scripted reply answers the wire save with id 1's key. The second is taken by the
    // coefficient save, so the write fails only at its last step, after all five requests went
    // out.
    sim->scriptReply(0x0A0D, {response({0x0D, 0x0A, 0x00, 0x01, 0xEF})});
    sim->scriptReply(0x0A0D, {response({0x0D, 0x0A, 0x00, 0x2C, 0xE4})}); // key of id 0, not 1
    EXPECT_FALSE(transport->writeEqBands(1, tenBands()));
    EXPECT_EQ(sim->requests().size(), 5u);
}

// kLongReadBudget holds only while writeEqBands runs; a later read of a silent reply stops after
// kReadBudget reads.
TEST_F(ZephyraEqCommandTest, EqualizerWriteWaitsLongerThenRestoresTheBudget)
{
    auto sim = start(kPsHeadset);
    sim->setSilent(0x0E03, true);
    int before = sim->calls(Op::GetInputReport);
    EXPECT_FALSE(transport->writeEqBands(0, tenBands()));
    // 40 empty reads for the silent step, one read per answered step.
    EXPECT_EQ(sim->calls(Op::GetInputReport) - before, ZephyraTransport::kLongReadBudget + 4);

    before = sim->calls(Op::GetInputReport);
    Devices::ZephyraEq unused;
    sim->setSilent(0x0A0C, true);
    EXPECT_FALSE(transport->readEqBands(0, unused));
    EXPECT_EQ(sim->calls(Op::GetInputReport) - before, ZephyraTransport::kReadBudget);
}

TEST_F(ZephyraEqCommandTest, BandsTheDesignRefusesAreNotSent)
{
    auto sim = start(kPsHeadset);
    ZephyraEq empty;
    // An empty band list is refused before any frame is built or sent.
    EXPECT_FALSE(transport->writeEqBands(0, empty));
    EXPECT_TRUE(sim->requests().empty());
}
