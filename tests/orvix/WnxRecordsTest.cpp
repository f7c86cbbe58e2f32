/*
 * Tests the DSP record readers built on R2ClibTransport over OrvixSim. It covers the Q31 and
 * battery converters, the host record and its flag handshake, the meters and params id tables, and
 * the command queue. Record tests construct the readers directly at the model's addresses and
 * compare the exact DSP accesses they make. The fixture turns off the simulated DSP's flag
 * clearing, so a raised flag stays raised until a test's clock hook clears it. ManualClock
 * advances time by hand at each wait step.
 */
#include "ManualClock.h"
#include "OrvixSim.h"

#include "orvix/Converters.h"
#include "orvix/R2ClibTransport.h"
#include "orvix/WnxCommandQueue2.h"
#include "orvix/WnxHostData2.h"
#include "orvix/WnxMeters2.h"
#include "orvix/WnxParams2.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Devices;

namespace {

constexpr unsigned Host = OrvixSim::HostAddress;

struct RecordsFixture : ::testing::Test
{
    // With the DSP not responding, flags stay set unless a test clears them, which keeps the wait
    // tests deterministic.
    RecordsFixture() { sim.setDspResponding(false); }

    OrvixSim sim;
    R2ClibTransport transport{&sim};
    ManualClock clock;
};

} // namespace

TEST(Converters, Q31ConversionsScaleAndSaturate)
{
    // Distances scale so that 34300 cm is full scale. 17150 cm is half, 0x40000000; anything at or
    // above full scale saturates at 0x7FFFFFFF; the negative end stops at 0x80000001 rather than
    // 0x80000000; and NaN maps to 0.
    EXPECT_EQ(Converters::CmToWnxUint(34300), 0x7FFFFFFFu);
    EXPECT_EQ(Converters::CmToWnxUint(1e9), 0x7FFFFFFFu);
    EXPECT_EQ(Converters::CmToWnxUint(-34300), 0x80000001u);
    EXPECT_EQ(Converters::CmToWnxUint(17150), 0x40000000u);
    EXPECT_EQ(Converters::CmToWnxUint(0), 0u);
    EXPECT_EQ(Converters::CmToWnxUint(std::nan("")), 0u);
    EXPECT_DOUBLE_EQ(Converters::WnxUintToCm(0x40000000), 17150.0);
    EXPECT_DOUBLE_EQ(Converters::WnxUintToCm(0xC0000000), -17150.0);
    // Room ambience uses 100 as full scale, so 50 maps to half scale and -100 to the same negative
    // limit as distances.
    EXPECT_EQ(Converters::RoomAmbienceToWnxUint(50), 0x40000000u);
    EXPECT_EQ(Converters::RoomAmbienceToWnxUint(100), 0x7FFFFFFFu);
    EXPECT_EQ(Converters::RoomAmbienceToWnxUint(-100), 0x80000001u);
    EXPECT_DOUBLE_EQ(Converters::WnxUintToRoomAmbience(0x40000000), 50.0);
    // A value round-trips within single precision.
    EXPECT_NEAR(Converters::WnxUintToCm(Converters::CmToWnxUint(56.5)), 56.5, 1e-3);
}

TEST(Converters, BatteryAndVoltage)
{
    // Bytes up to 40 read as 0 percent and 240 as 100, linear in between. Each step above 40 adds
    // 0.5 percent, as byte 41 shows.
    EXPECT_DOUBLE_EQ(Converters::ByteToBatteryPercentage(240), 100.0);
    EXPECT_DOUBLE_EQ(Converters::ByteToBatteryPercentage(40), 0.0);
    EXPECT_DOUBLE_EQ(Converters::ByteToBatteryPercentage(0), 0.0);
    EXPECT_DOUBLE_EQ(Converters::ByteToBatteryPercentage(41), 0.5);
    EXPECT_NEAR(Converters::ByteToVoltage(100), 3.5742, 1e-4);
}

TEST_F(RecordsFixture, HostRecordReadsItsFieldsOnlyWithTheMagic)
{
    // Field 0 holds the magic. Any other value makes the record invalid after reading only that
    // word, and its getters then return 0.
    sim.setHostField(0, 0x32444858);
    sim.clearLog();
    WnxHostData2 bad(&transport, Host);
    EXPECT_FALSE(bad.isValid());
    EXPECT_EQ(sim.log(), std::vector<Access>{Access::rd(Host)});
    EXPECT_EQ(bad.getWnxCmdQueueLen(), 0u);

    sim.setHostField(0, WnxHostData2::Magic);
    sim.clearLog();
    WnxHostData2 good(&transport, Host);
    EXPECT_TRUE(good.isValid());
    // With the magic present, construction reads the fields in this fixed order, reading fields 9
    // and 8 twice; the getters then report the model's layout.
    const std::vector<Access> expected = {
        Access::rd(Host),          Access::rd(Host + 4 * 9),  Access::rd(Host + 4 * 8),
        Access::rd(Host + 4 * 10), Access::rd(Host + 4 * 9),  Access::rd(Host + 4 * 8),
        Access::rd(Host + 4 * 6),  Access::rd(Host + 4 * 13), Access::rd(Host + 4 * 12),
    };
    EXPECT_EQ(sim.log(), expected);
    EXPECT_EQ(good.getWnxMeter2IdsAddr(), OrvixSim::IdsAddress);
    EXPECT_EQ(good.getWnxParamsIdsAddr(), OrvixSim::IdsAddress);
    EXPECT_EQ(good.getWnxMetersCount(), 7u);
    EXPECT_EQ(good.getWnxParamsCount(), 7u);
    EXPECT_EQ(good.getWnxMeter2ValuesAddr(), OrvixSim::MetersAddress);
    EXPECT_EQ(good.getWnxParamsValuesAddr(), OrvixSim::ParamsAddress);
    EXPECT_EQ(good.getWnxCmdQueueAddr(), OrvixSim::QueueAddress);
    EXPECT_EQ(good.getWnxCmdQueueLen(), OrvixSim::QueueLength);

    // A host pointer of 0 (what a failed read gives) is not read at all.
    sim.clearLog();
    EXPECT_FALSE(WnxHostData2(&transport, 0).isValid());
    EXPECT_TRUE(sim.log().empty());
}

TEST_F(RecordsFixture, WaitForUpdateRaisesTheFlagAndPollsUntilCleared)
{
    // The clock is passed in, so waiting advances ManualClock rather than taking real time.
    WnxHostData2 host(&transport, Host, &clock);
    ASSERT_TRUE(host.isValid());

    // The DSP has cleared the flag by the first look.
    clock.onSleep = [&](qint64) { sim.setHostField(14, 0); };
    sim.clearLog();
    // Waiting on the command queue sets field 14 to 1, sleeps once, then reads it back. The hook
    // cleared the flag during that sleep, so one write, one read and one sleep suffice.
    EXPECT_TRUE(host.waitForUpdate(WnxHostData2::WaitCommandQueue, 1000));
    EXPECT_EQ(sim.log(), (std::vector<Access>{Access::wd(Host + 4 * 14, 1), Access::rd(Host + 4 * 14)}));
    EXPECT_EQ(clock.sleeps, 1);

    // The DSP never answers: the wait ends after the timeout.
    clock.onSleep = nullptr;
    clock.sleeps = 0;
    sim.clearLog();
    EXPECT_FALSE(host.waitForUpdate(WnxHostData2::WaitMeters, 1000));
    // The meters flag is field 11.
    EXPECT_EQ(sim.log().front(), Access::wd(Host + 4 * 11, 1));
    // One look after the first 5 ms, then one per 5 ms until 1000 ms passed.
    EXPECT_EQ(clock.sleeps, 200);
    // The 201 accesses are the flag write plus one read per sleep: 1000 ms in 5 ms steps gives 200
    // sleeps.
    EXPECT_EQ(sim.log().size(), 201u);

    // Cleared during the wait, on the params flag.
    const qint64 start = clock.now;
    // The hook clears the params flag, field 7, once 50 ms have passed. That happens on the tenth
    // 5 ms sleep, so the read after it sees 0.
    clock.onSleep = [&](qint64 now) {
        if (now >= start + 50)
            sim.setHostField(7, 0);
    };
    clock.sleeps = 0;
    EXPECT_TRUE(host.waitForUpdate(WnxHostData2::WaitParams, 1000));
    EXPECT_EQ(clock.sleeps, 10);
}

TEST_F(RecordsFixture, WaitForUpdateFailsOnAFailedAccess)
{
    WnxHostData2 host(&transport, Host, &clock);
    ASSERT_TRUE(host.isValid());

    // A failed read of the flag is not taken for a cleared flag.
    sim.failWhen([](const Access& a) { return a.kind == Access::ReadDsp && a.address == Host + 4 * 7; });
    EXPECT_FALSE(host.waitForUpdate(WnxHostData2::WaitParams, 1000));
    // The failed read ends the wait after its single sleep instead of polling until the timeout.
    EXPECT_EQ(clock.sleeps, 1);

    // The failure closed the device, so it is reopened before the next case.
    sim.openDevice();
    sim.failWhen([](const Access& a) { return a.kind == Access::WriteDsp; });
    clock.sleeps = 0;
    EXPECT_FALSE(host.waitForUpdate(WnxHostData2::WaitParams, 1000));
    // When raising the flag fails, the wait returns before any sleep.
    EXPECT_EQ(clock.sleeps, 0);
}

TEST_F(RecordsFixture, HeadPositionMapsCrossedIdsAndSkipsUnsupportedOnes)
{
    // The model publishes this quaternion in meters 13 to 16.
    sim.setHeadPosition(QQuaternion(0.5f, 0.25f, -0.125f, 0.75f));
    WnxMeters2 meters(&transport, OrvixSim::IdsAddress, 7, OrvixSim::MetersAddress);
    ASSERT_TRUE(meters.isValid());
    QQuaternion q;
    ASSERT_TRUE(meters.readHeadPosition(q));
    EXPECT_FLOAT_EQ(q.scalar(), 0.5f);
    EXPECT_FLOAT_EQ(q.x(), 0.25f);
    EXPECT_FLOAT_EQ(q.y(), -0.125f);
    EXPECT_FLOAT_EQ(q.z(), 0.75f);
    // Id 14 holds x in Q31 form, while id 12 reads as 0.
    EXPECT_EQ(meters.readFieldRecord(14), OrvixSim::ToQ31(0.25));
    EXPECT_EQ(meters.readFieldRecord(12), 0u);

    // Without id 16 the y part is 0 and the id is never read.
    sim.setIds({13, 14, 15});
    WnxMeters2 partial(&transport, OrvixSim::IdsAddress, 3, OrvixSim::MetersAddress);
    sim.clearLog();
    // Only ids in the table are read, in the order 13, 14, 15. Id 15 supplies z, so the parts are
    // crossed: 15 gives z and 16 gives y.
    ASSERT_TRUE(partial.readHeadPosition(q));
    EXPECT_FLOAT_EQ(q.y(), 0.0f);
    EXPECT_FLOAT_EQ(q.z(), 0.75f);
    EXPECT_EQ(sim.log(), (std::vector<Access>{Access::rd(OrvixSim::MetersAddress + 4 * 13),
                                              Access::rd(OrvixSim::MetersAddress + 4 * 14),
                                              Access::rd(OrvixSim::MetersAddress + 4 * 15)}));

    // A failed read of a supported id fails the call and leaves q alone.
    sim.failWhen([](const Access& a) { return a.address == OrvixSim::MetersAddress + 4 * 15; });
    // q is preset so the test can see it was not partly overwritten.
    q = QQuaternion(1, 2, 3, 4);
    EXPECT_FALSE(partial.readHeadPosition(q));
    EXPECT_EQ(q, QQuaternion(1, 2, 3, 4));
}

TEST_F(RecordsFixture, IdTablesAreCheckedBeforeUse)
{
    struct Case
    {
        const char* name;
        unsigned address;
        unsigned count;
        bool valid;
    };
    // Valid tables read one word per entry during construction, and invalid ones are rejected
    // before any access. 256 entries are accepted but 0xFFFFFFFF is not. A table at 0xFFFFFFF0
    // with 8 four-byte entries would run past the 32-bit address space.
    const Case cases[] = {
        {"normal", OrvixSim::IdsAddress, 7, true},
        {"no address", 0, 7, false},
        {"no entries", OrvixSim::IdsAddress, 0, false},
        {"largest count", OrvixSim::IdsAddress, 256, true},
        {"count too large", OrvixSim::IdsAddress, 0xFFFFFFFF, false},
        {"past the end of memory", 0xFFFFFFF0, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearLog();
        WnxParams2 params(&transport, c.address, c.count, OrvixSim::ParamsAddress);
        EXPECT_EQ(params.isValid(), c.valid);
        EXPECT_EQ(sim.log().size(), c.valid ? c.count : 0u);
    }
    // A values address of 0 or a null transport also makes the record invalid.
    EXPECT_FALSE(WnxParams2(&transport, OrvixSim::IdsAddress, 7, 0).isValid());
    EXPECT_FALSE(WnxMeters2(nullptr, OrvixSim::IdsAddress, 7, OrvixSim::MetersAddress).isValid());
}

TEST_F(RecordsFixture, ParamsReadSupportedIdsInCentimetres)
{
    // Param 10 is read back as head circumference and param 11 as room ambience; the inter-aural
    // arc comes from the model's own initial value.
    sim.setParamWord(10, Converters::CmToWnxUint(56.0));
    sim.setParamWord(11, Converters::RoomAmbienceToWnxUint(40.0));
    WnxParams2 params(&transport, OrvixSim::IdsAddress, 7, OrvixSim::ParamsAddress);
    ASSERT_TRUE(params.isValid());
    double v = 0;
    ASSERT_TRUE(params.readHeadCircumference(v));
    EXPECT_NEAR(v, 56.0, 1e-3);
    ASSERT_TRUE(params.readInterAuralArc(v));
    EXPECT_NEAR(v, 30.0, 1e-3);
    ASSERT_TRUE(params.readRoomAmbience(v));
    EXPECT_NEAR(v, 40.0, 1e-4);

    sim.clearLog();
    unsigned word = 5;
    // An id the table lacks fails without any access and leaves the output alone.
    EXPECT_FALSE(params.readFieldRecord(12, word));
    EXPECT_EQ(word, 5u);
    EXPECT_TRUE(sim.log().empty());
}

TEST_F(RecordsFixture, CommandQueueLeavesASpareWord)
{
    constexpr unsigned Q = OrvixSim::QueueAddress;
    // The queue holds a leading 0 word, then id/value pairs, then a 0xFFFFFFFF end marker, with
    // one word kept spare.
    WnxCommandQueue2 queue(&transport, Q, 8);
    ASSERT_TRUE(queue.isValid());

    sim.clearLog();
    // Three pairs would need 1 + 6 + 1 = 8 words, the whole queue, so they are rejected before any
    // write.
    EXPECT_FALSE(queue.setParams({{10, 1}, {9, 2}, {11, 3}}));
    EXPECT_TRUE(sim.log().empty());

    // Two pairs need 6 words and are written in order, with the end marker last.
    EXPECT_TRUE(queue.setParams({{10, 1}, {9, 2}}));
    EXPECT_EQ(sim.log(), (std::vector<Access>{Access::wd(Q, 0), Access::wd(Q + 4, 10), Access::wd(Q + 8, 1),
                                              Access::wd(Q + 12, 9), Access::wd(Q + 16, 2),
                                              Access::wd(Q + 20, 0xFFFFFFFF)}));

    sim.clearLog();
    // An empty list still writes the leading word and the end marker.
    EXPECT_TRUE(queue.setParams({}));
    EXPECT_EQ(sim.log(), (std::vector<Access>{Access::wd(Q, 0), Access::wd(Q + 4, 0xFFFFFFFF)}));

    // The first failed write ends the list.
    sim.failWhen([&](const Access& a) { return a.address == Q + 8; });
    sim.clearLog();
    EXPECT_FALSE(queue.setParams({{10, 1}, {9, 2}}));
    // Writing stops at the failing third word, so the log holds the leading word, the first id and
    // the failed value.
    EXPECT_EQ(sim.log().size(), 3u);

    // The failure closed the device, so it is reopened first.
    sim.openDevice();
    sim.clearLog();
    EXPECT_TRUE(queue.setParam({11, 7}));
    EXPECT_EQ(sim.log(), (std::vector<Access>{Access::wd(Q, 0), Access::wd(Q + 4, 11), Access::wd(Q + 8, 7),
                                              Access::wd(Q + 12, 0xFFFFFFFF)}));
    // A single pair does not fit a queue shorter than four words.
    sim.clearLog();
    EXPECT_FALSE(WnxCommandQueue2(&transport, Q, 3).setParam({11, 7}));
    EXPECT_TRUE(sim.log().empty());
    // A queue address or length of 0 makes the queue invalid.
    EXPECT_FALSE(WnxCommandQueue2(&transport, 0, 8).isValid());
    EXPECT_FALSE(WnxCommandQueue2(&transport, Q, 0).isValid());
}
