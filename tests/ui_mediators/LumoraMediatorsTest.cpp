/*
 * Exercises the Lumora mix-amp and status mediators and the EQ bands model over a Lumora device
 * built on the scripted test client, checking what they show, which signals they emit and which
 * calls reach the client. The fixture constructs proxy, model, mediators and bands in declaration
 * order when each test starts. attach later installs a client state, creates the device, hands it
 * to the proxy, and only then tells the mediators their models are ready. Most expectations read
 * the client's recorded call strings, so tests clear that log before the step they check. The
 * shutdown-step conversions are also tested as static functions with no device.
 */
#include "DeviceProxy.h"
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "DeviceMetaTypes.h"
#include "TestKadrelApiClient.h"
#include "device_models/LumoraDeviceModel.h"
#include "device_models/LumoraDynamicsModel.h"
#include "lumora/LumoraDeviceImpl.h"
#include "ui_mediators/UILmrMixAmpMediator.h"
#include "ui_mediators/UILmrStatusMediator.h"
#include "ui_models/UILmrEqBandsModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using DeviceModels::LumoraDeviceModel;
using UIMediators::UILmrMixAmpMediator;
using UIMediators::UILmrStatusMediator;
using UIModels::UILmrEqBandsModel;
using Time = UILmrMixAmpMediator::Time;

namespace {

// Reads GainRole for every row in order, so one vector comparison checks all rows at once,
// including the all-zero rows shown before any device is attached.
std::vector<int> RowGains(const UILmrEqBandsModel& model)
{
    std::vector<int> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.push_back(model.data(model.index(row), UILmrEqBandsModel::GainRole).toInt());
    return out;
}

// The Lumora UI model's mediators over a real Lumora device on the test
// client; the headset starts on preset 2, whose band b has gain 2 - b.
class LumoraMediatorsTest : public ::testing::Test
{
protected:
    LumoraMediatorsTest() { Devices::RegisterMetaTypes(); }

    // The optional change edits a full default state before the client takes it, letting a case
    // start the headset from other values. The ready calls come after setDevice so the mediators
    // read a model that already has a device. ASSERT_TRUE here returns only from attach, not from
    // the calling test.
    void attach(const std::function<void(TestKadrelApiClient::State&)>& change = {})
    {
        auto state = TestKadrelApiClient::FullState();
        if (change)
            change(state);
        client.setState(state);
        device = std::make_shared<Devices::LumoraDeviceImpl>(&client);
        ASSERT_TRUE(device->isValid());
        ASSERT_TRUE(proxy.setDevice(device));
        mixAmp.onModelReady();
        status.onModelReady();
        status.onDynamicsModelReady();
    }

    // Keeps, in the order made, the client calls that start with "setEqBand " (rfind at position 0
    // is a prefix test); entries read as preset, band and gain, for example "setEqBand 2 3 5".
    std::vector<std::string> eqWrites() const
    {
        std::vector<std::string> out;
        for (const auto& call : client.calls())
            if (call.rfind("setEqBand ", 0) == 0)
                out.push_back(call);
        return out;
    }

    // Points into the temporary directory, which QTemporaryDir removes with the fixture, so files
    // from one test are not seen by the next.
    QUrl fileUrl(const QString& name) const { return QUrl::fromLocalFile(dir.filePath(name)); }

    // Members are built in this order: the model needs the proxy, both mediators need the model,
    // and bands refers into mixAmp, so reordering these lines would use objects not yet
    // constructed.
    QTemporaryDir dir;
    TestKadrelApiClient client;
    Devices::SharedDeviceImpl device;
    Devices::DeviceProxy proxy;
    LumoraDeviceModel model{&proxy};
    UILmrMixAmpMediator mixAmp{&model, nullptr};
    UILmrStatusMediator status{&model, nullptr};
    UILmrEqBandsModel& bands = *mixAmp.getEqBandsModel();
};

// Minutes round up to the next step: 6 is above 5 and at most 10, so it gives Minutes_10; 0 means
// Never; anything above 240, up to the largest uint32_t, caps at Hours_6. Going back, Hours_6 is
// 360 minutes, and a value outside the enumeration gives 0.
TEST(LumoraShutdownSteps, MinutesSnapUpToTheNextStep)
{
    const std::pair<uint32_t, Time> cases[] = {
        {0, Time::Never},      {1, Time::Minutes_5},  {5, Time::Minutes_5},  {6, Time::Minutes_10},
        {7, Time::Minutes_10}, {61, Time::Hours_1_5}, {240, Time::Hours_4},  {241, Time::Hours_6},
        {500, Time::Hours_6},  {0xFFFFFFFF, Time::Hours_6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(UILmrMixAmpMediator::MinutesToTime(c.first), c.second);
    }
    EXPECT_EQ(UILmrMixAmpMediator::TimeToMinutes(Time::Hours_6), 360u);
    EXPECT_EQ(UILmrMixAmpMediator::TimeToMinutes(static_cast<Time>(11)), 0u);
}

TEST_F(LumoraMediatorsTest, HeadsetShutdownIsSnappedToAStepAndWrittenBack)
{
    // Each case holds the headset's starting minutes, the step shown and the write expected; 7 and
    // 500 are off-step and get the snapped value written back, while 0 and 30 already sit on a
    // step and cause no write.
    const std::tuple<unsigned, Time, const char*> cases[] = {
        {7, Time::Minutes_10, "setAutoShutdownMinutes 10"},
        {500, Time::Hours_6, "setAutoShutdownMinutes 360"},
        {0, Time::Never, nullptr},
        {30, Time::Minutes_30, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::get<0>(c));
        // Detaching and clearing the log first lets each case attach afresh and count only its own
        // shutdown writes.
        proxy.resetImpl();
        client.clearCalls();
        attach([&](TestKadrelApiClient::State& s) { s.autoShutdownMinutes = std::get<0>(c); });
        EXPECT_EQ(mixAmp.getShutdownTime(), std::get<1>(c));
        const auto calls = client.calls();
        const char* write = std::get<2>(c);
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) { return call.rfind("setAutoShutdown", 0) == 0; }),
                  write ? 1 : 0);
        if (write) {
            EXPECT_NE(std::find(calls.begin(), calls.end(), write), calls.end());
        }
    }
}

// The headset starts at 15 minutes. The slot records the step and the number of shutdown writes at
// each signal, so a first entry of Hours_2 with zero calls shows the new step was emitted before
// the write was tried. After the write fails the model reports 15 again, the step follows it, and
// choosing the step already held succeeds.
TEST_F(LumoraMediatorsTest, ChosenStepIsShownBeforeTheWriteEvenWhenItFails)
{
    attach();
    ASSERT_EQ(mixAmp.getShutdownTime(), Time::Minutes_15);
    client.failOperation("setAutoShutdownMinutes");
    std::vector<std::pair<Time, int>> seen;
    QObject::connect(&mixAmp, &UILmrMixAmpMediator::shutdownTimeChanged, [&] {
        seen.emplace_back(mixAmp.getShutdownTime(), client.countCalls("setAutoShutdownMinutes"));
    });
    EXPECT_FALSE(mixAmp.setShutdownTime(Time::Hours_2));
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(Time::Hours_2, 0));
    // The model restores the headset's value and the step follows it.
    EXPECT_EQ(model.getAutoShutdownMinutes(), 15u);
    EXPECT_EQ(mixAmp.getShutdownTime(), Time::Minutes_15);
    EXPECT_TRUE(mixAmp.setShutdownTime(Time::Minutes_15));
}

// Before attach the ten rows exist with zero gains; attach switches them to preset 2 with one
// presetChanged.
TEST_F(LumoraMediatorsTest, BandRowsAreTenFixedFrequenciesOverTheCurrentPreset)
{
    ASSERT_EQ(bands.rowCount(), 10);
    EXPECT_EQ(RowGains(bands), std::vector<int>(10, 0));
    QSignalSpy presetChanged(&bands, &UILmrEqBandsModel::presetChanged);
    attach();
    EXPECT_EQ(presetChanged.count(), 1);
    EXPECT_EQ(bands.getPreset(), 2);
    EXPECT_EQ(RowGains(bands), (std::vector<int>{2, 1, 0, -1, -2, -3, -4, -5, -6, -7}));
    const int freqs[] = {32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (int row = 0; row < 10; ++row)
        EXPECT_EQ(bands.data(bands.index(row), UILmrEqBandsModel::FreqRole).toInt(), freqs[row]);
    // An unknown role (258) and a row past the end both give an invalid QVariant.
    EXPECT_FALSE(bands.data(bands.index(0), 258).isValid());
    EXPECT_FALSE(bands.data(bands.index(10), UILmrEqBandsModel::GainRole).isValid());

    QSignalSpy changed(&bands, &QAbstractItemModel::dataChanged);
    client.clearCalls();
    // A gain edit writes preset 2, band 3, gain 5 and emits dataChanged for row 3 naming only
    // GainRole; repeating the same gain writes nothing but still emits dataChanged.
    bands.setGain(3, 5);
    EXPECT_EQ(RowGains(bands)[3], 5);
    EXPECT_EQ(eqWrites(), std::vector<std::string>{"setEqBand 2 3 5"});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(changed[0][2].value<QVector<int>>(), QVector<int>{UILmrEqBandsModel::GainRole});
    bands.setGain(3, 5);
    EXPECT_EQ(eqWrites().size(), 1u);
    EXPECT_EQ(changed.count(), 2);
    // Beyond the range the row shows what the headset got.
    bands.setGain(4, 40);
    EXPECT_EQ(RowGains(bands)[4], 12);
    EXPECT_EQ(eqWrites().back(), "setEqBand 2 4 12");
    bands.setGain(10, 1);
    bands.setGain(-1, 1);
    EXPECT_EQ(eqWrites().size(), 2u);

    // Another preset's band leaves the rows alone; an unknown preset is refused.
    changed.clear();
    // The direct write goes to preset 0 while the rows show preset 2, so no row changes; preset 7
    // is refused without presetChanged, while preset 0 switches and shows the 9 just written.
    ASSERT_TRUE(model.setEqBand(0, 0, 9));
    EXPECT_EQ(changed.count(), 0);
    bands.setPreset(7);
    EXPECT_EQ(presetChanged.count(), 1);
    bands.setPreset(0);
    EXPECT_EQ(presetChanged.count(), 2);
    EXPECT_EQ(RowGains(bands)[0], 9);

    // Reset zeroes every row and also the model's bands of the current preset 0.
    bands.resetEq();
    EXPECT_EQ(RowGains(bands), std::vector<int>(10, 0));
    for (unsigned band = 0; band < 10; ++band)
        EXPECT_EQ(model.getEqBand(0, band), 0);
}

// Saving preset 2 writes a fixed ten-byte file. Loading writes each of the ten bands, starting
// with band 0 of preset 2, and a later load of the saved file restores the original gains.
TEST_F(LumoraMediatorsTest, EqualizerFileRoundTripAndClampedBytes)
{
    attach();
    const QUrl saved = fileUrl("saved.lmreq");
    ASSERT_TRUE(mixAmp.saveEqToFile(saved));
    EXPECT_EQ(ReadAll(saved.toLocalFile()), QByteArray::fromHex("020100FFFEFDFCFBFAF9"));

    // Ten bytes of 0x20 load as the highest gain.
    const QUrl loud = fileUrl("loud.lmreq");
    WriteAll(loud.toLocalFile(), QByteArray(10, 0x20));
    client.clearCalls();
    EXPECT_TRUE(mixAmp.loadEqFromFile(loud));
    EXPECT_EQ(RowGains(bands), std::vector<int>(10, 12));
    EXPECT_EQ(eqWrites().size(), 10u);
    EXPECT_EQ(eqWrites().front(), "setEqBand 2 0 12");

    // The saved file brings the preset back.
    EXPECT_TRUE(mixAmp.loadEqFromFile(saved));
    EXPECT_EQ(RowGains(bands), (std::vector<int>{2, 1, 0, -1, -2, -3, -4, -5, -6, -7}));
}

// Files of 0, 9 and 11 bytes, a missing file and a named pipe are all refused before any band is
// written, so eqWrites stays empty.
TEST_F(LumoraMediatorsTest, WrongSizedFilesAreRefusedUnreadAndFailedWritesReported)
{
    attach();
    client.clearCalls();
    for (int size : {0, 9, 11}) {
        SCOPED_TRACE(size);
        const QUrl url = fileUrl(QString("size%1.lmreq").arg(size));
        WriteAll(url.toLocalFile(), QByteArray(size, 0x01));
        EXPECT_FALSE(mixAmp.loadEqFromFile(url));
    }
    EXPECT_FALSE(mixAmp.loadEqFromFile(fileUrl("missing.lmreq")));
    // A pipe is refused at once instead of waiting for a writer.
    const QUrl pipe = fileUrl("pipe.lmreq");
    // mkfifo makes a named pipe with owner-only access; opening it for reading would block until a
    // writer appears, so the load has to turn it away first.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe.toLocalFile()).constData(), 0600), 0);
    EXPECT_FALSE(mixAmp.loadEqFromFile(pipe));
    EXPECT_TRUE(eqWrites().empty());

    // A band the headset refuses makes the load fail; the others are still
    // tried and the rows show what the headset holds.
    client.failOperation("setEqBand");
    const QUrl url = fileUrl("flat.lmreq");
    WriteAll(url.toLocalFile(), QByteArray(10, 0x00));
    EXPECT_FALSE(mixAmp.loadEqFromFile(url));
    EXPECT_EQ(eqWrites().size(), 9u); // band 2 already holds 0
    EXPECT_EQ(RowGains(bands), (std::vector<int>{2, 1, 0, -1, -2, -3, -4, -5, -6, -7}));

    EXPECT_FALSE(mixAmp.saveEqToFile(fileUrl("no/such/folder/x.lmreq")));

    // A disk that takes only the first bytes leaves the old file whole.
    {
        // Within this block the limit is active; the check after it shows that the ten zero bytes
        // written earlier survive the failed save.
        FileSizeLimit limit(4);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(mixAmp.saveEqToFile(url));
    }
    EXPECT_EQ(ReadAll(url.toLocalFile()), QByteArray(10, 0x00));
}

// Attach reports the mic level 40 once. The first poll brings battery 80 and one signal; an
// identical second poll signals nothing; the third changes mute and sets battery to 79, and each
// signals once. The mic level, by contrast, signals on every report.
TEST_F(LumoraMediatorsTest, StatusSignalsOnlyChangesOfMuteAndBattery)
{
    QSignalSpy mute(&status, &UILmrStatusMediator::micMuteChanged);
    QSignalSpy battery(&status, &UILmrStatusMediator::batteryPercentageChanged);
    QSignalSpy level(&status, &UILmrStatusMediator::micLevelChanged);
    attach();
    EXPECT_EQ(status.getMicLevel(), 40);
    EXPECT_EQ(level.count(), 1);

    // Polls arrive from the client's thread, queued to this one; each one is
    // reported by the dynamics model, changed or not.
    client.pollFromWorkerThread();
    // Runs the queued poll results on this thread; the values are checked only after this call.
    QCoreApplication::processEvents();
    EXPECT_EQ(status.getBatteryPercentage(), 80);
    EXPECT_EQ(battery.count(), 1);
    EXPECT_EQ(mute.count(), 0);
    client.pollFromWorkerThread();
    QCoreApplication::processEvents();
    EXPECT_EQ(battery.count(), 1);
    client.pollFromWorkerThread([](TestKadrelApiClient::State& s) {
        s.micMute = true;
        s.batteryLevel = 79;
    });
    QCoreApplication::processEvents();
    EXPECT_TRUE(status.isMicMuted());
    EXPECT_EQ(status.getBatteryPercentage(), 79);
    EXPECT_EQ(mute.count(), 1);
    EXPECT_EQ(battery.count(), 2);

    // Every mic-level report is passed on.
    EXPECT_TRUE(model.setMicLevel(60));
    EXPECT_EQ(status.getMicLevel(), 60);
    EXPECT_EQ(level.count(), 2);
}

} // namespace
