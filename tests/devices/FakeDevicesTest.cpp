/*
 * Unit tests for the default Orvix operations and for the three simulated devices: Orvix, Zephyra
 * and Lumora. Each test builds a device and takes the one interface it offers through its getter.
 * It then checks three things: reads return fixed starting values, writes are stored and read
 * back, and unsupported operations return false without touching their output arguments.
 * Table-driven loops run many getters through one check and stream the row name, so a failure
 * names its getter. The last test writes from the test thread while a second thread polls, and
 * relies on ThreadSanitizer to report any race.
 */
#include "Enumer.h"
#include "fake/FakeDeviceImpl.h"
#include "fake/FakeLumoraDeviceImpl.h"
#include "fake/FakeZephyraDeviceImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Devices;

namespace {

// A device class that overrides no Orvix operation.
class BareOrvix : public IDeviceImpl, public IDeviceMain
{
public:
    DeviceCategory getCategory() const override { return DeviceCategory::Hardware; }
    DeviceType getDeviceType() const override { return DeviceType::Orvix; }
    // Hands out itself as the Orvix interface, so every call made through it reaches the
    // IDeviceMain defaults.
    IDeviceMain* getOrvixDevice() override { return this; }
};

// Used by each fake's identity test, with the getter that matches that fake's type passed as own.
template <typename Device, typename Interface>
void expectOnlyOwnInterface(Device& device, Interface* own)
{
    // Each comparison converts to 0 or 1, so the sum counts the getters that return non-null. A
    // fake that answers only one getter gives 0 + 0 + 1 = 1.
    int offered = (device.getOrvixDevice() != nullptr) + (device.getLumoraDevice() != nullptr) +
                  (device.getZephyraDevice() != nullptr);
    EXPECT_EQ(offered, 1);
    // The interface is a part of the same object.
    ASSERT_NE(own, nullptr);
    // dynamic_cast<void*> yields the address of the most-derived object. Equality with &device
    // shows that the interface pointer leads back to the device itself and not to a separate
    // helper object.
    EXPECT_EQ(dynamic_cast<void*>(own), static_cast<void*>(&device));
}

} // namespace

// With only identity overridden, every listed IDeviceMain call except isHeadtrackingAvailable must
// return false, and each output argument must keep the sentinel value set before the calls.
TEST(DeviceInterfacesTest, OrvixDefaultsFailAndLeaveArgumentsUntouched)
{
    BareOrvix device;
    IDeviceMain& main = *device.getOrvixDevice();
    // BareOrvix does not override isValid, so this checks the inherited answer.
    EXPECT_FALSE(device.isValid());

    DeviceData::PersonalizationSettings settings;
    // Gives the settings a chosen value before the copy is taken. The ASSERT stops the test if the
    // setter refuses its own range's maximum.
    ASSERT_TRUE(settings.setRoomAmbience(settings.getRoomAmbienceRange().second));
    const DeviceData::PersonalizationSettings before = settings;
    auto mode = DeviceData::SoundMode::HiRes;
    bool flag = true;
    // The comparison at the end checks the total 7 + 8 + 9 = 24, so any write that changes the
    // total is caught.
    unsigned a = 7, b = 8, c = 9;
    // A unit quaternion other than the identity QQuaternion(), so an overwrite with the default
    // would be visible.
    QQuaternion q(0.5f, 0.5f, 0.5f, 0.5f);
    auto status = DeviceData::Status3D::Manual;
    unsigned char level = 42;
    double battery = 12.5;
    auto profile = DeviceData::EqProfile::Warm;

    EXPECT_FALSE(main.setPersonalizationSettings(settings));
    EXPECT_FALSE(main.setEqProfile(DeviceData::EqProfile::Music));
    EXPECT_FALSE(main.loadPersonalizationSettings(settings));
    EXPECT_FALSE(main.loadSoundMode(mode, flag));
    EXPECT_FALSE(main.loadFwVersions(a, b, c));
    EXPECT_FALSE(main.loadWnxValid(flag));
    EXPECT_FALSE(main.readHeadPosition(q));
    EXPECT_FALSE(main.readStatus3D(status));
    EXPECT_FALSE(main.readMicLevel(level));
    EXPECT_FALSE(main.readMicMute(flag));
    EXPECT_FALSE(main.readBatteryPercentage(battery));
    EXPECT_FALSE(main.readEqProfilie(profile));
    EXPECT_FALSE(main.setBatteryChargingEnabled(true));
    EXPECT_FALSE(main.set3dStatus(DeviceData::Status3D::Off));
    EXPECT_FALSE(main.centralize());
    EXPECT_FALSE(main.setSoundMode(DeviceData::SoundMode::Stereo2_0));
    // Of the operations listed, this is the only default that answers true.
    EXPECT_TRUE(main.isHeadtrackingAvailable());

    EXPECT_TRUE(settings == before);
    EXPECT_EQ(mode, DeviceData::SoundMode::HiRes);
    EXPECT_TRUE(flag);
    EXPECT_EQ(a + b + c, 24u);
    EXPECT_EQ(q, QQuaternion(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(status, DeviceData::Status3D::Manual);
    EXPECT_EQ(level, 42);
    EXPECT_EQ(battery, 12.5);
    EXPECT_EQ(profile, DeviceData::EqProfile::Warm);
}

// The simulated Orvix answers every supported call with true and a fixed starting value, and it
// keeps what is written to it.
TEST(FakeOrvixTest, AnswersWithSimulatedValues)
{
    FakeDeviceImpl device;
    EXPECT_TRUE(device.isValid());
    EXPECT_EQ(device.getCategory(), DeviceCategory::Simulated);
    EXPECT_EQ(device.getDeviceType(), DeviceType::Orvix);
    expectOnlyOwnInterface(device, device.getOrvixDevice());
    IDeviceMain& main = *device.getOrvixDevice();

    // Starts from Warm, so the read has to replace it with the enum's default.
    DeviceData::EqProfile profile = DeviceData::EqProfile::Warm;
    EXPECT_TRUE(main.readEqProfilie(profile));
    EXPECT_EQ(profile, Enumer<DeviceData::EqProfile>::Default());
    // Pins that default to the underlying value 1, so a change to Enumer's default for EqProfile
    // also fails here.
    EXPECT_EQ(static_cast<int>(profile), 1);
    EXPECT_TRUE(main.setEqProfile(DeviceData::EqProfile::Racing));
    EXPECT_TRUE(main.readEqProfilie(profile));
    EXPECT_EQ(profile, DeviceData::EqProfile::Racing);

    DeviceData::PersonalizationSettings settings;
    EXPECT_TRUE(main.loadPersonalizationSettings(settings));
    // The fake starts with default-constructed personalization settings.
    EXPECT_TRUE(settings == DeviceData::PersonalizationSettings());
    ASSERT_TRUE(settings.setRoomAmbience(settings.getRoomAmbienceRange().second));
    EXPECT_TRUE(main.setPersonalizationSettings(settings));
    DeviceData::PersonalizationSettings loaded;
    EXPECT_TRUE(main.loadPersonalizationSettings(loaded));
    EXPECT_TRUE(loaded == settings);

    DeviceData::SoundMode mode = DeviceData::SoundMode::HiRes;
    bool available = true;
    EXPECT_TRUE(main.loadSoundMode(mode, available));
    // The sound-mode load succeeds but reports the mode as unavailable, and it sets the mode to
    // the enum default.
    EXPECT_FALSE(available);
    EXPECT_EQ(mode, Enumer<DeviceData::SoundMode>::Default());

    // (0, 1, 0, 0) differs from the identity, so the read must overwrite it. QQuaternion() is the
    // identity, and its scalar is 1.
    QQuaternion q(0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(main.readHeadPosition(q));
    EXPECT_EQ(q, QQuaternion());
    EXPECT_EQ(q.scalar(), 1.0f);
    // Sentinels 9, true and 50.0 must all be replaced by zero or false.
    unsigned char level = 9;
    EXPECT_TRUE(main.readMicLevel(level));
    EXPECT_EQ(level, 0);
    bool muted = true;
    EXPECT_TRUE(main.readMicMute(muted));
    EXPECT_FALSE(muted);
    double battery = 50.0;
    EXPECT_TRUE(main.readBatteryPercentage(battery));
    EXPECT_EQ(battery, 0.0);
}

// The operations the simulation lacks fail exactly as the base defaults do. The sentinels 1 + 2 +
// 3 = 6, true and Auto all survive.
TEST(FakeOrvixTest, RefusesWhatTheSimulationDoesNotHave)
{
    FakeDeviceImpl device;
    IDeviceMain& main = *device.getOrvixDevice();
    unsigned a = 1, b = 2, c = 3;
    bool valid = true;
    DeviceData::Status3D status = DeviceData::Status3D::Auto;
    EXPECT_FALSE(main.loadFwVersions(a, b, c));
    EXPECT_EQ(a + b + c, 6u);
    EXPECT_FALSE(main.loadWnxValid(valid));
    EXPECT_TRUE(valid);
    EXPECT_FALSE(main.readStatus3D(status));
    EXPECT_EQ(status, DeviceData::Status3D::Auto);
    EXPECT_FALSE(main.setBatteryChargingEnabled(false));
    EXPECT_FALSE(main.set3dStatus(DeviceData::Status3D::On));
    EXPECT_FALSE(main.centralize());
    EXPECT_FALSE(main.setSoundMode(DeviceData::SoundMode::Stereo2_0));
    // Head tracking still reports available on the fake.
    EXPECT_TRUE(main.isHeadtrackingAvailable());
}

// The simulated Zephyra starts with fixed values for every byte, flag and string getter.
TEST(FakeZephyraTest, IdentityAndInitialValues)
{
    FakeZephyraDeviceImpl device;
    EXPECT_TRUE(device.isValid());
    EXPECT_EQ(device.getCategory(), DeviceCategory::Simulated);
    EXPECT_EQ(device.getDeviceType(), DeviceType::Zephyra);
    expectOnlyOwnInterface(device, device.getZephyraDevice());
    IZephyraDeviceMain& main = *device.getZephyraDevice();

    // It is neither a dongle nor firmware-only, and its hardware type is Enumer's invalid value.
    EXPECT_FALSE(main.isDongle());
    EXPECT_FALSE(main.isFwOnly());
    EXPECT_EQ(main.getHwType(), Enumer<ZephyraHwType>::Invalid());
    unsigned short vid = 1, pid = 2;
    // VID/PID is not available, so the sentinels 1 and 2 remain.
    EXPECT_FALSE(main.getVidPid(vid, pid));
    EXPECT_EQ(vid, 1);
    EXPECT_EQ(pid, 2);

    // One row per single-byte getter: a label for failure messages, a lambda that captures main by
    // reference, and the value a fresh fake must report.
    struct ByteLoad
    {
        const char* name;
        std::function<bool(unsigned char&)> load;
        unsigned char expected;
    };
    // The load and read variants of eq index, game/chat mix and sidetone level expect the same
    // number, so both paths must answer from one stored value.
    const std::vector<ByteLoad> loads = {
        {"game/chat mix", [&](unsigned char& v) { return main.loadGameChatMix(v); }, 10},
        {"voice prompt", [&](unsigned char& v) { return main.loadVpLevel(v); }, 11},
        {"earcup balance", [&](unsigned char& v) { return main.loadEarcupBalance(v); }, 128},
        {"amp gain", [&](unsigned char& v) { return main.loadAmpGain(v); }, 136},
        {"eq index", [&](unsigned char& v) { return main.loadEqIndex(v); }, 1},
        {"sidetone level", [&](unsigned char& v) { return main.loadSidetoneLevel(v); }, 0},
        {"max sidetone level", [&](unsigned char& v) { return main.loadMaxSidetoneLevel(v); }, 25},
        {"read eq index", [&](unsigned char& v) { return main.readEqIndex(v); }, 1},
        {"read game/chat mix", [&](unsigned char& v) { return main.readGameChatMix(v); }, 10},
        {"read sidetone level", [&](unsigned char& v) { return main.readSidetoneLevel(v); }, 0},
        {"battery", [&](unsigned char& v) { return main.readBatteryLevel(v); }, 0},
    };
    for (const auto& row : loads) {
        // 77 matches none of the expected values, so each row proves its getter wrote the output.
        unsigned char value = 77;
        EXPECT_TRUE(row.load(value)) << row.name;
        EXPECT_EQ(value, row.expected) << row.name;
    }

    unsigned short seconds = 0;
    EXPECT_TRUE(main.loadAutoPowerOff(seconds));
    // The automatic power-off starts at 300.
    EXPECT_EQ(seconds, 300);
    struct FlagLoad
    {
        const char* name;
        std::function<bool(bool&)> load;
    };
    const std::vector<FlagLoad> flags = {
        {"sidetone", [&](bool& v) { return main.loadSidetone(v); }},
        {"read sidetone", [&](bool& v) { return main.readSidetone(v); }},
        {"powered on", [&](bool& v) { return main.loadPoweredOn(v); }},
        {"new film", [&](bool& v) { return main.loadIsNewFilm(v); }},
        {"mic mute", [&](bool& v) { return main.readMicMute(v); }},
    };
    for (const auto& row : flags) {
        // Each flag starts as true, and the fresh fake must clear it.
        bool value = true;
        EXPECT_TRUE(row.load(value)) << row.name;
        EXPECT_FALSE(value) << row.name;
    }

    // Both strings start non-empty, and the fake returns them empty.
    QString fw = "stale", dongleFw = "stale";
    EXPECT_TRUE(main.loadFwVersion(fw));
    EXPECT_TRUE(main.loadDongleFwVersion(dongleFw));
    EXPECT_TRUE(fw.isEmpty());
    EXPECT_TRUE(dongleFw.isEmpty());
}

// These setters accept any value of their type: 0, 250 and 255 for bytes, and 65535 for the
// unsigned short. Both the load and read paths then return the value.
TEST(FakeZephyraTest, StoresWritesWithoutRangeCheck)
{
    FakeZephyraDeviceImpl device;
    IZephyraDeviceMain& main = *device.getZephyraDevice();
    unsigned char v = 0;

    EXPECT_TRUE(main.setGameChatMix(250));
    EXPECT_TRUE(main.loadGameChatMix(v));
    EXPECT_EQ(v, 250);
    EXPECT_TRUE(main.readGameChatMix(v));
    EXPECT_EQ(v, 250);
    EXPECT_TRUE(main.setVpLevel(99));
    EXPECT_TRUE(main.loadVpLevel(v));
    EXPECT_EQ(v, 99);
    EXPECT_TRUE(main.setEarcupBalance(0));
    EXPECT_TRUE(main.loadEarcupBalance(v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(main.setAmpGain(255));
    EXPECT_TRUE(main.loadAmpGain(v));
    EXPECT_EQ(v, 255);
    EXPECT_TRUE(main.setEqIndex(200));
    EXPECT_TRUE(main.loadEqIndex(v));
    EXPECT_EQ(v, 200);
    EXPECT_TRUE(main.readEqIndex(v));
    EXPECT_EQ(v, 200);

    unsigned short seconds = 0;
    EXPECT_TRUE(main.setAutoPowerOff(65535));
    EXPECT_TRUE(main.loadAutoPowerOff(seconds));
    EXPECT_EQ(seconds, 65535);

    bool on = false;
    EXPECT_TRUE(main.setSidetone(true));
    EXPECT_TRUE(main.loadSidetone(on));
    EXPECT_TRUE(on);
    // Reset between the two getters so readSidetone is checked on its own.
    on = false;
    EXPECT_TRUE(main.readSidetone(on));
    EXPECT_TRUE(on);
}

// Sidetone level is the one bounded byte setting here. 25, the maximum loadMaxSidetoneLevel
// reports, is accepted, while 26 and 255 are refused and leave 25 stored.
TEST(FakeZephyraTest, RefusesSidetoneAboveMaximumAndEqualizerAndReset)
{
    FakeZephyraDeviceImpl device;
    IZephyraDeviceMain& main = *device.getZephyraDevice();
    unsigned char level = 0;

    EXPECT_TRUE(main.setSidetoneLevel(25));
    EXPECT_FALSE(main.setSidetoneLevel(26));
    EXPECT_FALSE(main.setSidetoneLevel(255));
    EXPECT_TRUE(main.loadSidetoneLevel(level));
    EXPECT_EQ(level, 25);
    EXPECT_TRUE(main.readSidetoneLevel(level));
    EXPECT_EQ(level, 25);

    // One band with gain 3. After both calls fail, the vector must still hold exactly that band,
    // so loadEqBands neither cleared nor resized it.
    std::vector<DeviceData::ZephyraEqBandParams> bands{{100, 3}};
    EXPECT_FALSE(main.setEqBands(0, bands));
    EXPECT_FALSE(main.loadEqBands(0, bands));
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].getGain(), 3);
    // The simulated Zephyra offers no factory reset.
    EXPECT_FALSE(main.factoryReset());
}

// The simulated Lumora answers its unsigned getters with fixed values and has no firmware API.
TEST(FakeLumoraTest, IdentityAndInitialValues)
{
    FakeLumoraDeviceImpl device;
    EXPECT_TRUE(device.isValid());
    EXPECT_EQ(device.getCategory(), DeviceCategory::Simulated);
    EXPECT_EQ(device.getDeviceType(), DeviceType::Lumora);
    expectOnlyOwnInterface(device, device.getLumoraDevice());
    ILumoraDeviceMain& main = *device.getLumoraDevice();

    struct Read
    {
        const char* name;
        std::function<bool(unsigned&)> read;
        unsigned expected;
    };
    const std::vector<Read> reads = {
        {"preset", [&](unsigned& v) { return main.readCurrentEqPreset(v); }, 0},
        {"game/voice", [&](unsigned& v) { return main.readGameVoiceMix(v); }, 50},
        {"wireless/bt", [&](unsigned& v) { return main.readWirelessBtMix(v); }, 8},
        {"mic level", [&](unsigned& v) { return main.readMicLevel(v); }, 50},
        {"battery", [&](unsigned& v) { return main.readBatteryLevel(v); }, 0},
        {"auto shutdown", [&](unsigned& v) { return main.loadAutoShutdownMinutes(v); }, 0},
    };
    // 77 is not among the expected values, so each row proves its getter wrote.
    for (const auto& row : reads) {
        unsigned value = 77;
        EXPECT_TRUE(row.read(value)) << row.name;
        EXPECT_EQ(value, row.expected) << row.name;
    }
    bool flag = true;
    EXPECT_TRUE(main.readSidetone(flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_TRUE(main.readMicMute(flag));
    EXPECT_FALSE(flag);
    std::string fw;
    EXPECT_TRUE(main.loadFirmwareVersion(fw));
    // The simulated firmware version is the string "0".
    EXPECT_EQ(fw, "0");
    EXPECT_EQ(main.getFirmwareApi(), nullptr);
}

// Game/voice mix, wireless/BT mix, preset and sidetone are stored unchecked. Mic level is bounded,
// and auto shutdown and band gains cannot be written.
TEST(FakeLumoraTest, StoresWritesAndRefusesTheRest)
{
    FakeLumoraDeviceImpl device;
    ILumoraDeviceMain& main = *device.getLumoraDevice();
    unsigned v = 0;

    // 1000 is stored as given, because this setter has no range check.
    EXPECT_TRUE(main.setGameVoiceMix(1000));
    EXPECT_TRUE(main.readGameVoiceMix(v));
    EXPECT_EQ(v, 1000u);
    EXPECT_TRUE(main.setWirelessBtMix(17));
    EXPECT_TRUE(main.readWirelessBtMix(v));
    EXPECT_EQ(v, 17u);
    EXPECT_TRUE(main.setCurrentEqPreset(9));
    EXPECT_TRUE(main.readCurrentEqPreset(v));
    EXPECT_EQ(v, 9u);
    bool on = false;
    EXPECT_TRUE(main.setSidetone(true));
    EXPECT_TRUE(main.readSidetone(on));
    EXPECT_TRUE(on);

    EXPECT_TRUE(main.setMicLevel(100));
    // 101 is one past the bound and is refused, so the stored 100 remains.
    EXPECT_FALSE(main.setMicLevel(101));
    EXPECT_TRUE(main.readMicLevel(v));
    EXPECT_EQ(v, 100u);

    // Refused even when the value equals the current 0.
    EXPECT_FALSE(main.setAutoShutdownMinutes(0));
    EXPECT_FALSE(main.setAutoShutdownMinutes(30));
    EXPECT_TRUE(main.loadAutoShutdownMinutes(v));
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(main.setEqBand(0, 0, 3));
}

TEST(FakeLumoraTest, PresetBandsAndDynamicsCallback)
{
    FakeLumoraDeviceImpl device;
    ILumoraDeviceMain& main = *device.getLumoraDevice();
    // Presets 0 to 4 each load as ten zero gains, replacing whatever the vector held before (three
    // elements here).
    for (unsigned preset = 0; preset < 5; ++preset) {
        std::vector<int> gains{1, 2, 3};
        EXPECT_TRUE(main.loadEqPresetBands(preset, gains)) << preset;
        EXPECT_EQ(gains, std::vector<int>(10, 0)) << preset;
    }
    std::vector<int> untouched{4};
    // Preset 5 is past the five presets, so the call returns false and leaves the vector as {4}.
    EXPECT_FALSE(main.loadEqPresetBands(5, untouched));
    EXPECT_EQ(untouched, std::vector<int>{4});

    QObject context;
    int calls = 0;
    // The simulated Lumora calls the callback once, synchronously inside connect. It then returns
    // an empty Connection, which converts to false, so there is nothing to disconnect later.
    QMetaObject::Connection connection = main.connectDynamicsUpdatedCallback(&context, [&calls] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(connection);
    EXPECT_FALSE(main.disconnectDynamicsUpdatedCallback(&context));
    // An empty std::function is also answered with a false Connection.
    EXPECT_FALSE(main.connectDynamicsUpdatedCallback(&context, {}));
}

// Device models write from the GUI thread while their polling threads read;
// run under ThreadSanitizer this shows the simulated devices do not race.
TEST(FakeDevicesTest, ConcurrentWritesAndPollsDoNotRace)
{
    FakeDeviceImpl orvix;
    FakeZephyraDeviceImpl zephyra;
    FakeLumoraDeviceImpl lumora;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // The poller touches the same members the loop below writes. Results are discarded, because
    // only the overlapping access matters.
    std::thread poller([&] {
        while (!stop) {
            DeviceData::EqProfile profile;
            DeviceData::PersonalizationSettings settings;
            unsigned char level;
            unsigned mix;
            orvix.readEqProfilie(profile);
            orvix.loadPersonalizationSettings(settings);
            zephyra.readSidetoneLevel(level);
            zephyra.readGameChatMix(level);
            lumora.readGameVoiceMix(mix);
            // Counts finished polling rounds, which the main thread waits on.
            ++reads;
        }
    });
    // 2000 rounds of writes, which alternate the profile and vary the other values.
    for (int i = 0; i < 2000; ++i) {
        orvix.setEqProfile(i % 2 ? DeviceData::EqProfile::Music : DeviceData::EqProfile::Warm);
        DeviceData::PersonalizationSettings settings;
        settings.setRoomAmbience(settings.getRoomAmbienceRange().first);
        orvix.setPersonalizationSettings(settings);
        // i % 26 keeps the level within 0 to 25, the range the fake accepts, so every write is
        // stored.
        zephyra.setSidetoneLevel(static_cast<unsigned char>(i % 26));
        zephyra.setGameChatMix(static_cast<unsigned char>(i));
        lumora.setGameVoiceMix(static_cast<unsigned>(i));
    }
    // Makes sure the poller completed at least one round before it is told to stop. Without this
    // wait it could exit before any read ran.
    while (reads.load() == 0)
        std::this_thread::yield();
    stop = true;
    poller.join();
    unsigned char level = 0;
    EXPECT_TRUE(zephyra.loadSidetoneLevel(level));
    // The last write had i = 1999, and 1999 % 26 = 23.
    EXPECT_EQ(level, 1999 % 26);
}
