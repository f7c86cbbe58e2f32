// The Orvix page of the real main window over the program's App: every tab
// with the simulated Orvix (nothing to change, "NOT CONNECTED") and with the
// Orvix double plugged into the simulated USB bus, its head turned by the
// test. Tabs are chosen with real clicks; pictures come from the X server.
#include "App.h"
#include "AppTesting.h"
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

#include <memory>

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
    // The device information exists while its tab is shown.
    EXPECT_EQ(find("versionText"), nullptr);
    showTab(2);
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
