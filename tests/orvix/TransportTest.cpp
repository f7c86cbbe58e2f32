/*
 * Checks R2ClibTransport against OrvixSim. Each test drives transport calls and compares the
 * logged accesses, the decoded results and the failure behaviour with exact expectations.
 * Table-driven cases share one fixture and clear the log before each case, so only that
 * operation's accesses are compared. The failure tests use failWhen to close the device
 * mid-sequence, then check that outputs keep their preset values, that deviceGone fires once and
 * that every later call fails. A transport built with no client is checked to refuse every
 * operation.
 */
#include "OrvixSim.h"

#include "orvix/R2ClibTransport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <string>

using Devices::R2ClibTransport;
using DeviceData::EqProfile;
using DeviceData::SoundMode;
using DeviceData::Status3D;

namespace {

// Members are built in declaration order, so sim exists before transport is given its address.
struct TransportFixture : ::testing::Test
{
    OrvixSim sim;
    R2ClibTransport transport{&sim};
};

// One operation, whether it must report success, and the exact access list it must produce.
struct SequenceCase
{
    std::string name;
    std::function<bool(R2ClibTransport&)> op;
    std::vector<Access> expected;
};

} // namespace

TEST_F(TransportFixture, OperationsSendTheirExactAccesses)
{
    // Read cases compare against values the headset model holds from construction, so their op
    // returns true only when both the call and the decoding succeed. write(0x12345) shows that
    // only the low 16 bits of the register reach the codec. For writeDsp32a16d, the address goes
    // out low half then high half, the value's low 16 bits follow, and the sequence ends with a
    // write of 1 to register 0.
    const std::vector<SequenceCase> cases = {
        {"charging on", [](R2ClibTransport& t) { return t.setBatteryChargingEnabled(true); },
         {Access::mcuCommand(0, 0x11)}},
        {"charging off", [](R2ClibTransport& t) { return t.setBatteryChargingEnabled(false); },
         {Access::mcuCommand(0, 0x10)}},
        {"eq profile", [](R2ClibTransport& t) { return t.writeEqProfile(EqProfile::Racing); },
         {Access::mcuCommand(2, 5)}},
        {"dfu", [](R2ClibTransport& t) { return t.switchToDFU(); }, {Access::mcuCommand(2, 0x5E)}},
        {"3d on is sent as 4", [](R2ClibTransport& t) { return t.setStatus3d(Status3D::On); },
         {Access::mcuCommand(3, 4)}},
        {"3d auto", [](R2ClibTransport& t) { return t.setStatus3d(Status3D::Auto); }, {Access::mcuCommand(3, 2)}},
        {"centralize", [](R2ClibTransport& t) { return t.centralize_3d(); }, {Access::mcuCommand(3, 3)}},
        {"recalibration", [](R2ClibTransport& t) { return t.startRecalibration(); },
         {Access::mcuCommand(3, 0x11)}},
        {"sound mode hi-res", [](R2ClibTransport& t) { return t.setSoundMode(SoundMode::HiRes); },
         {Access::mcuCommand(0x20, 10)}},
        {"codec write", [](R2ClibTransport& t) { return t.write(0x12345, 0xBEEF); },
         {Access::codecWrite(0x2345, 0xBEEF)}},
        {"dsp 32a16d write",
         [](R2ClibTransport& t) { return t.writeDsp32a16d(0x1800ABCD, 0x00051234); },
         {Access::codecWrite(1, 0xABCD), Access::codecWrite(2, 0x1800), Access::codecWrite(3, 0x1234),
          Access::codecWrite(4, 0x1234), Access::codecWrite(0, 1)}},
        {"dsp reset", [](R2ClibTransport& t) { return t.resetDsp(); }, {Access::wd(0x1800C000, 0x10EC, 2)}},
        {"memory write", [](R2ClibTransport& t) { return t.writeMemory(0x20000010, 7); },
         {Access::wd(0x20000010, 7)}},
        {"codec vid", [](R2ClibTransport& t) { return t.readCodecVid() == 0x0BDA; }, {Access::codecRead(0xFE)}},
        {"dsp vid", [](R2ClibTransport& t) { return t.readDspVid() == 0x10EC; }, {Access::rd(0x1800C1FC)}},
        {"host data pointer",
         [](R2ClibTransport& t) { return t.readHostDataAddr() == OrvixSim::HostAddress; },
         {Access::rd(0x18009070)}},
        {"dsp firmware",
         [](R2ClibTransport& t) {
             // Preset to 0, so a call that succeeded without writing v still fails the comparison.
             unsigned v = 0;
             return t.readWnx7000FwVersion(v) && v == 0x1A;
         },
         {Access::rd(0x1800C528)}},
        {"codec firmware",
         [](R2ClibTransport& t) {
             unsigned v = 0;
             return t.readAlc4042FwVersion(v) && v == 0x107;
         },
         {Access::rd(0x1800C544)}},
        {"battery",
         [](R2ClibTransport& t) {
             // -1 is never a decoded percentage, so an untouched output fails the check.
             double p = -1;
             return t.readBatteryPercentage(p) && p == 80.0;
         },
         {Access::mcuRead(0xC5)}},
    };
    // Clearing the log per case keeps earlier cases' accesses out of the comparison; SCOPED_TRACE
    // names the failing case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearLog();
        EXPECT_TRUE(c.op(transport));
        EXPECT_EQ(sim.log(), c.expected);
    }
}

TEST_F(TransportFixture, SuperRegisterReadsDecodeAndRejectOutOfRangeBytes)
{
    // Each case presets one MCU register, then checks the returned flag, the output after the
    // call, and that exactly one one-byte MCU read was made.
    struct ReadCase
    {
        std::string name;
        unsigned reg;
        QByteArray bytes;
        // Runs the read with an output preset to a sentinel; gives the result
        // and the output as a number.
        std::function<bool(R2ClibTransport&, int&)> op;
        bool ok;
        int value;
    };
    // A failing case expects its sentinel back: sound-mode byte 3 fails and leaves Stereo2_0,
    // which the table records as 1.
    auto soundMode = [](R2ClibTransport& t, int& v) {
        SoundMode m = SoundMode::Stereo2_0;
        const bool ok = t.readSoundMode(m);
        v = int(m);
        return ok;
    };
    auto status3d = [](R2ClibTransport& t, int& v) {
        Status3D s = Status3D::Manual;
        const bool ok = t.readStatus3D(s);
        v = int(s);
        return ok;
    };
    auto mute = [](R2ClibTransport& t, int& v) {
        bool m = true;
        const bool ok = t.readMicMute(m);
        v = m;
        return ok;
    };
    auto gd32 = [](R2ClibTransport& t, int& v) {
        unsigned char b = 99;
        const bool ok = t.readGd32FwVersion(b);
        v = b;
        return ok;
    };
    auto eq = [](R2ClibTransport& t, int& v) {
        EqProfile p = EqProfile::Music;
        const bool ok = t.readEqProfile(p);
        v = int(p);
        return ok;
    };
    // Scales by 10 before truncating so half percents show: byte 41 gives 0.5 percent, recorded as
    // 5; byte 240 gives 1000; and an empty read leaves the 99 sentinel, recorded as 990.
    auto battery = [](R2ClibTransport& t, int& v) {
        double p = 99;
        const bool ok = t.readBatteryPercentage(p);
        v = int(p * 10);
        return ok;
    };
    auto micLevel = [](R2ClibTransport& t, int& v) {
        unsigned char b = 99;
        const bool ok = t.readMicLevel(b);
        v = b;
        return ok;
    };
    // The accepted ranges are: sound mode up to 2, 3D status up to 3, mute 0 or 1, and a GD32
    // version of exactly one byte. The EQ profile byte passes through unchecked, 9 included, and
    // the mic level is copied as is.
    const std::vector<ReadCase> cases = {
        {"sound mode 2", 0xC3, QByteArray(1, 2), soundMode, true, 2},
        {"sound mode 3 fails", 0xC3, QByteArray(1, 3), soundMode, false, 1},
        {"3d status 3", 0xCB, QByteArray(1, 3), status3d, true, 3},
        {"3d status 4 fails", 0xCB, QByteArray(1, 4), status3d, false, 1},
        {"mute 1", 0xC7, QByteArray(1, 1), mute, true, 1},
        {"mute 0", 0xC7, QByteArray(1, 0), mute, true, 0},
        {"mute 2 fails", 0xC7, QByteArray(1, 2), mute, false, 1},
        {"gd32 version", 0xC6, QByteArray(1, char(240)), gd32, true, 240},
        {"gd32 needs exactly one byte", 0xC6, QByteArray(2, 7), gd32, false, 99},
        {"no byte at all", 0xC5, QByteArray(), battery, false, 990},
        {"eq profile unchecked", 0xC8, QByteArray(1, 9), eq, true, 9},
        {"battery 240", 0xC5, QByteArray(1, char(240)), battery, true, 1000},
        {"battery 41", 0xC5, QByteArray(1, 41), battery, true, 5},
        {"battery below 40 is 0", 0xC5, QByteArray(1, 0), battery, true, 0},
        {"mic level as is", 0xCD, QByteArray(1, char(150)), micLevel, true, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // setSuper goes straight to the model without admit, so it adds nothing to the log.
        sim.setSuper(c.reg, c.bytes);
        sim.clearLog();
        int value = 0;
        EXPECT_EQ(c.op(transport, value), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(sim.log(), std::vector<Access>{Access::mcuRead(c.reg)});
    }
}

TEST_F(TransportFixture, CodecReadIsBigEndianAndNeedsTwoBytes)
{
    // The 32-bit register argument is reduced to its low 16 bits in the access, so 0x11234 becomes
    // 0x1234. The two bytes read back are joined big-endian into 0x10EC.
    sim.setCodec(0x1234, 0x10EC);
    EXPECT_EQ(transport.readCodec16a16d(0x11234), 0x10ECu);
    EXPECT_EQ(sim.log(), std::vector<Access>{Access::codecRead(0x1234)});
    // The first queued read returns a single byte and the second none; both give 0. The third read
    // falls back to the register's own value.
    sim.queueReads(0x5A, 0x1234, {QByteArray(1, 0x10), QByteArray()});
    EXPECT_EQ(transport.read(0x1234), 0u);
    EXPECT_EQ(transport.read(0x1234), 0u);
    EXPECT_EQ(transport.read(0x1234), 0x10ECu);
}

TEST_F(TransportFixture, FailedAccessClosesTheDeviceOnceAndEveryLaterAccessFails)
{
    // The spy counts deviceGone emissions over the whole test.
    QSignalSpy gone(&sim, &Platform::R2ClibAPIClient::deviceGone);
    // Only the read of register 0xCB fails. Once it has, the device is closed, so every later
    // access fails on the closed check instead of the predicate.
    sim.failWhen([](const Access& a) { return a.kind == Access::ReadSuper && a.address == 0xCB; });

    Status3D s = Status3D::Manual;
    EXPECT_FALSE(transport.readStatus3D(s));
    // The output keeps its preset when the read fails.
    EXPECT_EQ(s, Status3D::Manual);
    EXPECT_EQ(gone.count(), 1);

    unsigned version = 77;
    EXPECT_FALSE(transport.readWnx7000FwVersion(version));
    EXPECT_EQ(version, 77u);
    EXPECT_EQ(transport.readDspVid(), 0u);
    EXPECT_EQ(transport.read(0xFE), 0u);
    EXPECT_FALSE(transport.setSoundMode(SoundMode::HiRes));
    EXPECT_FALSE(transport.writeDsp32a16d(1, 2));
    // writeDsp32a16d stopped at its first write.
    EXPECT_EQ(sim.log().back(), Access::codecWrite(1, 1));
    // Later failures on the closed device do not emit the signal again, and closing it once more
    // returns false.
    EXPECT_EQ(gone.count(), 1);
    EXPECT_FALSE(sim.closeDevice());
}

TEST(TransportWithoutClient, EveryOperationFails)
{
    // With a null client each call fails without touching its output, and value reads give 0.
    R2ClibTransport transport(nullptr);
    unsigned char b = 5;
    EXPECT_FALSE(transport.readMicLevel(b));
    EXPECT_EQ(b, 5);
    EXPECT_FALSE(transport.centralize_3d());
    EXPECT_EQ(transport.readMemory(0x10), 0u);
    EXPECT_FALSE(transport.writeMemory(0x10, 1));
    EXPECT_FALSE(transport.write(1, 1));
}
