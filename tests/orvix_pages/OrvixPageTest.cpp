// The Orvix page of the real main window over the program's App: every tab
// with the simulated Orvix (nothing to change, "NOT CONNECTED") and with the
// Orvix double plugged into the simulated USB bus, its head turned by the
// test. Tabs are chosen with real clicks; pictures come from the X server.
#include "App.h"
#include "AppTesting.h"
#include "AvailableGesturesModel.h"
#include "HeadTesting.h"
#include "OrvixCodecSim.h"
#include "UsbSim.h"
#include "ui_mediators/UIHeadMediator.h"
#include "ui_models/IUIModel.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace {

const char* const kTabs[] = {"personalization", "sound-profiles", "device-info", "firmware"};

App& TheApp()
{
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
        ASSERT_TRUE(QTest::qWaitFor([] { return TheApp().getUIModel() != nullptr; }, Testing::kWaitMs));
        TheApp().selectDevice(1);
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return TheApp().getUIModel() && TheApp().getUIModel()->getType() == UIModels::IUIModel::Orvix; },
            Testing::kWaitMs));

        const Testing::Qt3DLeaksIgnored ignored;
        s_engine = new QQmlApplicationEngine;
        QObject::connect(s_engine, &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings)
                ADD_FAILURE() << warning.toString().toStdString();
        });
        s_engine->rootContext()->setContextProperty(QStringLiteral("App"), &TheApp());
        s_engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
        ASSERT_FALSE(s_engine->rootObjects().isEmpty());
        s_window = qobject_cast<QQuickWindow*>(s_engine->rootObjects().first());
        ASSERT_NE(s_window, nullptr);
        s_window->setPosition(0, 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s_window));
        ASSERT_TRUE(QTest::qWaitFor([] { return headScene() != nullptr; }, Testing::kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return headScene()->property("meshStatus").toInt() == Testing::MeshReady; }, Testing::kWaitMs));
    }

    static void TearDownTestSuite()
    {
        const Testing::Qt3DLeaksIgnored ignored;
        delete s_engine;
        s_engine = nullptr;
        s_window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UsbSim::Bus::instance().reset();
    }

    static QQuickItem* find(const char* name)
    {
        return s_window ? s_window->findChild<QQuickItem*>(QLatin1String(name)) : nullptr;
    }

    static QQuickItem* headScene()
    {
        QQuickItem* loader = find("headLoader");
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }

    static bool isEnabled(const char* name)
    {
        QQuickItem* item = find(name);
        EXPECT_NE(item, nullptr) << name;
        return item && item->isEnabled();
    }

    static QString statusText(const char* name)
    {
        QQuickItem* item = find(name);
        EXPECT_NE(item, nullptr) << name;
        return item ? item->property("text").toString() : QString();
    }

    static QObject* uiModel() { return TheApp().getUIModel(); }

    // Clicks the tab and waits until its page is the current one.
    static void showTab(int index)
    {
        QQuickItem* tabBar = find("pageTabBar");
        ASSERT_NE(tabBar, nullptr);
        QQuickItem* tab = nullptr;
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem*, tab), Q_ARG(int, index));
        ASSERT_NE(tab, nullptr);
        const QPointF centre = tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2));
        ASSERT_TRUE(Testing::ClickAt(*s_window, centre.toPoint()));
        ASSERT_TRUE(QTest::qWaitFor([tabBar, index] { return tabBar->property("currentIndex").toInt() == index; },
                                    Testing::kWaitMs));
    }

    // A picture of every tab, taken once a frame has been drawn with it.
    static void screenshotEveryTab(const QString& tag)
    {
        for (int index = 0; index < 4; ++index) {
            showTab(index);
            Testing::WaitForSettledFrame(*s_window);
            EXPECT_FALSE(Testing::SaveScreenshot(tag + QLatin1Char('-') + QLatin1String(kTabs[index])).isEmpty());
        }
        showTab(0);
    }

    static QQmlApplicationEngine* s_engine;
    static QQuickWindow* s_window;
};

QQmlApplicationEngine* OrvixPageTest::s_engine = nullptr;
QQuickWindow* OrvixPageTest::s_window = nullptr;

TEST_F(OrvixPageTest, TheSimulatedOrvixShowsEverythingAndChangesNothing)
{
    ASSERT_EQ(uiModel()->property("category").toInt(), UIModels::IUIModel::Software);
    for (const char* name : {"headCircumferenceSlider", "interAuralArcSlider", "roomAmbienceSlider", "applyButton",
                             "restoreButton", "linkModeBox", "profileList", "mode3dButton", "calibrateButton",
                             "soundModeButton"})
        EXPECT_FALSE(isEnabled(name)) << name;
    EXPECT_EQ(statusText("powerStatus"), QStringLiteral("OFF"));
    EXPECT_EQ(statusText("connectionStatus"), QStringLiteral("NOT\nCONNECTED"));
    EXPECT_EQ(find("attentionIcon")->opacity(), 1.0);
    EXPECT_EQ(statusText("versionText"), QStringLiteral("VERSION: 3.1.126"));

    // The scene's own pixels are the standalone head test's; here, what the
    // page hands it.
    EXPECT_FALSE(headScene()->property("dspReady").toBool());

    screenshotEveryTab(QStringLiteral("simulated"));
}

TEST_F(OrvixPageTest, APluggedOrvixIsShownWithItsHeadTurnedByTheTracker)
{
    auto codec = UsbSim::OrvixCodecSim::plug();
    // Turned to the right of the picture, about 60 degrees.
    const QQuaternion turned = QQuaternion::fromEulerAngles(0, 60, 0);
    codec->headset().setHeadPosition(turned.scalar(), turned.x(), turned.y(), turned.z());
    ASSERT_TRUE(QTest::qWaitFor([] { return uiModel()->property("category").toInt() == UIModels::IUIModel::Hardware; },
                                Testing::kWaitMs));
    auto* head = qvariant_cast<UIMediators::UIHeadMediator*>(uiModel()->property("headMediator"));
    ASSERT_NE(head, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([head] { return std::abs(head->getYaw() - 60.0f) < 1.0f; }, Testing::kWaitMs))
        << "yaw " << head->getYaw();

    EXPECT_EQ(statusText("powerStatus"), QStringLiteral("ON"));
    EXPECT_EQ(statusText("connectionStatus"), QStringLiteral("CONNECTED\n"));
    EXPECT_EQ(find("attentionIcon")->opacity(), 0.0);
    EXPECT_TRUE(isEnabled("profileList"));
    EXPECT_TRUE(isEnabled("mode3dButton"));
    const bool dspReady = uiModel()->property("wnxValid").toBool();
    EXPECT_TRUE(dspReady);
    for (const char* name : {"headCircumferenceSlider", "applyButton", "restoreButton", "linkModeBox"})
        EXPECT_EQ(isEnabled(name), dspReady) << name;
    EXPECT_EQ(find("yawValue")->property("value").toFloat(), head->getYaw());

    EXPECT_EQ(headScene()->property("dspReady").toBool(), dspReady);
    EXPECT_EQ(headScene()->property("headPosition").value<QQuaternion>(), head->getHeadPosition());

    screenshotEveryTab(QStringLiteral("hardware"));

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
    KeyRepeatOff() : ok(setMode(XCB_AUTO_REPEAT_MODE_OFF)) {}
    ~KeyRepeatOff() { setMode(XCB_AUTO_REPEAT_MODE_DEFAULT); }
    KeyRepeatOff(const KeyRepeatOff&) = delete;
    KeyRepeatOff& operator=(const KeyRepeatOff&) = delete;

    const bool ok;

private:
    static bool setMode(uint32_t mode)
    {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        bool done = !xcb_connection_has_error(connection);
        if (done) {
            xcb_change_keyboard_control(connection, XCB_KB_AUTO_REPEAT_MODE, &mode);
            // A round trip: the server has taken the change.
            xcb_get_input_focus_reply_t* reply =
                xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
            done = reply != nullptr;
            free(reply);
        }
        xcb_disconnect(connection);
        return done;
    }
};

// Repeaters' items are found through the item tree only.
QQuickItem* ItemNamed(QQuickItem* item, const QString& name)
{
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = ItemNamed(child, name))
            return found;
    }
    return nullptr;
}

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

// Where head gestures are available the personalization page shows a table
// of them; what is edited there reaches the gestures model.
TEST_F(OrvixPageTest, GestureTableEditsReachTheGesturesModel)
{
    using GestureType = Testing::AvailableGesturesModel::GestureType;
    QQuickItem* page = find("personalizationPage");
    ASSERT_NE(page, nullptr);
    Testing::AvailableGesturesModel gestures;
    QQmlEngine::setObjectOwnership(&gestures, QQmlEngine::CppOwnership);
    // The page gets its own model back before this one goes.
    struct Restore
    {
        QQuickItem* page;
        QVariant own;
        ~Restore() { page->setProperty("gesturesModel", own); }
    } restore{page, page->property("gesturesModel")};
    ASSERT_FALSE(find("gestureTable")->isVisible());
    page->setProperty("gesturesModel", QVariant::fromValue<QObject*>(&gestures));
    showTab(0);
    ASSERT_TRUE(QTest::qWaitFor([] { return find("gestureTable")->property("item").value<QQuickItem*>() != nullptr; },
                                Testing::kWaitMs));
    const auto binding = [](int row, const char* kind) {
        return ItemNamed(s_window->contentItem(), QStringLiteral("gestureBinding%1%2").arg(row).arg(kind));
    };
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

    s_window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s_window, Testing::kWaitMs));
    const auto clickOn = [](QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(Testing::ClickAt(*s_window, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint()));
        ASSERT_TRUE(QTest::qWaitFor([item] { return item->hasActiveFocus(); }, Testing::kWaitMs));
    };
    const auto called = [&gestures](const char* call) {
        return QTest::qWaitFor([&] { return gestures.calls.contains(QLatin1String(call)); }, Testing::kWaitMs);
    };

    // A threshold typed into its box.
    clickOn(ChildOfType(binding(2, "first"), "QQuickTextInput"));
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(Testing::RunXdotool({QStringLiteral("type"), QStringLiteral("12")}));
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Return")}));
    ASSERT_TRUE(called("setThreshold(2,0,12)")) << gestures.calls.join(' ').toStdString();
    EXPECT_EQ(gestures.processor().getThreshold(GestureType::TiltLeft), 12.0);
    EXPECT_EQ(binding(2, "first")->property("value").toInt(), 12);

    // Keys released at once bind a press-and-hold action. The model gets PC
    // scan codes (Shift 42, the 1 key 2), and a shifted digit is named by
    // its digit.
    clickOn(ItemNamed(binding(1, "second"), QStringLiteral("keyField")));
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("shift+1")}));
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
    const bool held = called("setBindedButtons(0,0,[33],F,false)");
    ASSERT_TRUE(Testing::RunXdotool({QStringLiteral("keyup"), QStringLiteral("f")}));
    ASSERT_TRUE(held) << gestures.calls.join(' ').toStdString();
    EXPECT_FALSE(gestures.processor().isPressAndHold(GestureType::LookDown));
    EXPECT_TRUE(binding(0, "first")->property("highlighted").toBool());
    Testing::WaitForSettledFrame(*s_window);
    EXPECT_FALSE(Testing::SaveScreenshot(QStringLiteral("edited")).isEmpty());

    // Twitch mode swaps which bindings of the row can be edited.
    clickOn(ItemNamed(s_window->contentItem(), QStringLiteral("twitchModeBox0")));
    ASSERT_TRUE(called("setTwitchEnabled(0,true)"));
    EXPECT_TRUE(gestures.processor().isTwitchEnabled(UIModels::HeadGesturesProcessor::Axis::Pitch));
    EXPECT_TRUE(QTest::qWaitFor([&] { return binding(0, "twitch")->isEnabled(); }, Testing::kWaitMs));
    EXPECT_FALSE(binding(0, "first")->isEnabled());
    EXPECT_TRUE(binding(1, "first")->isEnabled());

    // Nothing else reached the model.
    EXPECT_EQ(gestures.calls, (QStringList{"setThreshold(2,0,12)", "setBindedButtons(1,1,[42 2],Shift+1,true)",
                                           "setBindedButtons(0,0,[33],F,false)", "setTwitchEnabled(0,true)"}));
}

} // namespace
