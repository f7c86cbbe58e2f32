/*
 * Tests of the settings mediator and the status mediator over a real device model, driven by a
 * scripted headset. The fixture builds the proxy, the model on a jumpable clock, the mediator and
 * its band model, in the order they depend on one another. attach seeds three equalizer presets
 * and makes a headset current before onModelReady. Writes the mediator makes go through the
 * model's queue and reach the headset at its write tick, so tests wait for recorded calls or
 * headset state instead of checking at once. The cases cover power-off steps, the volume limiter,
 * byte truncation, band rows and equalizer files.
 */
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "ModelTestSupport.h"
#include "ScriptedZephyraDevice.h"

#include "DeviceProxy.h"
#include "device_models/ZephyraDeviceModel.h"
#include "ui_mediators/UIZphSettingsMediator.h"
#include "ui_mediators/UIZphStatusMediator.h"
#include "ui_models/UIZphEqBandsModel.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using DeviceModels::ZephyraDeviceModel;
using UIMediators::UIZphSettingsMediator;
using UIModels::UIZphEqBandsModel;
using ZephyraTest::Gains;
using ZephyraTest::MakeBands;
using ZephyraTest::ScriptedZephyraDevice;
using ZephyraTest::WaitFor;
using Bands = ScriptedZephyraDevice::Bands;
using Time = UIZphSettingsMediator::Time;

namespace {

// Reads each row's GainRole through data(), so it lists what the band model shows, not what the
// device holds.
std::vector<int> RowGains(const UIZphEqBandsModel& model)
{
    std::vector<int> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.push_back(model.data(model.index(row), UIZphEqBandsModel::GainRole).toInt());
    return out;
}

// A proxy, the device model on the test clock and the mediator, as the
// Zephyra UI model has them; `attach` makes a scripted headset current.
class ZephyraSettingsMediatorTest : public ::testing::Test
{
protected:
    // Registered so size_t can travel in queued signals.
    void SetUp() override { qRegisterMetaType<size_t>("size_t"); }

    // Presets 7 and 8 have three bands and preset 9 has two, so switching from 7 to 8 keeps the
    // row count while 8 to 9 changes it. The optional state runs after these defaults and may
    // override them. A failed ASSERT here returns only from attach.
    void attach(const std::function<void(ScriptedZephyraDevice::State&)>& state = {})
    {
        device = std::make_shared<ScriptedZephyraDevice>();
        device->update([](ScriptedZephyraDevice::State& s) {
            s.eqBands[7] = MakeBands({{100, 1}, {1000, 2}, {8000, 3}});
            s.eqBands[8] = MakeBands({{200, -1}, {2000, -2}, {9000, -3}});
            s.eqBands[9] = MakeBands({{300, 4}, {3000, 5}});
        });
        if (state)
            device->update(state);
        ASSERT_TRUE(proxy.setDevice(device));
        mediator.onModelReady();
    }

    QUrl fileUrl(const QString& name) const { return QUrl::fromLocalFile(dir.filePath(name)); }

    // Waits until the write tick has sent what the model queued.
    bool waitForCall(const std::string& op, int value)
    {
        return WaitFor([&] {
            for (const auto& call : device->calls(op))
                if (call.value == value)
                    return true;
            return false;
        });
    }

    // Members are built in declaration order: the model needs proxy and clock, the mediator needs
    // the model, and bands refers into the mediator, so this order cannot change.
    QTemporaryDir dir;
    Devices::DeviceProxy proxy;
    ZephyraTest::JumpClock clock;
    ZephyraDeviceModel model{&proxy, clock.raw()};
    UIZphSettingsMediator mediator{model, nullptr};
    UIZphEqBandsModel& bands = *mediator.getEqBandsModel();
    std::shared_ptr<ScriptedZephyraDevice> device;
};

// SecondsToTime rounds up to the next step and caps at six hours. For example, 1 second gives five
// minutes, 301 gives ten minutes, 2701 gives one hour, and anything above 21600 gives Hours_6; 0
// means Never.
TEST(ZephyraPowerOffSteps, DeviceSecondsSnapUpToTheNextStep)
{
    const std::pair<uint16_t, Time> cases[] = {
        {0, Time::Never},          {1, Time::Minutes_5},    {300, Time::Minutes_5},   {301, Time::Minutes_10},
        {2700, Time::Minutes_45},  {2701, Time::Hours_1},   {7201, Time::Hours_4},    {14400, Time::Hours_4},
        {14401, Time::Hours_6},    {21600, Time::Hours_6},  {30000, Time::Hours_6},   {65535, Time::Hours_6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(UIZphSettingsMediator::SecondsToTime(c.first), c.second);
    }
    EXPECT_EQ(UIZphSettingsMediator::TimeToSeconds(Time::Hours_1_5), 5400);
    EXPECT_EQ(UIZphSettingsMediator::TimeToSeconds(Time::Never), 0);
    // Values outside the enum, such as 11 or -1, map to 0 seconds, the same as Never.
    EXPECT_EQ(UIZphSettingsMediator::TimeToSeconds(static_cast<Time>(11)), 0);
    EXPECT_EQ(UIZphSettingsMediator::TimeToSeconds(static_cast<Time>(-1)), 0);
}

// Each case gets a fresh model and mediator on the shared proxy, so the signal count starts at
// zero. A headset value that is not a step, for example 301, is snapped to its step (600 seconds)
// and written back. 0 and 3600 already sit on a step, so nothing is awaited for them.
TEST_F(ZephyraSettingsMediatorTest, HeadsetPowerOffIsSnappedToAStepAndWrittenBack)
{
    struct Case
    {
        unsigned short seconds;
        Time step;
        int emitted;
    };
    const Case cases[] = {{0, Time::Never, 0}, {301, Time::Minutes_10, 1}, {14401, Time::Hours_6, 1},
                          {30000, Time::Hours_6, 1}, {3600, Time::Hours_1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        ZephyraDeviceModel caseModel(&proxy, clock.raw());
        UIZphSettingsMediator caseMediator(caseModel, nullptr);
        QSignalSpy changed(&caseMediator, &UIZphSettingsMediator::shutdownTimeChanged);
        auto headset = std::make_shared<ScriptedZephyraDevice>();
        headset->update([&](ScriptedZephyraDevice::State& s) { s.autoPowerOff = c.seconds; });
        ASSERT_TRUE(proxy.setDevice(headset));
        caseMediator.onModelReady();
        EXPECT_EQ(caseMediator.getShutdownTime(), c.step);
        // Zero seconds stays Never and emits nothing; every other case changes the step once.
        EXPECT_EQ(changed.count(), c.emitted);
        const unsigned short stepSeconds = UIZphSettingsMediator::TimeToSeconds(c.step);
        EXPECT_EQ(caseModel.getAutoPowerOff(), stepSeconds);
        if (stepSeconds != c.seconds) {
            EXPECT_TRUE(WaitFor([&] { return headset->state().autoPowerOff == stepSeconds; }));
        }
        // Detached before caseModel and caseMediator leave scope at the end of the iteration.
        proxy.resetImpl();
    }
}

TEST_F(ZephyraSettingsMediatorTest, ChosenStepFollowsTheModelNotTheSetter)
{
    attach([](ScriptedZephyraDevice::State& s) { s.autoPowerOff = 300; });
    ASSERT_EQ(mediator.getShutdownTime(), Time::Minutes_5);
    QSignalSpy changed(&mediator, &UIZphSettingsMediator::shutdownTimeChanged);
    // Set from inside the signal, to prove the getter already reports the new step when listeners
    // run.
    Time seenAtSignal = Time::Never;
    QObject::connect(&mediator, &UIZphSettingsMediator::shutdownTimeChanged,
            [&] { seenAtSignal = mediator.getShutdownTime(); });

    EXPECT_TRUE(mediator.setShutdownTime(Time::Hours_2));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(seenAtSignal, Time::Hours_2);
    // Two hours is 7200 seconds in the model.
    EXPECT_EQ(model.getAutoPowerOff(), 7200);
    EXPECT_TRUE(waitForCall("setAutoPowerOff", 7200));

    // The same step again writes nothing.
    device->clearCalls();
    EXPECT_TRUE(mediator.setShutdownTime(Time::Hours_2));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ZephyraSettingsMediatorTest, VolumeLimiterIsAnAmpGainBelow137)
{
    // Only amp gain 136 reads as the limiter on; 137 and above read as off.
    for (unsigned char gain : {136, 137, 142}) {
        SCOPED_TRACE(gain);
        ZephyraDeviceModel caseModel(&proxy, clock.raw());
        UIZphSettingsMediator caseMediator(caseModel, nullptr);
        auto headset = std::make_shared<ScriptedZephyraDevice>();
        headset->update([&](ScriptedZephyraDevice::State& s) { s.ampGain = gain; });
        ASSERT_TRUE(proxy.setDevice(headset));
        caseMediator.onModelReady();
        EXPECT_EQ(caseMediator.isInEurope(), gain == 136);
        proxy.resetImpl();
    }

    attach([](ScriptedZephyraDevice::State& s) { s.ampGain = 140; });
    QSignalSpy changed(&mediator, &UIZphSettingsMediator::isInEuropeChanged);
    EXPECT_TRUE(mediator.setIsInEurope(true));
    EXPECT_TRUE(mediator.isInEurope());
    EXPECT_EQ(model.getAmpGain(), 136);
    // Turning the limiter off writes 142, not the 140 the headset started with.
    EXPECT_TRUE(mediator.setIsInEurope(false));
    EXPECT_FALSE(mediator.isInEurope());
    EXPECT_EQ(model.getAmpGain(), 142);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(waitForCall("setAmpGain", 142));
}

TEST_F(ZephyraSettingsMediatorTest, IntegerWritesPassTheirLowByte)
{
    attach();
    struct Case
    {
        const char* name;
        // Member-function pointers let one loop drive three setter, getter and signal triples.
        bool (UIZphSettingsMediator::*set)(int);
        int (UIZphSettingsMediator::*get)() const;
        void (UIZphSettingsMediator::*notify)();
        int written;
    };
    // The getters return the low byte of what was set: 263 gives 7, 268 gives 12, and -251
    // (0xFFFFFF05) gives 5.
    const Case cases[] = {
        {"eq index", &UIZphSettingsMediator::setEqIndex, &UIZphSettingsMediator::getEqIndex,
         &UIZphSettingsMediator::eqIndexChanged, 263},
        {"game/chat", &UIZphSettingsMediator::setGameChatMix, &UIZphSettingsMediator::getGameChatMix,
         &UIZphSettingsMediator::gameChatMixChanged, 256 + 12},
        {"sidetone level", &UIZphSettingsMediator::setSidetoneLevel, &UIZphSettingsMediator::getSidetoneLevel,
         &UIZphSettingsMediator::sidetoneLevelChanged, -256 + 5},
    };
    // 263 is 7 in its low byte, the current index: make it differ first.
    ASSERT_TRUE(mediator.setEqIndex(8));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy notify(&mediator, c.notify);
        EXPECT_TRUE((mediator.*c.set)(c.written));
        EXPECT_EQ((mediator.*c.get)(), c.written & 0xFF);
        EXPECT_EQ(notify.count(), 1);
    }
    // A value the model refuses changes nothing and signals nothing.
    QSignalSpy mix(&mediator, &UIZphSettingsMediator::gameChatMixChanged);
    // 21 is refused by the model; the mix keeps the 12 left by the loop.
    EXPECT_FALSE(mediator.setGameChatMix(21));
    EXPECT_EQ(mediator.getGameChatMix(), 12);
    EXPECT_EQ(mix.count(), 0);
}

TEST_F(ZephyraSettingsMediatorTest, BandRowsFollowThePresetAndTheModel)
{
    // There are no rows until a headset is attached.
    EXPECT_EQ(bands.rowCount(), 0);
    QSignalSpy resets(&bands, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&bands, &QAbstractItemModel::dataChanged);
    attach();
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(bands.rowCount(), 3);
    EXPECT_EQ(RowGains(bands), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(bands.data(bands.index(1), UIZphEqBandsModel::FreqRole).toInt(), 1000);
    // Row 3 is past the three rows and the display role is not served, so both give an invalid
    // variant.
    EXPECT_FALSE(bands.data(bands.index(3), UIZphEqBandsModel::GainRole).isValid());
    EXPECT_FALSE(bands.data(bands.index(0), Qt::DisplayRole).isValid());

    // Same count: every row changes in place; another count resets.
    resets.clear();
    changed.clear();
    // Presets 7 and 8 both have three bands, so one dataChanged spanning rows 0 to 2 replaces a
    // reset.
    ASSERT_TRUE(mediator.setEqIndex(8));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
    EXPECT_EQ(RowGains(bands), (std::vector<int>{-1, -2, -3}));
    ASSERT_TRUE(mediator.setEqIndex(9));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(RowGains(bands), (std::vector<int>{4, 5}));

    // A gain out of range is refused; one in range shows once the model
    // reports the band.
    changed.clear();
    // 13 is outside the accepted gains, frequency is not editable, and row 2 does not exist in
    // two-band preset 9.
    EXPECT_FALSE(bands.setData(bands.index(1), 13, UIZphEqBandsModel::GainRole));
    EXPECT_FALSE(bands.setData(bands.index(1), 5, UIZphEqBandsModel::FreqRole));
    EXPECT_FALSE(bands.setData(bands.index(2), 5, UIZphEqBandsModel::GainRole));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(RowGains(bands), (std::vector<int>{4, 5}));
    EXPECT_TRUE(bands.setData(bands.index(0), -7, UIZphEqBandsModel::GainRole));
    ASSERT_EQ(changed.count(), 1);
    // The change names only the gain role.
    EXPECT_EQ(changed[0][2].value<QVector<int>>(), QVector<int>{UIZphEqBandsModel::GainRole});
    EXPECT_EQ(RowGains(bands), (std::vector<int>{-7, 5}));

    // A band of another preset leaves the rows alone.
    Bands other;
    // Reads preset 8's bands into the model before changing one of them while preset 9 is shown.
    ASSERT_TRUE(model.loadEqBands(8, other));
    changed.clear();
    ASSERT_TRUE(model.setEqBandGain(8, 0, 9));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(RowGains(bands), (std::vector<int>{-7, 5}));

    // Zeroes every gain of the shown preset, both in the rows and, after the write tick, on the
    // headset.
    bands.resetEq();
    EXPECT_EQ(RowGains(bands), (std::vector<int>{0, 0}));
    EXPECT_TRUE(WaitFor([&] { return Gains(device->state().eqBands[9]) == std::vector<int>{0, 0}; }));
}

TEST_F(ZephyraSettingsMediatorTest, SavedFileHoldsOneSignedBytePerBand)
{
    attach([](ScriptedZephyraDevice::State& s) { s.eqBands[7] = MakeBands({{100, -12}, {1000, 0}, {8000, 12}}); });
    const QUrl url = fileUrl("preset.lmreq");
    // A longer old file proves that the save replaces the whole content: only three bytes remain.
    WriteAll(url.toLocalFile(), "an older and longer file");
    ASSERT_TRUE(mediator.saveEqToFile(url));
    // Gains -12, 0 and 12 become the signed bytes F4, 00 and 0C.
    EXPECT_EQ(ReadAll(url.toLocalFile()), QByteArray::fromHex("F4000C"));

    // Loaded into another preset of the same size, the gains arrive whole.
    ASSERT_TRUE(mediator.setEqIndex(8));
    ASSERT_TRUE(mediator.loadEqFromFile(url));
    EXPECT_EQ(RowGains(bands), (std::vector<int>{-12, 0, 12}));
    EXPECT_TRUE(WaitFor([&] { return Gains(device->state().eqBands[8]) == std::vector<int>{-12, 0, 12}; }));
}

TEST_F(ZephyraSettingsMediatorTest, BadFilesAreRefusedWithoutTouchingTheHeadset)
{
    attach();
    // Preset 7 has three bands, so two or four bytes are the wrong length. Gains beyond 12 in
    // either direction are out of range, and an empty file has no bands.
    const std::pair<const char*, QByteArray> cases[] = {
        {"a byte short", QByteArray::fromHex("0102")},
        {"a byte long", QByteArray::fromHex("01020304")},
        {"a gain of 13", QByteArray::fromHex("010D03")},
        {"a gain of -13", QByteArray::fromHex("01F303")},
        {"empty", QByteArray()},
    };
    device->clearCalls();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const QUrl url = fileUrl(QString("%1.lmreq").arg(c.first));
        WriteAll(url.toLocalFile(), c.second);
        EXPECT_FALSE(mediator.loadEqFromFile(url));
    }
    EXPECT_FALSE(mediator.loadEqFromFile(fileUrl("missing.lmreq")));
    // A remote URL has no local file and is refused like a missing one.
    EXPECT_FALSE(mediator.loadEqFromFile(QUrl("https://example.invalid/x.lmreq")));
    EXPECT_EQ(RowGains(bands), (std::vector<int>{1, 2, 3}));
    // A queued write would go at the next tick.
    clock.jump(1000);
    ASSERT_TRUE(model.awaitDueWork());
    EXPECT_TRUE(device->calls("setEqBands").empty());

    // The whole table of accepted gains loads.
    const QUrl url = fileUrl("edges.lmreq");
    // -12, -1 and 12 are accepted, so the limits of the range load.
    WriteAll(url.toLocalFile(), QByteArray::fromHex("F4FF0C"));
    EXPECT_TRUE(mediator.loadEqFromFile(url));
    EXPECT_EQ(RowGains(bands), (std::vector<int>{-12, -1, 12}));
}

TEST_F(ZephyraSettingsMediatorTest, FailedSaveKeepsTheOldFile)
{
    attach();
    const QUrl url = fileUrl("kept.lmreq");
    WriteAll(url.toLocalFile(), QByteArray::fromHex("0A0B0C"));

    // The bands of a preset never read cannot be loaded now.
    device->fail("loadEqBands");
    ASSERT_TRUE(mediator.setEqIndex(8));
    EXPECT_FALSE(mediator.saveEqToFile(url));
    EXPECT_EQ(ReadAll(url.toLocalFile()), QByteArray::fromHex("0A0B0C"));

    // A disk that takes only two of the three bytes.
    device->fail("loadEqBands", false);
    ASSERT_TRUE(mediator.setEqIndex(7));
    {
        // A file size limit of two bytes makes the three-byte write fail partway; the old content
        // must survive that.
        FileSizeLimit limit(2);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(mediator.saveEqToFile(url));
    }
    EXPECT_EQ(ReadAll(url.toLocalFile()), QByteArray::fromHex("0A0B0C"));

    // A folder that does not exist cannot take the file.
    EXPECT_FALSE(mediator.saveEqToFile(fileUrl("no/such/folder/x.lmreq")));
    EXPECT_FALSE(mediator.saveEqToFile(QUrl("https://example.invalid/x.lmreq")));
}

TEST_F(ZephyraSettingsMediatorTest, StatusMediatorRepublishesOnReady)
{
    // Built before attach, so it sees the model only through onModelReady.
    UIMediators::UIZphStatusMediator status(&model, nullptr);
    QSignalSpy battery(&status, &UIMediators::UIZphStatusMediator::batteryPercentageChanged);
    QSignalSpy powered(&status, &UIMediators::UIZphStatusMediator::poweredOnChanged);
    attach([](ScriptedZephyraDevice::State& s) {
        s.battery = 42;
        s.poweredOn = true;
    });
    status.onModelReady();
    EXPECT_EQ(powered.count(), 1);
    EXPECT_TRUE(status.isPoweredOn());
    // The battery poll runs at once and every 30 s of the model's clock.
    EXPECT_TRUE(WaitFor([&] { return status.getBatteryPercentage() == 42 && battery.count() >= 2; }));
}

} // namespace
