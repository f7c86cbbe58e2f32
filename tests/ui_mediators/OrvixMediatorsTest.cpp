/*
 * Tests the generic device model's polling and personalization mediators against a scripted Orvix
 * device plugged into the proxy. The fixture builds the proxy, the model and its dynamics model,
 * and gives the dynamics model a shared clock before any device exists. plug then installs a
 * ScriptedOrvix of the chosen category and returns it, so tests can read its status reads,
 * settings and write counts. Polls and StaysSilent turn the dynamics model's timer state into the
 * two outcomes the polling cases expect.
 */
#include "ScriptedOrvix.h"

#include "DeviceProxy.h"
#include "LogText.h"
#include "device_models/DeviceDynamicsModel.h"
#include "device_models/DeviceModel.h"
#include "ui_mediators/UIPersonalizationMediator.h"
#include "ui_mediators/UIPollMediator.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>

using DeviceData::PersonalizationSettings;
using Devices::DeviceCategory;

namespace {

// One const clock at namespace scope outlives every fixture whose dynamics model points to it.
const InstantClock instantClock;

struct OrvixFixture : ::testing::Test
{
    Devices::DeviceProxy proxy;
    DeviceModels::DeviceModel model{&proxy};
    // Taken from the model, so it is valid only as long as model, which is declared first.
    DeviceModels::DeviceDynamicsModel& dynamics = *model.getDynamics();

    OrvixFixture() { dynamics.setWaitClock(&instantClock); }

    std::shared_ptr<ScriptedOrvix> plug(DeviceCategory category = DeviceCategory::Hardware)
    {
        auto device = std::make_shared<ScriptedOrvix>(category);
        proxy.setDevice(device);
        return device;
    }
};

// Whether the status timer runs: with a 10 ms period a running timer reads
// the status again at once.
bool Polls(ScriptedOrvix& device)
{
    // Counts the status reads taken so far, then waits up to 5 s for one more; a 10 ms timer gets
    // there quickly, while a stopped one times out and returns false.
    const int before = device.statusReads;
    return QTest::qWaitFor([&] { return device.statusReads > before; }, 5000);
}

// A stop waits for a poll in progress: with none queued, none reads again.
bool StaysSilent(const DeviceModels::DeviceDynamicsModel& dynamics)
{
    return !dynamics.isPolling();
}

} // namespace

// Hardware polls unless polling is switched off, and switching it back on resumes it; a simulated
// device never polls, even after re-enabling. Each case makes a fresh mediator, plugs a new
// device, sets the 10 ms period before the ready call, and detaches the device at the end so the
// next case starts clean.
TEST_F(OrvixFixture, PollingRuleFollowsEnabledFlagAndDeviceCategory)
{
    struct Case
    {
        DeviceCategory category;
        std::vector<bool> enabledSteps; // setPollingEnabled calls after the ready
        bool polls;
    } cases[] = {
        {DeviceCategory::Hardware, {}, true},
        {DeviceCategory::Simulated, {}, false},
        {DeviceCategory::Hardware, {false}, false},
        {DeviceCategory::Hardware, {false, true}, true},
        // Re-enabling never polls a simulated headset.
        {DeviceCategory::Simulated, {false, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.category));
        SCOPED_TRACE(c.enabledSteps.size());
        UIMediators::UIPollMediator poll(&model, &proxy);
        auto device = plug(c.category);
        ASSERT_TRUE(dynamics.setStatusPollingPeriod(10));
        poll.onDynamicsModelReady();
        for (bool enabled : c.enabledSteps)
            poll.setPollingEnabled(enabled);
        if (c.polls)
            EXPECT_TRUE(Polls(*device));
        else
            EXPECT_TRUE(StaysSilent(dynamics));
        proxy.resetImpl();
    }
}

// Two disables add one log line and one enable adds one. Leaving the block destroys the mediator,
// after which the dynamics model no longer polls.
TEST_F(OrvixFixture, DisablingPollingIsLoggedOnceAndDestructionStopsIt)
{
    auto device = plug();
    ASSERT_TRUE(dynamics.setStatusPollingPeriod(10));
    {
        UIMediators::UIPollMediator poll(&model, &proxy);
        poll.onDynamicsModelReady();
        ASSERT_TRUE(Polls(*device));
        const int disabledBefore = LogText().count("Polling disabled");
        const int enabledBefore = LogText().count("Polling enabled");
        poll.setPollingEnabled(false);
        poll.setPollingEnabled(false);
        EXPECT_EQ(LogText().count("Polling disabled"), disabledBefore + 1);
        EXPECT_TRUE(StaysSilent(dynamics));
        poll.setPollingEnabled(true);
        EXPECT_EQ(LogText().count("Polling enabled"), enabledBefore + 1);
        ASSERT_TRUE(Polls(*device));
    }
    EXPECT_TRUE(StaysSilent(dynamics));
}

// Before any device, the profiles, the default profile index 1 and the ranges are already fixed,
// each range being a map with keys from and to, and the head value is 0. After plug and ready,
// head circumference signals once and the headset's values appear.
TEST_F(OrvixFixture, PersonalizationRangesProfilesAndInitialValues)
{
    UIMediators::UIPersonalizationMediator m(&model);
    EXPECT_EQ(m.getEqProfiles(), (QStringList{"Flat", "Default", "Foot Steps", "Ballistics", "Music", "Racing", "RPG",
                                              "Warm"}));
    EXPECT_EQ(m.property("currentEqProfile").toInt(), 1);
    EXPECT_EQ(m.getHeadCircumference(), 0.0);

    const QVariantMap head = m.property("headCircumferenceRange").toMap();
    EXPECT_EQ(head.keys(), (QStringList{"from", "to"}));
    EXPECT_NEAR(head["from"].toDouble(), 13.7, 1e-9);
    EXPECT_NEAR(head["to"].toDouble(), 29.5, 1e-9);
    const QVariantMap arc = m.getInterAuralArcRange();
    EXPECT_NEAR(arc["from"].toDouble(), 5.9, 1e-9);
    EXPECT_NEAR(arc["to"].toDouble(), 15.7, 1e-9);
    EXPECT_EQ(m.getRoomAmbienceRange(), (QVariantMap{{"from", 0.0}, {"to", 100.0}}));

    plug();
    QSignalSpy headSpy(&m, &UIMediators::UIPersonalizationMediator::headCircumferenceChanged);
    m.onModelReady();
    EXPECT_EQ(headSpy.count(), 1);
    EXPECT_NEAR(m.getHeadCircumference(), 21.6, 1e-9);
    EXPECT_NEAR(m.getInterAuralArc(), 9.8, 1e-9);
    EXPECT_EQ(m.getRoomAmbience(), 35.0);
}

// The typed 40 is shown until apply. The headset then stores its upper limit, 29.5 inches, which
// is 29.5 × 2.54 = 74.93 cm, and the mediator shows 29.5. The second apply finds nothing to
// change, so the device sees only one settings write. Restoring the default brings back 21.6 and
// default-constructed settings on the device.
TEST_F(OrvixFixture, ApplyingAnOutOfRangeHeadCircumferenceStoresTheLimit)
{
    auto device = plug();
    UIMediators::UIPersonalizationMediator m(&model);
    m.onModelReady();

    for (double edit : {40.0, 40.0}) { // the second apply leaves the model unchanged
        EXPECT_TRUE(m.setProperty("headCircumference", edit));
        EXPECT_EQ(m.getHeadCircumference(), edit);
        EXPECT_TRUE(m.apply());
        EXPECT_NEAR(device->settings().getHeadCircumference(UnitsType_Centimeters), 74.93, 1e-9);
        EXPECT_NEAR(m.getHeadCircumference(), 29.5, 1e-9);
    }
    EXPECT_EQ(device->settingsWrites(), 1);

    EXPECT_TRUE(m.restoreDefault());
    EXPECT_NEAR(m.getHeadCircumference(), 21.6, 1e-9);
    EXPECT_TRUE(device->settings() == PersonalizationSettings());
}

// Room ambience is written at once and alone: the headset keeps 21.6 inches while the pending 25
// stays in the mediator. When the write is refused the ambience returns to the headset's 60 and
// the pending edit survives.
TEST_F(OrvixFixture, RoomAmbienceGoesOutAloneAndKeepsPendingEdits)
{
    auto device = plug();
    UIMediators::UIPersonalizationMediator m(&model);
    m.onModelReady();

    m.setHeadCircumference(25.0);
    QSignalSpy room(&m, &UIMediators::UIPersonalizationMediator::roomAmbienceChanged);
    EXPECT_TRUE(m.setRoomAmbience(60.0));
    EXPECT_EQ(room.count(), 1);
    EXPECT_EQ(device->settings().getRoomAmbience(), 60.0);
    EXPECT_NEAR(device->settings().getHeadCircumference(UnitsType_Inches), 21.6, 1e-9);
    EXPECT_EQ(m.getHeadCircumference(), 25.0);

    // A refused write puts the slider back where the headset is.
    device->writesWork = false;
    EXPECT_FALSE(m.setRoomAmbience(70.0));
    EXPECT_EQ(m.getRoomAmbience(), 60.0);
    EXPECT_EQ(m.getHeadCircumference(), 25.0);
}

// Index 6 of the profile list is RPG, so setting it writes Rpg and signals once; a refused write
// returns false and emits nothing.
TEST_F(OrvixFixture, EqProfileIsWrittenAndReadBack)
{
    auto device = plug();
    UIMediators::UIPersonalizationMediator m(&model);
    QSignalSpy changed(&m, &UIMediators::UIPersonalizationMediator::currentEqProfileChanged);
    EXPECT_TRUE(m.setProperty("currentEqProfile", 6));
    EXPECT_EQ(device->eqProfile.load(), DeviceData::EqProfile::Rpg);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(m.getCurrentEqProfile(), 6);

    device->writesWork = false;
    EXPECT_FALSE(m.setCurrentEqProfile(2));
    EXPECT_EQ(changed.count(), 1);
}
