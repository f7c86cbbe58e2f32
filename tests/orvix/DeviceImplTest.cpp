/*
 * Exercises DeviceImpl against the OrvixSim simulated codec and checks both its results and the
 * exact bus accesses the sim logs. Each test builds the device on a worker thread through
 * BuildOnWorker, which passes in the shared stepped clock for DSP handshakes. Anything set on the
 * sim before construction (param words, ids, host fields, failure predicates) shapes what
 * construction reads and whether the device ends up valid. Calling clearLog before an action keeps
 * only that action's accesses in the log. Case tables use SCOPED_TRACE so that a failing assertion
 * names its case.
 */
#include "ManualClock.h"
#include "PollUntil.h"
#include "OrvixSim.h"

#include "orvix/Converters.h"
#include "orvix/DeviceImpl.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <memory>
#include <thread>

using namespace Devices;
using DeviceData::PersonalizationSettings;

namespace {

// Host and Queue anchor the expected DSP writes: Host + 4 * n is the n-th 32-bit host field, and
// Queue + 4 * n is the n-th queue word.
constexpr unsigned Host = OrvixSim::HostAddress;
constexpr unsigned Queue = OrvixSim::QueueAddress;

// DSP handshakes run on virtual time, with a real millisecond per step for
// the simulated DSP to answer, so a DSP that never answers costs no second.
ManualClock& SteppedClock()
{
    // Function-local static, so every device built in the process shares one clock; yieldMs is set
    // again on each call.
    static ManualClock clock;
    clock.yieldMs = 1;
    return clock;
}

// Builds the device on a worker thread, as the hardware bus does.
std::shared_ptr<DeviceImpl> BuildOnWorker(OrvixSim& sim, bool headTracking = true)
{
    std::shared_ptr<DeviceImpl> device;
    // The lambda captures device by reference, and the join must come before the return or device
    // could still be empty. Construction runs on a thread other than the test's.
    std::thread worker([&] { device = std::make_shared<DeviceImpl>(&sim, headTracking, &SteppedClock()); });
    worker.join();
    return device;
}

// Waits on real time through pollUntil and returns its result; the default budget is 5000 ms.
bool WaitFor(const std::function<bool()>& pred, int ms = 5000)
{
    return QuarnelTest::pollUntil(pred, std::chrono::milliseconds(ms));
}

} // namespace

TEST(OrvixDevice, ValidDeviceReadsIdsFirmwareSoundModeAndPersonalization)
{
    OrvixSim sim;
    // Param ids 10, 9 and 11 carry head circumference, inter-aural arc and room ambience, as the
    // readbacks at the end of this test confirm.
    sim.setParamWord(10, Converters::CmToWnxUint(56.0));
    sim.setParamWord(9, Converters::CmToWnxUint(30.0));
    sim.setParamWord(11, Converters::RoomAmbienceToWnxUint(40.0));
    auto device = BuildOnWorker(sim, false);

    ASSERT_TRUE(device->isValid());
    EXPECT_EQ(device->getCategory(), DeviceCategory::Hardware);
    EXPECT_EQ(device->getDeviceType(), DeviceType::Orvix);
    EXPECT_EQ(device->getOrvixDevice(), static_cast<IDeviceMain*>(device.get()));
    EXPECT_EQ(device->getZephyraDevice(), nullptr);
    EXPECT_FALSE(device->isHeadtrackingAvailable());

    // Construction starts with a codec read and then two DSP reads, in this order; the next test
    // shows that a failed check stops at this point.
    const auto log = sim.log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], Access::codecRead(0xFE));
    EXPECT_EQ(log[1], Access::rd(0x1800C1FC));
    EXPECT_EQ(log[2], Access::rd(0x18009070));

    unsigned alc = 0, gd32 = 0, wnx = 0;
    ASSERT_TRUE(device->loadFwVersions(alc, gd32, wnx));
    EXPECT_EQ(alc, 7u); // lowest byte of 0x107
    EXPECT_EQ(gd32, 12u);
    EXPECT_EQ(wnx, 26u);

    // mode and available start at values other than the expected ones, so the assertions prove
    // that loadSoundMode wrote them.
    DeviceData::SoundMode mode = DeviceData::SoundMode::HiRes;
    bool available = false;
    ASSERT_TRUE(device->loadSoundMode(mode, available));
    EXPECT_TRUE(available);
    EXPECT_EQ(mode, DeviceData::SoundMode::Stereo2_0);

    bool wnxValid = false;
    ASSERT_TRUE(device->loadWnxValid(wnxValid));
    EXPECT_TRUE(wnxValid);
    PersonalizationSettings s;
    ASSERT_TRUE(device->loadPersonalizationSettings(s));
    EXPECT_NEAR(s.getHeadCircumference(UnitsType_Centimeters), 56.0, 1e-3);
    EXPECT_NEAR(s.getInterAuralArc(UnitsType_Centimeters), 30.0, 1e-3);
    EXPECT_NEAR(s.getRoomAmbience(), 40.0, 1e-4);
}

TEST(OrvixDevice, WrongIdsGiveAnInvalidDevice)
{
    {
        SCOPED_TRACE("codec vendor id of the chip maker");
        OrvixSim sim;
        // With the codec id replaced, the log holds only the codec read: the DSP is never touched.
        sim.setCodec(0xFE, 0x10EC);
        auto device = BuildOnWorker(sim);
        EXPECT_FALSE(device->isValid());
        EXPECT_EQ(sim.log(), std::vector<Access>{Access::codecRead(0xFE)});
    }
    {
        SCOPED_TRACE("wrong DSP vendor id");
        OrvixSim sim;
        // A wrong DSP vendor id stops construction after its second access.
        sim.setWord(0x1800C1FC, 0x10ED);
        auto device = BuildOnWorker(sim);
        EXPECT_FALSE(device->isValid());
        EXPECT_EQ(sim.log(), (std::vector<Access>{Access::codecRead(0xFE), Access::rd(0x1800C1FC)}));
    }
    {
        SCOPED_TRACE("firmware version unreadable");
        OrvixSim sim;
        // Every access to that address fails, so the version read fails. The device is invalid and
        // deviceGone is reported exactly once.
        sim.failWhen([](const Access& a) { return a.address == 0x1800C544; });
        auto device = BuildOnWorker(sim);
        EXPECT_FALSE(device->isValid());
        EXPECT_EQ(sim.deviceGoneCount(), 1);
    }
}

TEST(OrvixDevice, Gd32VersionIsReadAgainWhenSuspicious)
{
    struct Case
    {
        const char* name;
        QByteArray first;
        QByteArray second;
        int reads;
        unsigned version;
    };
    // A first value of 12 is kept after one read. A 240 or a 0 causes a second read, and that
    // second value is used: 240 twice gives 240, and 0 then 14 gives 14.
    const Case cases[] = {
        {"plausible", QByteArray(1, 12), QByteArray(1, 13), 1, 12},
        {"240 twice", QByteArray(1, char(240)), QByteArray(1, char(240)), 2, 240},
        {"0 then 14", QByteArray(1, 0), QByteArray(1, 14), 2, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OrvixSim sim;
        sim.queueSuperReads(0xC6, {c.first, c.second});
        // 258 = 256 + 2, so keeping only the lowest byte gives the 2 checked below.
        sim.setWord(0x1800C528, 258);
        auto device = BuildOnWorker(sim);
        ASSERT_TRUE(device->isValid());
        unsigned alc = 0, gd32 = 0, wnx = 0;
        device->loadFwVersions(alc, gd32, wnx);
        EXPECT_EQ(gd32, c.version);
        EXPECT_EQ(wnx, 2u); // 258: only the lowest byte remains
        int logged = 0;
        // The bool from operator== adds 0 or 1, so logged counts the MCU reads of 0xC6.
        for (const auto& a : sim.log())
            logged += a == Access::mcuRead(0xC6);
        EXPECT_EQ(logged, c.reads);
    }
}

TEST(OrvixDevice, WrongHostMagicLeavesAValidDeviceWithoutDspRecords)
{
    OrvixSim sim;
    // Zeroing host field 0 leaves the device valid but turns off every DSP record feature that
    // follows.
    sim.setHostField(0, 0);
    auto device = BuildOnWorker(sim);
    ASSERT_TRUE(device->isValid());
    bool wnxValid = true;
    device->loadWnxValid(wnxValid);
    EXPECT_FALSE(wnxValid);

    sim.clearLog();
    // q is seeded with distinct values to prove that a failed read leaves it untouched.
    QQuaternion q(1, 2, 3, 4);
    EXPECT_FALSE(device->readHeadPosition(q));
    EXPECT_EQ(q, QQuaternion(1, 2, 3, 4));
    PersonalizationSettings s;
    s.setRoomAmbience(80);
    EXPECT_FALSE(device->setPersonalizationSettings(s));
    // The refused personalization write makes no bus access at all.
    EXPECT_TRUE(sim.log().empty());
    PersonalizationSettings cached;
    // cached is changed first, so equality with default settings proves the load overwrote it.
    cached.setRoomAmbience(10);
    device->loadPersonalizationSettings(cached);
    EXPECT_EQ(cached, PersonalizationSettings());
}

TEST(OrvixDevice, DspRecordProblemsOnlyDisableTheRecords)
{
    struct Case
    {
        const char* name;
        std::function<void(OrvixSim&)> setup;
    };
    // Each case breaks one part of the DSP record setup: one of host fields 8, 6 or 12 is zeroed,
    // the DSP stays silent, or the id list omits 10. The device stays valid in every case.
    const Case cases[] = {
        {"no id table", [](OrvixSim& sim) { sim.setHostField(8, 0); }},
        {"no params", [](OrvixSim& sim) { sim.setHostField(6, 0); }},
        {"no command queue", [](OrvixSim& sim) { sim.setHostField(12, 0); }},
        {"DSP does not answer", [](OrvixSim& sim) { sim.setDspResponding(false); }},
        {"head circumference unsupported", [](OrvixSim& sim) { sim.setIds({9, 11, 13, 14, 15, 16}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OrvixSim sim;
        c.setup(sim);
        auto device = BuildOnWorker(sim);
        EXPECT_TRUE(device->isValid());
        bool wnxValid = true;
        device->loadWnxValid(wnxValid);
        EXPECT_FALSE(wnxValid);
        PersonalizationSettings cached;
        device->loadPersonalizationSettings(cached);
        EXPECT_EQ(cached, PersonalizationSettings());
    }
}

TEST(OrvixDevice, HeadPositionWaitsForFreshMetersThenReadsThem)
{
    OrvixSim sim;
    auto device = BuildOnWorker(sim);
    sim.setHeadPosition(QQuaternion(0.5f, -0.5f, 0.25f, 0.125f));
    sim.clearLog();
    QQuaternion q;
    ASSERT_TRUE(device->readHeadPosition(q));
    EXPECT_NEAR(q.scalar(), 0.5f, 1e-6);
    EXPECT_NEAR(q.x(), -0.5f, 1e-6);
    EXPECT_NEAR(q.y(), 0.25f, 1e-6);
    EXPECT_NEAR(q.z(), 0.125f, 1e-6);
    const auto log = sim.log();
    ASSERT_GE(log.size(), 6u);
    // A head read first writes 1 to host field 11. It ends with four meter reads, words 13 to 16,
    // which give scalar, x, y and z in that order.
    EXPECT_EQ(log.front(), Access::wd(Host + 4 * 11, 1));
    const std::vector<Access> tail(log.end() - 4, log.end());
    EXPECT_EQ(tail, (std::vector<Access>{Access::rd(OrvixSim::MetersAddress + 4 * 13),
                                         Access::rd(OrvixSim::MetersAddress + 4 * 14),
                                         Access::rd(OrvixSim::MetersAddress + 4 * 15),
                                         Access::rd(OrvixSim::MetersAddress + 4 * 16)}));

    // Once the DSP stops answering, the read fails.
    sim.setDspResponding(false);
    EXPECT_FALSE(device->readHeadPosition(q));
}

TEST(OrvixDevice, PersonalizationIsWrittenInQueueOrderAndCachedWhenTaken)
{
    OrvixSim sim;
    auto device = BuildOnWorker(sim);
    PersonalizationSettings before;
    device->loadPersonalizationSettings(before);

    // Every value changed: head circumference, inter-aural arc, room ambience.
    PersonalizationSettings all;
    all.setHeadCircumference(60.0, UnitsType_Centimeters);
    all.setInterAuralArc(35.0, UnitsType_Centimeters);
    all.setRoomAmbience(75.0);
    sim.clearLog();
    ASSERT_TRUE(device->setPersonalizationSettings(all));
    // Queue layout for three changes: word 0 is 0, then id/value pairs in the order 10, 9, 11,
    // then the end mark 0xFFFFFFFF (eight words in all), and then host field 14 is set to 1.
    const std::vector<Access> queueWrites = {
        Access::wd(Queue, 0),
        Access::wd(Queue + 4, 10),
        Access::wd(Queue + 8, Converters::CmToWnxUint(60.0)),
        Access::wd(Queue + 12, 9),
        Access::wd(Queue + 16, Converters::CmToWnxUint(35.0)),
        Access::wd(Queue + 20, 11),
        Access::wd(Queue + 24, Converters::RoomAmbienceToWnxUint(75.0)),
        Access::wd(Queue + 28, 0xFFFFFFFF),
        Access::wd(Host + 4 * 14, 1),
    };
    auto log = sim.log();
    ASSERT_GE(log.size(), queueWrites.size());
    // The long cast is there for the iterator arithmetic; only the leading accesses are compared.
    EXPECT_EQ(std::vector<Access>(log.begin(), log.begin() + long(queueWrites.size())), queueWrites);
    // consumedParams shows that the sim parsed the same pairs from the queue.
    EXPECT_EQ(sim.consumedParams(), (std::vector<std::pair<uint32_t, uint32_t>>{
                                        {10, Converters::CmToWnxUint(60.0)},
                                        {9, Converters::CmToWnxUint(35.0)},
                                        {11, Converters::RoomAmbienceToWnxUint(75.0)}}));
    PersonalizationSettings cached;
    device->loadPersonalizationSettings(cached);
    EXPECT_EQ(cached, all);

    // Only the room ambience changed: one pair and the end mark.
    PersonalizationSettings ambience = all;
    ambience.setRoomAmbience(20.0);
    sim.clearLog();
    ASSERT_TRUE(device->setPersonalizationSettings(ambience));
    log = sim.log();
    ASSERT_GE(log.size(), 4u);
    // With one change, the end mark moves up to queue word 3.
    EXPECT_EQ(std::vector<Access>(log.begin(), log.begin() + 4),
              (std::vector<Access>{Access::wd(Queue, 0), Access::wd(Queue + 4, 11),
                                   Access::wd(Queue + 8, Converters::RoomAmbienceToWnxUint(20.0)),
                                   Access::wd(Queue + 12, 0xFFFFFFFF)}));

    // Equal settings: nothing is written.
    sim.clearLog();
    // Equal settings succeed without any access.
    EXPECT_TRUE(device->setPersonalizationSettings(ambience));
    EXPECT_TRUE(sim.log().empty());

    // The DSP does not take the queue: the cache keeps the last settings.
    sim.setDspResponding(false);
    PersonalizationSettings refused = ambience;
    refused.setRoomAmbience(90.0);
    // A refused queue makes the call fail and leaves the cache at the last accepted settings.
    EXPECT_FALSE(device->setPersonalizationSettings(refused));
    device->loadPersonalizationSettings(cached);
    EXPECT_EQ(cached, ambience);

    // A failed queue write: the same.
    sim.setDspResponding(true);
    // Failing only the second queue word is enough to fail the whole write.
    sim.failWhen([](const Access& a) { return a.kind == Access::WriteDsp && a.address == Queue + 4; });
    EXPECT_FALSE(device->setPersonalizationSettings(refused));
    device->loadPersonalizationSettings(cached);
    EXPECT_EQ(cached, ambience);
}

TEST(OrvixDevice, MicLevelAboveHundredIsReadOnceMoreAndChecked)
{
    struct Case
    {
        const char* name;
        std::vector<QByteArray> reads;
        bool ok;
        unsigned char level;
        int accesses;
    };
    // Levels up to 100 are taken after one read. Above 100, the level is read once more: 70 is
    // taken, while a second 150 or an empty answer fails and leaves level at its seed of 9.
    const std::vector<Case> cases = {
        {"in range", {QByteArray(1, 60)}, true, 60, 1},
        {"100 is in range", {QByteArray(1, 100)}, true, 100, 1},
        {"150 then 70", {QByteArray(1, char(150)), QByteArray(1, 70)}, true, 70, 2},
        {"150 twice", {QByteArray(1, char(150)), QByteArray(1, char(150))}, false, 9, 2},
        {"150 then nothing", {QByteArray(1, char(150)), QByteArray()}, false, 9, 2},
    };
    OrvixSim sim;
    auto device = BuildOnWorker(sim);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // stopUseTimer and clearLog run before each case, so the log is compared against only the
        // reads this case causes.
        device->stopUseTimer();
        sim.queueSuperReads(0xCD, c.reads);
        sim.clearLog();
        unsigned char level = 9;
        EXPECT_EQ(device->readMicLevel(level), c.ok);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(sim.log(), std::vector<Access>(size_t(c.accesses), Access::mcuRead(0xCD)));
    }
}

TEST(OrvixDevice, CommandsReachTheMicrocontroller)
{
    OrvixSim sim;
    auto device = BuildOnWorker(sim);
    device->stopUseTimer();
    sim.clearLog();
    EXPECT_TRUE(device->setEqProfile(DeviceData::EqProfile::Warm));
    EXPECT_TRUE(device->set3dStatus(DeviceData::Status3D::On));
    EXPECT_TRUE(device->centralize());
    EXPECT_TRUE(device->startRecalibration());
    EXPECT_TRUE(device->setSoundMode(DeviceData::SoundMode::Surround7_1));
    EXPECT_TRUE(device->setBatteryChargingEnabled(false));
    // Each call sends one MCU command, logged in call order.
    EXPECT_EQ(sim.log(), (std::vector<Access>{Access::mcuCommand(2, 7), Access::mcuCommand(3, 4),
                                              Access::mcuCommand(3, 3), Access::mcuCommand(3, 0x11),
                                              Access::mcuCommand(0x20, 8), Access::mcuCommand(0, 0x10)}));
    DeviceData::Status3D status = DeviceData::Status3D::Off;
    // The status read returns the On just sent by set3dStatus.
    EXPECT_TRUE(device->readStatus3D(status));
    EXPECT_EQ(status, DeviceData::Status3D::On);

    sim.clearLog();
    EXPECT_TRUE(device->switchToDFU(true));
    // switchToDFU(true) first writes a DSP word and then sends one MCU command.
    EXPECT_EQ(sim.log(), (std::vector<Access>{Access::wd(0x1800C000, 0x10EC, 2), Access::mcuCommand(2, 0x5E)}));
}

TEST(OrvixDevice, FailedAccessClosesTheDeviceAndDeviceGoneComesOnce)
{
    OrvixSim sim;
    auto device = BuildOnWorker(sim);
    ASSERT_TRUE(device->isValid());
    std::atomic<int> gone{0};
    QObject::connect(&sim, &Platform::R2ClibAPIClient::deviceGone, [&] { ++gone; });

    // Only MCU reads of 0xC7 fail, yet every later call fails too, even those that would touch
    // other addresses.
    sim.failWhen([](const Access& a) { return a.kind == Access::ReadSuper && a.address == 0xC7; });
    bool muted = true;
    EXPECT_FALSE(device->readMicMute(muted));
    // The output keeps its seed when the read fails.
    EXPECT_TRUE(muted);
    EXPECT_FALSE(device->centralize());
    double battery = -1;
    EXPECT_FALSE(device->readBatteryPercentage(battery));
    QQuaternion q;
    EXPECT_FALSE(device->readHeadPosition(q));
    // onUse after the failure still leaves one deviceGone, and the sim ends closed.
    device->onUse();
    EXPECT_EQ(gone.load(), 1);
    EXPECT_FALSE(sim.isOpen());
}

TEST(OrvixDevice, LinkCheckNoticesAHeadsetThatStoppedAnswering)
{
    OrvixSim sim;
    auto device = BuildOnWorker(sim);
    ASSERT_TRUE(device->isValid());
    sim.clearLog();
    // From here, every access fails. The test makes no call, so any access comes from the device's
    // own periodic check, whose first access is the DSP vendor-id read.
    sim.failWhen([](const Access&) { return true; });
    // Nothing else touches the headset; the 2-second check does.
    EXPECT_TRUE(WaitFor([&] { return sim.deviceGoneCount() == 1; }, 6000));
    EXPECT_EQ(sim.log().front(), Access::rd(0x1800C1FC));
    // Destroying the device does not report deviceGone a second time.
    device.reset();
    EXPECT_EQ(sim.deviceGoneCount(), 1);
}
