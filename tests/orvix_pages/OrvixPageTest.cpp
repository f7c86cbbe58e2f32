// The Orvix page of the real main window over the program's App: every tab
// with the simulated Orvix (nothing to change, "NOT CONNECTED") and with the
// Orvix double plugged into the simulated USB bus, its head turned by the
// test; the gesture table over a gestures model that has gestures; and what
// the page's controls do to a plugged Orvix. Tabs are chosen with real
// clicks; pictures come from the X server.
#include "App.h"
#include "AppTesting.h"
#include "AvailableGesturesModel.h"
#include "HeadTesting.h"
#include "OrvixCodecSim.h"
#include "OscMessage.h"
#include "UsbSim.h"
#include "orvix/Converters.h"
#include "orvix/WnxParams2.h"
#include "ui_mediators/UIHeadMediator.h"
#include "ui_mediators/UIOscMediator.h"
#include "ui_mediators/UIPersonalizationMediator.h"
#include "ui_mediators/UIStatusMediator.h"
#include "ui_models/IUIModel.h"
#include "ui_models/UIModel.h"

#include <QNetworkDatagram>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include <xcb/xcb.h>

namespace {

// Object names of the four tabs in tab-bar order; entry i names the screenshot of tab i.
const char* const kTabs[] = {"personalization", "sound-profiles", "device-info", "firmware"};

App& TheApp()
{
    // The tests run inside the program's App, so the application instance is cast to it.
    return *static_cast<App*>(QCoreApplication::instance());
}

class OrvixPageTest : public ::testing::Test
{
protected:
    // One main window for the suite, made once the simulated Orvix is
    // current, as the program shows it.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(Testing::RegisterHeadMesh());
        // The App makes its UI model after start-up; only then can a device be selected and its
        // Orvix model awaited.
        ASSERT_TRUE(QTest::qWaitFor([] { return TheApp().getUIModel() != nullptr; }, Testing::kWaitMs));
        TheApp().selectDevice(1);
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return TheApp().getUIModel() && TheApp().getUIModel()->getType() == UIModels::IUIModel::Orvix; },
            Testing::kWaitMs));

        // The guard stays alive while the engine is made and its first document loads.
        const Testing::Qt3DLeaksIgnored ignored;
        s_engine = new QQmlApplicationEngine;
        // Any QML warning fails the test that is running.
        QObject::connect(s_engine, &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings)
                ADD_FAILURE() << warning.toString().toStdString();
        });
        // Set before the load so that main.qml finds "App" while it is being built.
        s_engine->rootContext()->setContextProperty(QStringLiteral("App"), &TheApp());
        s_engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
        ASSERT_FALSE(s_engine->rootObjects().isEmpty());
        s_window = qobject_cast<QQuickWindow*>(s_engine->rootObjects().first());
        ASSERT_NE(s_window, nullptr);
        s_window->setPosition(0, 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s_window));
        // The scene exists once the loader has loaded it; tests then start with the mesh ready.
        ASSERT_TRUE(QTest::qWaitFor([] { return headScene() != nullptr; }, Testing::kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return headScene()->property("meshStatus").toInt() == Testing::MeshReady; }, Testing::kWaitMs));
    }

    static void TearDownTestSuite()
    {
        const Testing::Qt3DLeaksIgnored ignored;
        // Deleting the engine deletes its window too; both statics are cleared so `find` returns
        // null afterwards.
        delete s_engine;
        s_engine = nullptr;
        s_window = nullptr;
        // Deferred deletions are run while the leak guard is still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UsbSim::Bus::instance().reset();
    }

    static QQuickItem* find(const char* name)
    {
        // findChild searches the whole object tree beneath the window; before set-up there is no
        // window and the result is null.
        return s_window ? s_window->findChild<QQuickItem*>(QLatin1String(name)) : nullptr;
    }

    static QQuickItem* headScene()
    {
        QQuickItem* loader = find("headLoader");
        // The loader's `item` is the loaded scene, and it is null while loading.
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }

    static bool isEnabled(const char* name)
    {
        QQuickItem* item = find(name);
        // A missing item fails the test and counts as disabled.
        EXPECT_NE(item, nullptr) << name;
        return item && item->isEnabled();
    }

    static QString statusText(const char* name)
    {
        QQuickItem* item = find(name);
        EXPECT_NE(item, nullptr) << name;
        // A missing item gives an empty string.
        return item ? item->property("text").toString() : QString();
    }

    static QObject* uiModel() { return TheApp().getUIModel(); }

    // Clicks the tab and waits until its page is the current one.
    static void showTab(int index)
    {
        QQuickItem* tabBar = find("pageTabBar");
        ASSERT_NE(tabBar, nullptr);
        QQuickItem* tab = nullptr;
        // itemAt is a QML method, so it is invoked by name; `tab` stays null when the index has no
        // tab.
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem*, tab), Q_ARG(int, index));
        ASSERT_NE(tab, nullptr);
        // ClickAt takes window coordinates, so the tab's centre is mapped into the scene.
        const QPointF centre = tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2));
        ASSERT_TRUE(Testing::ClickAt(*s_window, centre.toPoint()));
        // The click goes through the X server, so the wait is for the tab bar's index rather than
        // for the click call.
        ASSERT_TRUE(QTest::qWaitFor([tabBar, index] { return tabBar->property("currentIndex").toInt() == index; },
                                    Testing::kWaitMs));
    }

    // A picture of every tab, taken once a frame has been drawn with it.
    static void screenshotEveryTab(const QString& tag)
    {
        // Four, one for each entry of kTabs.
        for (int index = 0; index < 4; ++index) {
            showTab(index);
            // Pictures and animations finish before the screenshot is taken.
            Testing::WaitForSettledFrame(*s_window);
            EXPECT_FALSE(Testing::SaveScreenshot(tag + QLatin1Char('-') + QLatin1String(kTabs[index])).isEmpty());
        }
        // Back on the first tab, so the next test starts on the personalization page.
        showTab(0);
    }

    static QQmlApplicationEngine* s_engine;
    static QQuickWindow* s_window;
};

QQmlApplicationEngine* OrvixPageTest::s_engine = nullptr;
QQuickWindow* OrvixPageTest::s_window = nullptr;

TEST_F(OrvixPageTest, TheSimulatedOrvixShowsEverythingAndChangesNothing)
{
    // With the simulated Orvix the model's category is Software.
    ASSERT_EQ(uiModel()->property("category").toInt(), UIModels::IUIModel::Software);
    for (const char* name : {"headCircumferenceSlider", "interAuralArcSlider", "roomAmbienceSlider", "applyButton",
                             "restoreButton", "linkModeBox", "profileList", "mode3dButton", "calibrateButton",
                             "soundModeButton"})
        EXPECT_FALSE(isEnabled(name)) << name;
    EXPECT_EQ(statusText("powerStatus"), QStringLiteral("OFF"));
    EXPECT_EQ(statusText("connectionStatus"), QStringLiteral("NOT\nCONNECTED"));
    // The icon is fully opaque while nothing is connected.
    EXPECT_EQ(find("attentionIcon")->opacity(), 1.0);
    // The device information exists while its tab is shown.
    EXPECT_EQ(find("versionText"), nullptr);
    showTab(2);
    // Tab 2's page is loaded now, so its version text exists.
    EXPECT_EQ(statusText("versionText"), QStringLiteral("VERSION: 3.1.126"));
    showTab(0);
    EXPECT_EQ(find("versionText"), nullptr);

    // The scene's own pixels are the standalone head test's; here, what the
    // page hands it.
    EXPECT_FALSE(headScene()->property("dspReady").toBool());

    screenshotEveryTab(QStringLiteral("simulated"));
}

TEST_F(OrvixPageTest, APluggedOrvixIsShownWithItsHeadTurnedByTheTracker)
{
    // plug puts a new codec double on the simulated bus and returns it.
    auto codec = UsbSim::OrvixCodecSim::plug();
    // Turned to the right of the picture, about 60 degrees.
    const QQuaternion turned = QQuaternion::fromEulerAngles(0, 60, 0);
    // The quaternion goes in as scalar, x, y, z.
    codec->headset().setHeadPosition(turned.scalar(), turned.x(), turned.y(), turned.z());
    ASSERT_TRUE(QTest::qWaitFor([] { return uiModel()->property("category").toInt() == UIModels::IUIModel::Hardware; },
                                Testing::kWaitMs));
    auto* head = qvariant_cast<UIMediators::UIHeadMediator*>(uiModel()->property("headMediator"));
    ASSERT_NE(head, nullptr);
    // Within a degree of the 60 set above.
    ASSERT_TRUE(QTest::qWaitFor([head] { return std::abs(head->getYaw() - 60.0f) < 1.0f; }, Testing::kWaitMs))
        << "yaw " << head->getYaw();

    EXPECT_EQ(statusText("powerStatus"), QStringLiteral("ON"));
    EXPECT_EQ(statusText("connectionStatus"), QStringLiteral("CONNECTED\n"));
    EXPECT_EQ(find("attentionIcon")->opacity(), 0.0);
    EXPECT_TRUE(isEnabled("profileList"));
    EXPECT_TRUE(isEnabled("mode3dButton"));
    // The personalization controls below follow this flag.
    const bool dspReady = uiModel()->property("wnxValid").toBool();
    EXPECT_TRUE(dspReady);
    for (const char* name : {"headCircumferenceSlider", "applyButton", "restoreButton", "linkModeBox"})
        EXPECT_EQ(isEnabled(name), dspReady) << name;
    // Compared exactly: the field shows the mediator's value as it is.
    EXPECT_EQ(find("yawValue")->property("value").toFloat(), head->getYaw());

    EXPECT_EQ(headScene()->property("dspReady").toBool(), dspReady);
    EXPECT_EQ(headScene()->property("headPosition").value<QQuaternion>(), head->getHeadPosition());

    screenshotEveryTab(QStringLiteral("hardware"));

    // Unplugged, the model goes back to the simulated device.
    UsbSim::Bus::instance().unplug(codec);
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return uiModel()->property("category").toInt() == UIModels::IUIModel::Software; }, Testing::kWaitMs));
    EXPECT_EQ(statusText("connectionStatus"), QStringLiteral("NOT\nCONNECTED"));
}

} // namespace

namespace {

// The test display repeats no held key while one of these lives: Qt tells
// repeats from real presses only when the two halves of each reach it
// together, which a loaded test machine does not ensure.
class KeyRepeatOff
{
public:
    // `ok` holds whether repeat was switched off; the destructor restores the default either way.
    KeyRepeatOff() : ok(setMode(XCB_AUTO_REPEAT_MODE_OFF)) {}
    ~KeyRepeatOff() { setMode(XCB_AUTO_REPEAT_MODE_DEFAULT); }
    KeyRepeatOff(const KeyRepeatOff&) = delete;
    KeyRepeatOff& operator=(const KeyRepeatOff&) = delete;

    const bool ok;

private:
    static bool setMode(uint32_t mode)
    {
        // A connection of its own to the display named by the environment, apart from Qt's.
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        bool done = !xcb_connection_has_error(connection);
        if (done) {
            // The request has no reply, so the round trip below is what ensures the server has
            // handled it.
            xcb_change_keyboard_control(connection, XCB_KB_AUTO_REPEAT_MODE, &mode);
            // A round trip: the server has taken the change.
            xcb_get_input_focus_reply_t* reply =
                xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
            done = reply != nullptr;
            // The reply is allocated by xcb and freed by the caller, and null is accepted by free.
            free(reply);
        }
        // Disconnected even after a failed connect, as xcb requires.
        xcb_disconnect(connection);
        return done;
    }
};

// Repeaters' items are found through the item tree only.
QQuickItem* ItemNamed(QQuickItem* item, const QString& name)
{
    // Depth first: each child is checked and then searched before its next sibling, and the first
    // match wins.
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = ItemNamed(child, name))
            return found;
    }
    return nullptr;
}

// inherits also matches subclasses of the class named.
QQuickItem* ChildOfType(QQuickItem* item, const char* className)
{
    for (QQuickItem* child : item->childItems()) {
        if (child->inherits(className))
            return child;
        if (QQuickItem* found = ChildOfType(child, className))
            return found;
    }
    return nullptr;
}

QQuickWindow* ShownDialog(const char* name)
{
    // Dialogs are windows of their own; a hidden window with the name does not count.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String(name) && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

void ClickCentre(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->window(), nullptr);
    // Clicks in the item's own window, so items inside dialogs work too.
    ASSERT_TRUE(Testing::ClickAt(*item->window(),
                                 item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint()));
}

// Where head gestures are available the personalization page shows a table
// of them; what is edited there reaches the gestures model.
TEST_F(OrvixPageTest, GestureTableEditsReachTheGesturesModel)
{
    using GestureType = Testing::AvailableGesturesModel::GestureType;
    QQuickItem* page = find("personalizationPage");
    ASSERT_NE(page, nullptr);
    // Declared before `restore`, so it outlives it: the page drops this model before the model is
    // destroyed.
    Testing::AvailableGesturesModel gestures;
    // The page gets its own model back before this one goes.
    struct Restore
    {
        QQuickItem* page;
        QVariant own;
        // Runs on any exit, a failed ASSERT included.
        ~Restore() { page->setProperty("gesturesModel", own); }
    } restore{page, page->property("gesturesModel")};
    // With the page's own model the table is hidden.
    ASSERT_FALSE(find("gestureTable")->isVisible());
    // Handed over as a QObject pointer so QML can use it.
    page->setProperty("gesturesModel", QVariant::fromValue<QObject*>(&gestures));
    showTab(0);
    // The table is a loader whose item appears once the model has gestures.
    ASSERT_TRUE(QTest::qWaitFor([] { return find("gestureTable")->property("item").value<QQuickItem*>() != nullptr; },
                                Testing::kWaitMs));
    const auto binding = [](int row, const char* kind) {
        // Names such as "gestureBinding2first"; these live inside repeaters, so the item tree is
        // searched.
        return ItemNamed(s_window->contentItem(), QStringLiteral("gestureBinding%1%2").arg(row).arg(kind));
    };
    // Three rows of three kinds each.
    for (int row = 0; row < 3; ++row) {
        for (const char* kind : {"first", "second", "twitch"})
            ASSERT_NE(binding(row, kind), nullptr) << row << kind;
    }

    // What the model holds: the roll row binds Q and E by default, twitches
    // wait for their row's twitch mode.
    EXPECT_EQ(binding(2, "first")->property("text").toString(), QStringLiteral("TILT LEFT"));
    EXPECT_EQ(binding(2, "first")->property("button").toString(), QStringLiteral("Q"));
    EXPECT_EQ(binding(2, "second")->property("button").toString(), QStringLiteral("E"));
    EXPECT_EQ(binding(2, "twitch")->property("text").toString(), QStringLiteral("NOD\nLEFT/RIGHT"));
    EXPECT_EQ(binding(2, "first")->property("value").toInt(), 5);
    EXPECT_EQ(binding(2, "first")->property("to").toInt(), 20);
    EXPECT_EQ(binding(1, "first")->property("from").toInt(), -30);
    EXPECT_TRUE(binding(0, "first")->isEnabled());
    EXPECT_FALSE(binding(0, "twitch")->isEnabled());
    EXPECT_TRUE(binding(0, "twitch")->property("selectSign").toBool());
    EXPECT_FALSE(binding(2, "first")->property("highlighted").toBool());
    Testing::WaitForSettledFrame(*s_window);
    EXPECT_FALSE(Testing::SaveScreenshot(QStringLiteral("table")).isEmpty());

    // xdotool types into the active window, so the page's window must be active.
    s_window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s_window, Testing::kWaitMs));
    // The keys that follow go to whatever has focus, so each click waits for it.
    const auto clickOn = [](QQuickItem* item) {
        ClickCentre(item);
        ASSERT_TRUE(QTest::qWaitFor([item] { return item->hasActiveFocus(); }, Testing::kWaitMs));
    };
    // Polls for an exact recorded call.
    const auto called = [&gestures](const char* call) {
        return QTest::qWaitFor([&] { return gestures.calls.contains(QLatin1String(call)); }, Testing::kWaitMs);
    };

    // A threshold typed into its box.
    clickOn(ChildOfType(binding(2, "first"), "QQuickTextInput"));
    // Select all first so that the typed 12 replaces the old value.
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(Testing::RunXdotool({QStringLiteral("type"), QStringLiteral("12")}));
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Return")}));
    // Row 2, column 0 (first), threshold 12.
    ASSERT_TRUE(called("setThreshold(2,0,12)")) << gestures.calls.join(' ').toStdString();
    EXPECT_EQ(gestures.processor().getThreshold(GestureType::TiltLeft), 12.0);
    EXPECT_EQ(binding(2, "first")->property("value").toInt(), 12);

    // Keys released at once bind a press-and-hold action. The model gets PC
    // scan codes (Shift 42, the 1 key 2), and a shifted digit is named by
    // its digit.
    clickOn(ItemNamed(binding(1, "second"), QStringLiteral("keyField")));
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("shift+1")}));
    // Codes in press order: Shift, then the 1 key.
    ASSERT_TRUE(called("setBindedButtons(1,1,[42 2],Shift+1,true)"))
        << gestures.calls.join(' ').toStdString();
    EXPECT_EQ(gestures.processor().getButton(GestureType::TurnRight), QStringLiteral("Shift+1"));
    EXPECT_EQ(binding(1, "second")->property("button").toString(), QStringLiteral("Shift+1"));
    EXPECT_FALSE(binding(1, "second")->property("highlighted").toBool());

    // A key held past half a second binds a press-and-release action, shown
    // highlighted.
    const KeyRepeatOff keyRepeatOff;
    ASSERT_TRUE(keyRepeatOff.ok);
    clickOn(ItemNamed(binding(0, "first"), QStringLiteral("keyField")));
    ASSERT_TRUE(Testing::RunXdotool({QStringLiteral("keydown"), QStringLiteral("f")}));
    // The wait runs while the key is still down, so it is held at least until the binding arrives.
    const bool held = called("setBindedButtons(0,0,[33],F,false)");
    // Released before `held` is checked, so a failed wait never leaves the key down.
    ASSERT_TRUE(Testing::RunXdotool({QStringLiteral("keyup"), QStringLiteral("f")}));
    ASSERT_TRUE(held) << gestures.calls.join(' ').toStdString();
    EXPECT_FALSE(gestures.processor().isPressAndHold(GestureType::LookDown));
    EXPECT_TRUE(binding(0, "first")->property("highlighted").toBool());
    Testing::WaitForSettledFrame(*s_window);
    EXPECT_FALSE(Testing::SaveScreenshot(QStringLiteral("edited")).isEmpty());

    // Twitch mode swaps which bindings of the row can be edited.
    clickOn(ItemNamed(s_window->contentItem(), QStringLiteral("twitchModeBox0")));
    // Row 0 is the pitch row.
    ASSERT_TRUE(called("setTwitchEnabled(0,true)"));
    EXPECT_TRUE(gestures.processor().isTwitchEnabled(UIModels::HeadGesturesProcessor::Axis::Pitch));
    // The twitch binding is enabled after the model signals the row as changed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return binding(0, "twitch")->isEnabled(); }, Testing::kWaitMs));
    EXPECT_FALSE(binding(0, "first")->isEnabled());
    // Other rows keep their bindings editable.
    EXPECT_TRUE(binding(1, "first")->isEnabled());

    // Nothing else reached the model.
    EXPECT_EQ(gestures.calls, (QStringList{"setThreshold(2,0,12)", "setBindedButtons(1,1,[42 2],Shift+1,true)",
                                           "setBindedButtons(0,0,[33],F,false)", "setTwitchEnabled(0,true)"}));
}

using OrvixModel::OrvixHeadset;

// The centimetres the headset's DSP holds for a personalization parameter.
double DspCentimetres(const OrvixHeadset& headset, unsigned id)
{
    // Each parameter is a 4-byte word from ParamsAddress on, so parameter id lies at ParamsAddress
    // + 4 * id.
    return Devices::Converters::WnxUintToCm(headset.word(OrvixHeadset::ParamsAddress + 4 * id));
}

bool HasWrite(const OrvixHeadset& headset, unsigned command, uint8_t data)
{
    // True if any recorded write has this command and data.
    const auto writes = headset.superWrites();
    return std::find(writes.begin(), writes.end(), std::make_pair(command, data)) != writes.end();
}

constexpr unsigned kChargingCommand = 0;
constexpr uint8_t kChargingOff = 0x10;
constexpr uint8_t kChargingOn = 0x11;

// What a click on each control of the page does to a plugged Orvix, one step
// after the other; the last steps plug other Orvix headsets.
TEST_F(OrvixPageTest, ClicksReachThePluggedOrvix)
{
    // Plugged again in later steps; the lambdas capture the pointer by reference, so they follow
    // the new codec.
    std::shared_ptr<UsbSim::OrvixCodecSim> codec = UsbSim::OrvixCodecSim::plug();
    const auto onHardware = [] { return uiModel()->property("category").toInt() == UIModels::IUIModel::Hardware; };
    ASSERT_TRUE(QTest::qWaitFor(onHardware, Testing::kWaitMs));
    ASSERT_TRUE(uiModel()->property("wnxValid").toBool());
    auto* orvix = static_cast<UIModels::UIModel*>(uiModel());
    UIMediators::UIPersonalizationMediator* personalization = orvix->getPersonalizationMediator();
    UIMediators::UIStatusMediator* status = orvix->getStatusMediator();
    UIMediators::UIHeadMediator* head = orvix->getHeadMediator();
    // Reads the current codec on each call, so after a new plug it reaches the new headset.
    const auto headset = [&codec]() -> OrvixHeadset& { return codec->headset(); };
    const auto dspCm = [&](unsigned id) { return DspCentimetres(headset(), id); };
    // One byte from an MCU register.
    const auto mcu = [&](unsigned reg) { return headset().readRegister(OrvixHeadset::McuDevice, reg, 1).at(0); };
    // The head's colour where it is drawn, at the middle of its square.
    const auto headMiddle = [] {
        QQuickItem* square = find("headLoader");
        const QPoint middle = square->mapToScene(QPointF(square->width() / 2, square->height() / 2)).toPoint();
        // A 40 by 40 square at the middle of the head area; fewer than 500 lit pixels there counts
        // as empty.
        return Testing::HeadPixels(s_window->grabWindow(), QRect(middle - QPoint(20, 20), QSize(40, 40)));
    };
    // Unplugged once its battery has been read: the page warns of nothing.
    const auto unplugWithoutWarning = [&] {
        UsbSim::Bus::instance().unplug(codec);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !onHardware(); }, Testing::kWaitMs));
        // The queue shows a dialog from a timer of no delay.
        QTest::qWait(50);
        EXPECT_FALSE(ShownDialog("chargingWarning"));
    };
    // Any free port on the local machine; it is sent to the OSC mediator as the place to send to.
    QUdpSocket subscriber;
    ASSERT_TRUE(subscriber.bind(QHostAddress(QHostAddress::LocalHost), 0));
    // Written by the first step's action and read by its check.
    double edited = 0;

    // A step with this tab keeps the tab that is shown.
    constexpr int kSameTab = -1;
    struct Step
    {
        // Also names the step's screenshot.
        const char* name;
        int tab;
        // An ASSERT inside it returns only from the lambda; the loop checks for fatal failures
        // afterwards.
        std::function<void()> act;
        // Polled until it is true or the failure bound passes.
        std::function<bool()> reached;
    };
    const Step steps[] = {
        {"slider then APPLY and SAVE", 0,
         [&] {
             QQuickItem* slider = ChildOfType(find("headCircumferenceSlider"), "QQuickSlider");
             ASSERT_NE(slider, nullptr);
             // The mediator keeps inches: the DSP is compared against the value times 2.54, and
             // 21.6 gives 54.864 cm.
             const double before = personalization->getHeadCircumference();
             // Clicked at 80 % of the width so that the value moves away from where it was.
             const QPointF at = slider->mapToScene(QPointF(slider->width() * 0.8, slider->height() / 2));
             ASSERT_TRUE(Testing::ClickAt(*s_window, at.toPoint()));
             ASSERT_TRUE(QTest::qWaitFor([&] { return personalization->getHeadCircumference() != before; },
                                         Testing::kWaitMs));
             edited = personalization->getHeadCircumference();
             // Nothing reaches the headset before SAVE.
             EXPECT_NEAR(dspCm(Devices::WnxParams2::HeadCircumference), before * 2.54, 0.1);
             ClickCentre(find("applyButton"));
             ASSERT_TRUE(QTest::qWaitFor([] { return ShownDialog("applyDialog") != nullptr; }, Testing::kWaitMs));
             ASSERT_TRUE(QTest::qWaitForWindowExposed(ShownDialog("applyDialog")));
             // The dialog's yes button, found by the item tree.
             ClickCentre(ItemNamed(ShownDialog("applyDialog")->contentItem(), QStringLiteral("yesButton")));
         },
         [&] {
             // Saved on the DSP, kept by the mediator and the dialog closed.
             return std::abs(dspCm(Devices::WnxParams2::HeadCircumference) - edited * 2.54) < 0.1
                 && std::abs(personalization->getHeadCircumference() - edited) < 0.05 && !ShownDialog("applyDialog");
         }},
        {"RESTORE DEFAULT", 0, [&] { ClickCentre(find("restoreButton")); },
         [&] {
             // Defaults of 21.6 and 9.8 inches on both sides, and room ambience back at 35.
             return std::abs(dspCm(Devices::WnxParams2::HeadCircumference) - 21.6 * 2.54) < 0.1
                 && std::abs(dspCm(Devices::WnxParams2::InterAuralArc) - 9.8 * 2.54) < 0.1
                 && std::abs(personalization->getHeadCircumference() - 21.6) < 0.05
                 && std::abs(personalization->getInterAuralArc() - 9.8) < 0.05
                 && std::abs(personalization->getRoomAmbience() - 35.0) < 0.5;
         }},
        // A subscriber on this machine gets the orientation: 32 bytes of
        // address, 8 of type tags and 16 of data.
        {"Link Mode on", 1, [&] { ClickCentre(find("linkModeBox")); },
         [&] {
             if (!head->isOscEnabled())
                 return false;
             Utils::OscMessageWriter subscription("/ru360ri/orientation/subscribe", 32, 8);
             subscription.addInt32(10000);
             // The reply goes to the subscriber's port.
             subscription.addInt32(subscriber.localPort());
             // Sent from a temporary socket to the port the mediator listens on.
             QUdpSocket().writeDatagram(subscription.getBytes(), QHostAddress::LocalHost,
                                        head->getOscMediator()->localPort());
             // Without a datagram the check fails and is polled again, sending a new subscription
             // each time.
             if (!QTest::qWaitFor([&] { return subscriber.hasPendingDatagrams(); }, 1000))
                 return false;
             const QByteArray datagram = subscriber.receiveDatagram().data();
             // 56 bytes is 32 + 8 + 16, as described above.
             return datagram.size() == 56 && datagram.startsWith("/ru360ri/orientation/quaternion");
         }},
        {"Music in the profile list", 1,
         [&] {
             QQuickItem* music = nullptr;
             // Row 4 of the list; the check expects profile 4 both on the MCU and in the mediator.
             QMetaObject::invokeMethod(find("profileList"), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, music),
                                       Q_ARG(int, 4));
             ClickCentre(music);
         },
         [&] { return mcu(0xC8) == 4 && personalization->getCurrentEqProfile() == 4; }},
        {"Link Mode off", 1, [&] { ClickCentre(find("linkModeBox")); },
         [&] {
             // Turning it off also drops the subscriber and stops sending.
             return !head->isOscEnabled() && head->getOscMediator()->subscriberCount() == 0
                 && !head->getOscMediator()->isSending();
         }},
        // The headset's own 3-D mode (Auto) takes the centring.
        {"CALIBRATE", 1, [&] { ClickCentre(find("calibrateButton")); },
         [&] { return HasWrite(headset(), 3, 3); }},
        {"3-D mode", 1, [&] { ClickCentre(find("mode3dButton")); },
         [&] { return mcu(0xCB) != 2 && status->getStatus3d() == mcu(0xCB); }},
        {"sound mode", 1, [&] { ClickCentre(find("soundModeButton")); }, [&] { return mcu(0xC3) == 2; }},
        // Unplugged while its battery is read, with charging switched off.
        {"charging warning", 1,
         [&] {
             // First the codec whose battery has been read goes, with no warning.
             unplugWithoutWarning();
             codec = UsbSim::OrvixCodecSim::plug();
             // The new codec is unplugged only once charging has been switched off.
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return onHardware() && HasWrite(headset(), kChargingCommand, kChargingOff); }, Testing::kWaitMs));
             UsbSim::Bus::instance().unplug(codec);
         },
         [&] { return ShownDialog("chargingWarning") != nullptr; }},
        // A headset whose DSP names none of the personalization records.
        {"DSP records not usable", kSameTab,
         [&] {
             // The warning from the previous step is dismissed first.
             ClickCentre(ItemNamed(ShownDialog("chargingWarning")->contentItem(), QStringLiteral("okButton")));
             ASSERT_TRUE(QTest::qWaitFor([] { return !ShownDialog("chargingWarning"); }, Testing::kWaitMs));
             // The head is drawn on tab 0, which the check of this step looks at.
             showTab(0);
             // Made with default options and given its ids before it is plugged, so the program
             // reads these ids from the start.
             codec = std::make_shared<UsbSim::OrvixCodecSim>(UsbSim::OrvixCodecSim::Options{});
             headset().setIds({13, 14, 15, 16});
             UsbSim::Bus::instance().plug(codec);
         },
         [&] {
             // Profiles and 3-D mode stay usable without the DSP records; personalization goes
             // disabled and the head turns grey.
             return onHardware() && !uiModel()->property("wnxValid").toBool() && find("profileList")->isEnabled()
                 && find("mode3dButton")->isEnabled() && !find("headCircumferenceSlider")->isEnabled()
                 && !find("applyButton")->isEnabled() && !find("restoreButton")->isEnabled()
                 && !find("linkModeBox")->isEnabled() && headMiddle().isGrey();
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Tab changes are real clicks, like the step's action.
        if (step.tab != kSameTab)
            showTab(step.tab);
        step.act();
        // A failed ASSERT in the action ends the whole test here.
        if (HasFatalFailure())
            return;
        // On a timeout the head's pixels are described, which helps with the grey checks.
        EXPECT_TRUE(QTest::qWaitFor(step.reached, Testing::kWaitMs)) << "head: " << headMiddle().describe();
        Testing::WaitForSettledFrame(*s_window);
        // Named after the step with dashes for spaces: "RESTORE-DEFAULT".
        EXPECT_FALSE(Testing::SaveScreenshot(QString::fromLatin1(step.name).replace(QLatin1Char(' '), QLatin1Char('-')))
                         .isEmpty());
    }

    // Once its battery has been read, the last headset gets charging switched back on; only then
    // can it go without a warning.
    ASSERT_TRUE(QTest::qWaitFor([&] { return HasWrite(headset(), kChargingCommand, kChargingOn); }, Testing::kWaitMs));
    unplugWithoutWarning();
}

} // namespace
