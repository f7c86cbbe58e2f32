// The Zephyra pages in the program's own window, over the simulated HID bus
// and a local update server: real pointer and key events, pictures of every
// tab taken from the X server.
#include "App.h"
#include "AppTesting.h"
#include "DbusSim.h"
#include "HidSim.h"
#include "HttpsServer.h"
#include "NetworkUpdater.h"
#include "UrlRecorder.h"
#include "WebPages.h"
#include "ZephyraSdkDouble.h"
#include "ZephyraSim.h"
#include "ui_mediators/UIZphFwMediator.h"
#include "ui_mediators/UIZphStatusMediator.h"
#include "ui_mediators/UIZphSettingsMediator.h"
#include "ui_models/UIZephyraModel.h"
#include "zephyra/ZephyraConverters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using UIMediators::UIZphFwMediator;
using UIMediators::UIZphSettingsMediator;
using Settings = HidSim::ZephyraSim::Settings;

// Upper bound in milliseconds for every QTest::qWaitFor in the file. Each wait polls its condition
// until it holds or thirty seconds pass.
constexpr int kWaitMs = 30000;
// Product ids handed to ZephyraSim::Options. plug compares the page's dongle flag with
// sim->isDongle(), not with the id itself, and the cases that expect dongle behaviour plug
// kPsDongle.
constexpr uint16_t kPsHeadset = 0x4B1A;
constexpr uint16_t kPsDongle = 0x4B19;
// Key of the nvRecords entry that holds the custom equalizer. StoredEq's bytes are put under it,
// and StoredGains reads it back, so both sides must use the same key.
constexpr uint16_t kCustomEq0Key = 0xEF00;
// The version the update feed offers.
constexpr char kFeedVersion[] = "2.0.7";
// The single version in the rollback list, and the version of the release served at
// /rollback/1.9.0.xml. HiddenClicksOnTheVersionLines expects it first among the rollback dialog's
// variants.
constexpr char kRollbackVersion[] = "1.9.0";

// Each key becomes an attribute of a served release that points to its own image. The ps_* keys
// are also the image names the update test expects to be saved under zephyra/.
const char* const kHwKeys[] = {"ps_headset", "ps_dongle", "xbox_headset", "xbox_dongle"};

// The values index kTabNames, so the two must stay in the same order. screenshotEveryTab also
// appends the numeric value to its tags, so MixAmp gives "-0", DeviceInfo "-1" and SettingsTab
// "-2".
enum Tab
{
    MixAmp,
    DeviceInfo,
    SettingsTab,
};
// Compared exactly with the text property of each QQuickTabButton in tabButton. A label change on
// the page makes tabButton return null.
const char* const kTabNames[] = {"ZEPHYRA MIX AMP", "DEVICE INFO", "SETTINGS"};

// Ten bands from 32 Hz to 16 kHz with the gains given in decibels.
std::vector<uint8_t> StoredEq(const std::vector<int>& gains)
{
    // Each band is built from its frequency in Hz. The first field is frequency*100, the gain is
    // dB*100, the third field is frequency*50, and the last field is the band index. For example,
    // gain 3 at index 7 gives {400000, 300, 200000, 0, 1, 7}. Gains past the tenth are ignored,
    // and fewer than ten gains give fewer bands.
    static const int frequencies[] = {32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    Devices::ZephyraEq eq;
    for (size_t i = 0; i < gains.size() && i < 10; ++i)
        eq.bands.push_back({frequencies[i] * 100, gains[i] * 100, frequencies[i] * 50, 0, 1, static_cast<uint8_t>(i)});
    // Serialised by the application's own converter, so the simulated headset stores exactly what
    // the real parsing code later reads.
    return Devices::ZephyraConverters::GetEqBytes(eq);
}

// Reads the custom equalizer back out of the simulated headset as whole decibels. It returns an
// empty vector when the record is missing or fails to parse, so a comparison with expected gains
// then fails rather than crashes.
std::vector<int> StoredGains(const HidSim::ZephyraSim& sim)
{
    const auto settings = sim.settings();
    const auto it = settings.nvRecords.find(kCustomEq0Key);
    Devices::ZephyraEq eq;
    if (it == settings.nvRecords.end() || !Devices::ZephyraConverters::BytesToEq(it->second.data(), it->second.size(), eq))
        return {};
    std::vector<int> gains;
    for (const auto& band : eq.bands)
        gains.push_back(band.gain / 100);
    return gains;
}

// Builds one self-closing XML element. Because the attributes come from a std::map, they appear
// sorted by name, not in insertion order. For example, {{"version","2.0.7"}} with tag "data" gives
// <data version="2.0.7"/>. Values are inserted as given.
QByteArray FeedElement(const std::map<QByteArray, QByteArray>& attributes, const QByteArray& tag)
{
    QByteArray out = "<" + tag;
    for (const auto& attribute : attributes)
        out += " " + attribute.first + "=\"" + attribute.second + "\"";
    return out + "/>";
}

// One App and one main window for the whole run (the window test main makes
// the App); each test plugs the headset it needs and unplugs it again.
class ZephyraPagesTest : public ::testing::Test
{
protected:
    // Runs once before the first test. The server and its routes are set up before the update
    // hosts point at it, and the warning hook is connected before main.qml loads, so warnings
    // raised during the load are caught too. If an ASSERT here fails, s_window stays null and
    // every SetUp then fails at once.
    static void SetUpTestSuite()
    {
        s_server = new NetSim::HttpsServer;
        ASSERT_TRUE(s_server->start());
        // The feed the application polls offers kFeedVersion. plug waits until getAvailableFw()
        // reports that version, so every test starts with the feed already read.
        serveRelease(QStringLiteral("/zephyra-fw.xml"), kFeedVersion);
        serveRelease(QStringLiteral("/rollback/1.9.0.xml"), kRollbackVersion);
        // A rollback list with one fw entry, linking to the 1.9.0 release on this server. The same
        // body is routed at both rollback paths.
        const QByteArray rollback = "<firmwares><fw version=\"" + QByteArray(kRollbackVersion) + "\" link=\""
            + s_server->url(QStringLiteral("/rollback/1.9.0.xml")).toString().toUtf8() + "\"/></firmwares>";
        s_server->routeBody(QStringLiteral("/zephyra-old-rollback.xml"), rollback);
        s_server->routeBody(QStringLiteral("/zephyra-new-rollback.xml"), rollback);
        Testing::SetUpdateHosts(s_server->baseUrl().toString());

        // The engine is kept for the whole suite and owns the main window. TearDownTestSuite
        // deletes it and only nulls s_window.
        s_engine = new QQmlApplicationEngine;
        // The Zephyra's documents say nothing while they work.
        QObject::connect(s_engine, &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings) {
                if (warning.url().toString().contains(QLatin1String("Zph")))
                    ADD_FAILURE() << warning.toString().toStdString();
            }
        });
        // Set before load so main.qml can bind to App from its first evaluation.
        s_engine->rootContext()->setContextProperty(QStringLiteral("App"), app());
        s_engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
        ASSERT_FALSE(s_engine->rootObjects().isEmpty());
        s_window = qobject_cast<QQuickWindow*>(s_engine->rootObjects().first());
        ASSERT_NE(s_window, nullptr);
        // Placed at the origin, shown, activated and waited on until exposed. ClickAt, the key
        // presses and the screenshots go through the X server, so they need the window really on
        // screen.
        s_window->setPosition(0, 0);
        s_window->show();
        s_window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s_window));
    }

    static void TearDownTestSuite()
    {
        // The simulated headsets are unplugged while the engine and model still exist. Only then
        // is the engine deleted, which also destroys the window s_window pointed at.
        HidSim::Bus::instance().reset();
        delete s_engine;
        s_engine = nullptr;
        s_window = nullptr;
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        // Guards against a failed SetUpTestSuite. Each test then starts with nothing plugged and
        // the Zephyra page in its Software state.
        ASSERT_NE(s_window, nullptr);
        unplugAll();
    }

    void TearDown() override
    {
        // Dialogs are closed before unplugging, so no window from one test is still visible, and
        // found by name, in the next.
        closeDialogs();
        unplugAll();
    }

    // Null if qApp is not an App, in which case the accessors below dereference null.
    static App* app() { return qobject_cast<App*>(qApp); }
    static UIModels::UIZephyraModel* model() { return app()->getZephyraUIModel(); }
    static UIZphFwMediator* fw() { return model()->getFwMediator(); }
    static UIZphSettingsMediator* settings() { return model()->getSettingsMediator(); }

    // For every hardware key, routes /<version>/<key>.bin with the body "image <version> <key>"
    // and names that URL in the key's attribute. The feed element is served last. For example,
    // version 2.0.7 with ps_headset routes /2.0.7/ps_headset.bin with the body "image 2.0.7
    // ps_headset", which the update test compares to the saved image.
    static void serveRelease(const QString& feedPath, const QByteArray& version)
    {
        std::map<QByteArray, QByteArray> attributes{{"version", version}};
        for (const char* key : kHwKeys) {
            const QString path = QStringLiteral("/%1/%2.bin").arg(QString::fromLatin1(version), QLatin1String(key));
            attributes[key] = s_server->url(path).toString().toUtf8();
            s_server->routeBody(path, "image " + version + " " + key);
        }
        s_server->routeBody(feedPath, FeedElement(attributes, "data"));
    }

    // The simulated Zephyra is current again.
    void unplugAll()
    {
        // Resetting the bus removes every simulated device. The waits then require the Zephyra
        // model to be the window's current model, in its Software category, with the Zephyra page
        // loaded again.
        HidSim::Bus::instance().reset();
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return app()->getUIModel() == model() && model()->getCategory() == UIModels::IUIModel::Software;
            },
            kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([] { return page() != nullptr; }, kWaitMs));
    }

    // Defaults describe a wired headset. headsetBehindDongle only matters for a dongle id. change,
    // when set, edits the simulated settings before the device is plugged.
    struct Plug
    {
        uint16_t productId = kPsHeadset;
        bool headsetBehindDongle = true;
        std::function<void(Settings&)> change;
    };

    // Plugs a simulated Zephyra and waits until its page shows it, with the
    // feed's version known.
    std::shared_ptr<HidSim::ZephyraSim> plug(const Plug& what)
    {
        // Builds the simulated device from the Plug, plugs it into the bus, and waits until the
        // model reports Hardware with matching dongle and firmware-only flags, the headset's
        // firmware, the feed version and a loaded page.
        HidSim::ZephyraSim::Options options;
        options.productId = what.productId;
        options.headsetBehindDongle = what.headsetBehindDongle;
        auto sim = std::make_shared<HidSim::ZephyraSim>(options);
        // Applied before plugging, so the device's very first answers already carry the edited
        // state.
        if (what.change)
            sim->update(what.change);
        // A copy taken before plugging. The wait compares the page's firmware with this headset
        // version, not with whatever the device holds later.
        const Settings state = sim->settings();
        HidSim::Bus::instance().plug(sim);
        const bool dongle = sim->isDongle();
        // Only a dongle with no headset behind it is firmware-only, and in that case the headset
        // firmware is not compared.
        const bool fwOnly = dongle && !what.headsetBehindDongle;
        // EXPECT rather than ASSERT: a timeout records a failure, but the device is still returned
        // and the test goes on.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return app()->getUIModel() == model() && model()->getCategory() == UIModels::IUIModel::Hardware
                    && fw()->isDongle() == dongle && fw()->isFwOnly() == fwOnly
                    && (fwOnly || fw()->getFwVer() == QString::fromStdString(state.headsetFw))
                    && fw()->getAvailableFw() == QLatin1String(kFeedVersion) && page() != nullptr;
            },
            kWaitMs))
            << "the plugged Zephyra did not become current";
        return sim;
    }

    // Plugs a Zephyra older than the feed (headset and dongle alike), its
    // battery as given, and waits on the settings until the update is offered.
    std::shared_ptr<HidSim::ZephyraSim> plugOutdated(uint16_t productId, uint8_t battery)
    {
        // Both firmwares are set to 1.9.9, below kFeedVersion 2.0.7, so an update is due for
        // headset and dongle alike.
        auto sim = plug(Plug{productId, true, [&](Settings& s) {
                                 s.headsetFw = "1.9.9";
                                 s.dongleFw = "1.9.9";
                                 s.battery = battery;
                             }});
        showTab(SettingsTab);
        // Waiting on the battery too makes sure the page has read the battery level the test gave
        // before any battery threshold is checked.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return find("zphUpdateButton")->isEnabled()
                    && model()->getStatusMediator()->getBatteryPercentage() == battery;
            },
            kWaitMs))
            << "no update offered";
        return sim;
    }

    // The page the window shows, when it is the Zephyra's.
    static QQuickItem* page()
    {
        // Reads the window's pageLoader and its loaded item. The item counts only when its class
        // name starts with WidgetZphMain, since QML types report generated names with that prefix.
        // Otherwise it returns null, so find and tabButton find nothing while another page is
        // shown.
        auto* loader = s_window->property("pageLoader").value<QObject*>();
        auto* item = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
        if (item && QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("WidgetZphMain")))
            return item;
        return nullptr;
    }

    // Every item below `item` in the scene, depth first.
    static void visit(QQuickItem* item, const std::function<void(QQuickItem*)>& action)
    {
        // Pre-order recursion over childItems, so a parent is visited before its children. Windows
        // of their own, such as dialogs, are not reached.
        action(item);
        for (QQuickItem* child : item->childItems())
            visit(child, action);
    }

    // The first item in depth-first order whose objectName matches. Returns null when no Zephyra
    // page is shown or no item has that name.
    static QQuickItem* find(const QString& name)
    {
        QQuickItem* found = nullptr;
        if (QQuickItem* main = page())
            visit(main, [&](QQuickItem* item) {
                if (!found && item->objectName() == name)
                    found = item;
            });
        return found;
    }

    // A dialog window of the page, by its object name.
    static QQuickWindow* dialog(const QString& name)
    {
        // Searches every top-level window by objectName and returns the first match. It is null
        // when that window is not a QQuickWindow.
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->objectName() == name)
                return qobject_cast<QQuickWindow*>(window);
        }
        return nullptr;
    }

    // An item of a dialog window, by its object name.
    static QQuickItem* findIn(QQuickWindow* window, const QString& name)
    {
        QQuickItem* found = nullptr;
        if (window)
            visit(window->contentItem(), [&](QQuickItem* item) {
                if (!found && item->objectName() == name)
                    found = item;
            });
        return found;
    }

    // A real click on the item's centre, through the X server.
    static void clickOnScreen(QQuickItem* item)
    {
        // These ASSERTs only leave this helper. A caller that must stop afterwards checks
        // HasFatalFailure, as ClicksReachTheHeadsetAndTheDesktop does.
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(item->window()));
        // The scene coordinates from centreOf are window coordinates for the item's own window, so
        // this also works for items inside dialog windows.
        ASSERT_TRUE(Testing::ClickAt(*item->window(), centreOf(item)));
    }

    static bool dialogShown(const QString& name)
    {
        QQuickWindow* window = dialog(name);
        // False both when no window has the name and when it exists but is hidden.
        return window && window->isVisible();
    }

    static void closeDialogs()
    {
        // Only visible windows other than the main window, and only those named with the "zph"
        // prefix, are closed. Other windows, such as file dialogs, are left alone.
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window != s_window && window->isVisible() && window->objectName().startsWith(QLatin1String("zph")))
                window->close();
        }
    }

    // Evaluates a script in the scope of a document's root (its ids and
    // imports included); the main page's by default.
    static QVariant evaluate(const QString& script, QObject* scope = nullptr)
    {
        // With no scope, the main page is used. If that is not loaded either, an invalid QVariant
        // comes back, which reads as false or 0.
        if (!scope)
            scope = page();
        if (!scope)
            return {};
        // qmlContext(scope) is the context of the document that created the item, so the script
        // sees that document's ids and imports. Errors fail the test, but the value is still
        // returned.
        QQmlExpression expression(qmlContext(scope), scope, script);
        bool undefined = false;
        const QVariant value = expression.evaluate(&undefined);
        if (expression.hasError())
            ADD_FAILURE() << expression.error().toString().toStdString();
        return value;
    }

    static QQuickItem* tabButton(Tab tab)
    {
        QQuickItem* found = nullptr;
        if (QQuickItem* main = page())
            visit(main, [&](QQuickItem* item) {
                // Matches by type and exact label. The first match in depth-first order wins.
                if (!found && item->inherits("QQuickTabButton")
                    && item->property("text").toString() == QLatin1String(kTabNames[tab]))
                    found = item;
            });
        return found;
    }

    static QPoint centreOf(QQuickItem* item)
    {
        // The item's centre mapped into scene coordinates, rounded to whole pixels by toPoint.
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // Clicks the tab and waits until its page is shown.
    void showTab(Tab tab)
    {
        QQuickItem* button = tabButton(tab);
        ASSERT_NE(button, nullptr) << kTabNames[tab];
        // A disabled tab is left silently, so the previous tab stays shown. screenshotEveryTab
        // checks isEnabled itself before calling this.
        if (!button->isEnabled())
            return;
        // Unlike clickOnScreen, this event is synthesised by QTest inside the process and never
        // goes through the X server.
        QTest::mouseClick(s_window, Qt::LeftButton, Qt::NoModifier, centreOf(button));
        ASSERT_TRUE(QTest::qWaitFor([button] { return button->property("checked").toBool(); }, kWaitMs));
        // The line under the tabs has slid to it.
        QQuickItem* line = find("tabLine");
        ASSERT_NE(line, nullptr);
        // The +1 on both sides is needed because qFuzzyCompare never treats 0 as equal to
        // anything. With it, a line and a button both at x 0 compare 1 with 1.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return qFuzzyCompare(line->x() + 1, button->x() + 1) && qFuzzyCompare(line->width(), button->width()); },
            kWaitMs));
    }

    // A picture of the screen once the windows have drawn what they show now
    // (pictures load asynchronously: drawn again once they are in).
    void screenshot(const QString& tag)
    {
        // Waits until no visible image is loading, then forces a redraw and saves the picture.
        // SaveScreenshot returns an empty string when nothing was saved.
        ASSERT_TRUE(QTest::qWaitFor([] { return !anyImageLoading(); }, kWaitMs));
        ASSERT_TRUE(Testing::RedrawWindows(kWaitMs));
        EXPECT_FALSE(Testing::SaveScreenshot(tag).isEmpty());
    }

    static bool anyImageLoading()
    {
        bool loading = false;
        visit(s_window->contentItem(), [&](QQuickItem* item) {
            // Status 2 is Image.Loading in Qt Quick's image status enum. Hidden images are
            // ignored, so a hidden picture still loading does not hold up the screenshot.
            loading = loading || (item->inherits("QQuickImageBase") && item->isVisible() && item->property("status").toInt() == 2);
        });
        return loading;
    }

    void screenshotEveryTab(const QString& tag)
    {
        // Disabled tabs are skipped, so their numbered picture is simply missing. For a
        // firmware-only dongle, for example, this is the mix amp tab.
        for (Tab tab : {MixAmp, DeviceInfo, SettingsTab}) {
            QQuickItem* button = tabButton(tab);
            ASSERT_NE(button, nullptr);
            if (!button->isEnabled())
                continue;
            showTab(tab);
            screenshot(tag + QLatin1Char('-') + QString::number(tab));
        }
    }

    // Uses main-window coordinates, so it is only meant for items of s_window. Items in dialog
    // windows need clickOnScreen or a click on their own window.
    static void click(QQuickItem* item, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(s_window, Qt::LeftButton, modifiers, centreOf(item));
    }

    static QFileDialog* shownFileDialog()
    {
        // Only widget-based file dialogs are found. Native dialogs are not QFileDialog widgets.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // Answers the file dialog the page opened by typing `path` into it, as a
    // user would; an existing file is confirmed to be replaced.
    static void answerFileDialog(const QString& path, bool confirmReplace = false)
    {
        // Waits for the dialog, then activates it, because the key presses and typing from the X
        // server go to the active window. Ctrl+A selects the filename field, the path is typed
        // with 5 ms between keys, and Return accepts.
        QFileDialog* fileDialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (fileDialog = shownFileDialog()) != nullptr; }, kWaitMs));
        fileDialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == fileDialog; }, kWaitMs));
        ASSERT_TRUE(Testing::PressKeys({QStringLiteral("ctrl+a")}));
        ASSERT_TRUE(Testing::RunXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), path}));
        // The dialog asks about a file that exists from inside its own
        // accept, in a loop of its own: answered from a timer, which runs
        // there too.
        QTimer answerer;
        // Polls every 50 ms for a visible modal QMessageBox and answers the first one, then stops.
        // It is started before Return so it is already running once the question's own loop
        // begins. If no question comes, it runs until the function returns.
        answerer.setInterval(50);
        QObject::connect(&answerer, &QTimer::timeout, [&answerer, confirmReplace] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!question || !question->isVisible())
                return;
            answerer.stop();
            QTest::mouseClick(question->button(confirmReplace ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
        });
        answerer.start();
        ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Return")}));
        // Returns only once the file dialog has gone. For a confirmed replace, this happens after
        // the answerer has clicked the Yes button.
        ASSERT_TRUE(QTest::qWaitFor([] { return shownFileDialog() == nullptr; }, kWaitMs));
    }

    static QString text(const QString& name, const char* property = "text")
    {
        QQuickItem* item = find(name);
        // A missing item gives "<no name>" instead of a crash, so the failed comparison shows
        // which item was missing.
        return item ? item->property(property).toString() : QStringLiteral("<no %1>").arg(name);
    }

    // Created in SetUpTestSuite and shared by every test. Tests must leave the window in the state
    // SetUp expects.
    static NetSim::HttpsServer* s_server;
    static QQmlApplicationEngine* s_engine;
    static QQuickWindow* s_window;
};

NetSim::HttpsServer* ZephyraPagesTest::s_server = nullptr;
QQmlApplicationEngine* ZephyraPagesTest::s_engine = nullptr;
QQuickWindow* ZephyraPagesTest::s_window = nullptr;

TEST_F(ZephyraPagesTest, SimulatedZephyraShowsEveryTabDisabledAndNotConnected)
{
    // With nothing plugged, the page is expected in its disconnected state.
    EXPECT_EQ(text("zphConnectionStatus"), "NOT\nCONNECTED");
    showTab(MixAmp);
    EXPECT_FALSE(find("zphSidetoneSwitch")->isEnabled());
    EXPECT_FALSE(find("zphGameChatMix")->isEnabled());
    // The simulated headset tells no bands.
    EXPECT_TRUE(find("zphEqPlaceholder")->isVisible());
    showTab(SettingsTab);
    EXPECT_FALSE(find("zphFactoryReset")->isEnabled());
    EXPECT_FALSE(find("zphVolumeLimiter")->isEnabled());
    EXPECT_FALSE(find("zphUpdateButton")->isEnabled());
    // Opacity 0 rather than hidden: the button keeps its place in the layout but cannot be seen.
    EXPECT_EQ(find("zphUpdateButton")->opacity(), 0.0);
    screenshotEveryTab(QStringLiteral("simulated"));
}

TEST_F(ZephyraPagesTest, HardwareZephyraScreenshots)
{
    struct Case
    {
        const char* name;
        Plug plug;
        const char* connection;
    };
    // Selects equalizer index 7 and stores ten custom bands. The Mix Amp tab is then expected to
    // list all ten bands.
    const auto withEq = [](Settings& s) {
        s.eqIndex = 7;
        s.nvRecords[kCustomEq0Key] = StoredEq({6, 4, 2, 0, -2, -1, 0, 3, 5, 8});
    };
    // In the dongle case, both firmwares equal the feed version, which keeps the mismatch dialog
    // that unequal versions raise out of the screenshots.
    const Case cases[] = {
        {"wired", Plug{kPsHeadset, true, withEq}, "CONNECTED"},
        {"dongle", Plug{kPsDongle, true,
                        [&](Settings& s) {
                            withEq(s);
                            s.headsetFw = kFeedVersion;
                            s.dongleFw = kFeedVersion;
                        }},
         "CONNECTED"},
        {"firmware-only-dongle", Plug{kPsDongle, false, {}}, "CONNECTED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = plug(c.plug);
        EXPECT_EQ(text("zphConnectionStatus"), c.connection);
        if (c.plug.headsetBehindDongle) {
            // The page keeps showing the headset's values once its polls ran.
            const size_t polled = sim->requests().size() + 8;
            ASSERT_TRUE(QTest::qWaitFor([&] { return sim->requests().size() >= polled; }, kWaitMs));
            EXPECT_EQ(settings()->getEqIndex(), 7);
            EXPECT_EQ(settings()->getGameChatMix(), sim->settings().gameChatMix);
            EXPECT_EQ(settings()->getSidetoneLevel(), sim->settings().sidetoneLevel);
            EXPECT_TRUE(settings()->getSidetone());
            EXPECT_EQ(find("zphEqBands")->property("count").toInt(), 10);
        }
        screenshotEveryTab(QLatin1String(c.name));
        // Each case unplugs before the next, so plug always starts from the Software state.
        unplugAll();
    }
}

TEST_F(ZephyraPagesTest, FirmwareOnlyDongleKeepsOffTheMixAmp)
{
    // A dongle with its headset first, so the Mix Amp controls are visible before the headset goes
    // away.
    auto full = plug(Plug{kPsDongle, true, {}});
    showTab(MixAmp);
    ASSERT_TRUE(find("zphSidetoneSwitch")->isVisible());
    // The headset goes away behind the dongle: the same page turns to
    // firmware only and leaves the mix amp.
    unplugAll();
    // The Mix Amp tab is current when the firmware-only dongle arrives. The page must move itself
    // to the settings tab.
    showTab(MixAmp);
    auto fwOnly = plug(Plug{kPsDongle, false, {}});
    QQuickItem* mixAmp = tabButton(MixAmp);
    QQuickItem* settingsTab = tabButton(SettingsTab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsTab->property("checked").toBool(); }, kWaitMs));
    // Clicking the mix amp tab does not stay there.
    QTest::mouseClick(s_window, Qt::LeftButton, Qt::NoModifier, centreOf(mixAmp));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settingsTab->property("checked").toBool(); }, kWaitMs));
    EXPECT_FALSE(mixAmp->property("checked").toBool());

    EXPECT_EQ(text("zphHeadsetFw", "placeholderText"), "Connect through USB");
    EXPECT_FALSE(find("zphAutoShutdown")->isVisible());
    EXPECT_FALSE(find("zphVoicePrompts")->isVisible());
    EXPECT_FALSE(find("zphFactoryReset")->isVisible());
    EXPECT_FALSE(find("zphVolumeLimiter")->isVisible());
    EXPECT_TRUE(find("zphPairDongle")->isVisible());
    EXPECT_TRUE(find("zphPairDongle")->isEnabled());
    // The status entries of the headset stay in place, unseen.
    EXPECT_EQ(find("zphBatteryStatus")->opacity(), 0.0);
}

TEST_F(ZephyraPagesTest, HiddenClicksOnTheVersionLines)
{
    // Headset firmware equals the feed, so no update is offered. Any offer seen later must come
    // from the hidden clicks.
    auto sim = plug(Plug{kPsHeadset, true, [](Settings& s) { s.headsetFw = kFeedVersion; }});
    showTab(SettingsTab);
    QQuickItem* headset = find("zphHeadsetFw");
    QQuickItem* firmwarePage = headset;
    // Walks up from the headset version line to the firmware page, whose plainClicks and
    // controlClicks properties hold the click counts.
    while (firmwarePage && !QString::fromLatin1(firmwarePage->metaObject()->className()).startsWith("WidgetZphFirmware"))
        firmwarePage = firmwarePage->parentItem();
    ASSERT_NE(firmwarePage, nullptr);
    ASSERT_FALSE(fw()->hasFwUpdate());
    // The rollback list of the headset's revision is in.
    ASSERT_TRUE(QTest::qWaitFor([] { return !app()->getNetworkUpdater()->getAvailableZephyraFwNames().isEmpty(); },
                                kWaitMs));

    struct Case
    {
        const char* name;
        std::vector<Qt::KeyboardModifiers> clicks;
        int forced;
        bool rollbackDialog;
    };
    const Qt::KeyboardModifiers plain = Qt::NoModifier;
    const Qt::KeyboardModifiers control = Qt::ControlModifier;
    // Clicks come in quick succession. Only four in a row with Control open the rollback dialog.
    // Two or three plain clicks force the update offer, and the signal is counted once. Mixed runs
    // do neither.
    const Case cases[] = {
        {"one plain then three with Control", {plain, control, control, control}, 0, false},
        {"three with Control then a plain one", {control, control, control, plain}, 0, false},
        {"four with Control", {control, control, control, control}, 0, true},
        {"two plain", {plain, plain}, 1, false},
        {"three plain", {plain, plain, plain}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A pause ends every count.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return firmwarePage->property("plainClicks").toInt() == 0
                    && firmwarePage->property("controlClicks").toInt() == 0;
            },
            kWaitMs));
        // A new spy for each case. forced.count() covers only this case's clicks, because
        // QTest::mouseClick delivers them synchronously.
        QSignalSpy forced(fw(), &UIZphFwMediator::hasFwUpdateChanged);
        for (const Qt::KeyboardModifiers modifiers : c.clicks)
            QTest::mouseClick(s_window, Qt::LeftButton, modifiers, centreOf(headset));
        EXPECT_EQ(forced.count(), c.forced);
        if (c.rollbackDialog) {
            ASSERT_TRUE(QTest::qWaitFor([] { return dialogShown("zphRollbackDialog"); }, kWaitMs));
            QQuickWindow* rollback = dialog("zphRollbackDialog");
            // The versions and "the latest firmware", none chosen.
            EXPECT_EQ(rollback->property("variants").toStringList(),
                      (QStringList{kRollbackVersion, "the latest firmware"}));
            // -1 means no variant is selected, so nothing can be started from the dialog without a
            // choice.
            EXPECT_EQ(rollback->property("selectedIndex").toInt(), -1);
            rollback->close();
            ASSERT_TRUE(QTest::qWaitFor([] { return !dialogShown("zphRollbackDialog"); }, kWaitMs));
        } else {
            // Evaluated among the settings page's own ids.
            EXPECT_FALSE(evaluate("DlgQueue.hasDlg(rollbackDialog)", headset).toBool());
        }
    }
    // The forced offer shows the update button.
    EXPECT_TRUE(fw()->hasFwUpdate());
    EXPECT_TRUE(find("zphUpdateButton")->isEnabled());
    EXPECT_EQ(text("zphUpdateButton"), "Update Headset");
}

TEST_F(ZephyraPagesTest, HeadsetAndDongleFirmwareMismatch)
{
    struct Case
    {
        const char* name;
        const char* headset;
        const char* dongle;
        int sign;
        const char* pageText;
        const char* dialogText;
        bool picture;
    };
    // The headset-older text is joined with a space on the page and with a line break in the
    // dialog, so both forms are built from the same two sentences.
    const char* headsetOlder = "The firmware of your Zephyra headphones doesn't match with the Dongle firmware.";
    const char* plugIn = "Please plug in your headphones via USB cable and update the firmware.";
    const QString headsetOlderPage = QString::fromLatin1(headsetOlder) + " " + plugIn;
    const QString headsetOlderDialog = QString::fromLatin1(headsetOlder) + "\n" + plugIn;
    const char* dongleOlder = "The firmware of your Dongle doesn't match with the headset firmware.\nPlease update the Dongle firmware.";
    // sign is the value firmwarePage.compareFwVersions must reach. -1 means the headset is older,
    // 1 the dongle is older, and 0 means they are equal. "neither current" compares 1.10.0 with
    // 1.9.0: 10 beats 9 numerically, so the dongle counts as older.
    const Case cases[] = {
        {"headset older", "1.4.2", kFeedVersion, -1, nullptr, nullptr, true},
        {"dongle older", kFeedVersion, "1.9.9", 1, dongleOlder, dongleOlder, false},
        // Neither is current: digit runs count as numbers (10 after 9).
        {"neither current", "1.10.0", "1.9.0", 1, dongleOlder, dongleOlder, false},
        {"equal", kFeedVersion, kFeedVersion, 0, "", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts on the Mix Amp tab, so the dialog's OK can be seen to move the page to settings.
        showTab(MixAmp);
        auto sim = plug(Plug{kPsDongle, true, [&](Settings& s) {
                                 s.headsetFw = c.headset;
                                 s.dongleFw = c.dongle;
                             }});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return evaluate("firmwarePage.compareFwVersions").toInt() == c.sign; }, kWaitMs));
        if (c.sign == 0) {
            EXPECT_FALSE(fw()->isFwMismatch());
            EXPECT_FALSE(evaluate("DlgQueue.hasDlg(mismatchDialog)").toBool());
            showTab(SettingsTab);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([] { return dialogShown("zphMismatchDialog"); }, kWaitMs));
            QQuickWindow* mismatch = dialog("zphMismatchDialog");
            EXPECT_EQ(mismatch->title(), "Firmware versions mismatch");
            EXPECT_EQ(mismatch->property("text").toString(), c.sign < 0 ? headsetOlderDialog : QString(c.dialogText));
            EXPECT_EQ(mismatch->property("imageSource").toUrl().toString(),
                      c.picture ? "qrc:/images/zephyra/headset_usb.svg" : "");
            screenshot(QStringLiteral("dialog-sign%1").arg(c.sign));
            // Checked again with the same result: still the one dialog.
            app()->selectDevice(3);
            EXPECT_EQ(evaluate("DlgQueue.queue.filter(function(d) { return d === mismatchDialog }).length").toInt(), 0);
            EXPECT_TRUE(evaluate("DlgQueue.dlgOpened === mismatchDialog").toBool());
            // Its OK leads to the settings.
            QTest::keyClick(mismatch, Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([] { return !dialogShown("zphMismatchDialog"); }, kWaitMs));
            ASSERT_TRUE(QTest::qWaitFor([] { return tabButton(SettingsTab)->property("checked").toBool(); }, kWaitMs));
            // Taken once the tab line and the shade have come to rest.
            showTab(SettingsTab);
        }
        // Equal versions expect an empty text. A headset-older case uses the space-joined page
        // form.
        const QString pageText = c.sign < 0 ? headsetOlderPage : QString::fromLatin1(c.pageText);
        EXPECT_EQ(text("zphMismatchText"), pageText);
        EXPECT_EQ(find("zphMismatchPicture")->isVisible(), c.picture);
        // The shade rests at 0.8 over a mismatched page and at 0 otherwise. The +1 on both sides
        // lets qFuzzyCompare handle the 0.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return qFuzzyCompare(find("zphMismatchShade")->opacity() + 1, (c.sign != 0 ? 0.8 : 0.0) + 1); },
            kWaitMs));
        screenshot(QStringLiteral("page-sign%1").arg(c.sign));
        unplugAll();
    }
}

TEST_F(ZephyraPagesTest, VoicePromptLevelsReadAsPercent)
{
    auto sim = plug(Plug{kPsHeadset, true, {}});
    showTab(SettingsTab);
    struct Case
    {
        int level;
        const char* text;
    };
    // Checked right after setVpLevel returns, so the label must update synchronously. The device's
    // stored level is only waited for. Level 1 reads as 13% and 15 as 100%.
    for (const Case c : {Case{0, "0%"}, Case{1, "13%"}, Case{15, "100%"}}) {
        SCOPED_TRACE(c.level);
        ASSERT_TRUE(settings()->setVpLevel(c.level));
        EXPECT_EQ(text("zphVoicePrompts", "textValue"), c.text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sim->settings().vpLevel == c.level; }, kWaitMs));
    }
}

TEST_F(ZephyraPagesTest, DraggedSidetoneLevelIsWrittenOnlyWhenReleased)
{
    // Level 0 with a maximum of 10. The label below shows value*10 as a percent, so a value of 8
    // reads "80%".
    auto sim = plug(Plug{kPsHeadset, true, [](Settings& s) {
                             s.sidetoneLevel = 0;
                             s.maxSidetoneLevel = 10;
                         }});
    showTab(MixAmp);
    QQuickItem* levelItem = find("zphSidetoneLevelSlider");
    ASSERT_NE(levelItem, nullptr);
    QQuickItem* slider = nullptr;
    // Keeps the last QQuickSlider found in depth-first order under the named item.
    visit(levelItem, [&](QQuickItem* item) {
        if (item->inherits("QQuickSlider"))
            slider = item;
    });
    ASSERT_NE(slider, nullptr);
    auto* handle = slider->property("handle").value<QQuickItem*>();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(settings()->getSidetoneLevel(), 0);
    const size_t before = sim->requests().size();
    QSignalSpy written(settings(), &UIZphSettingsMediator::sidetoneLevelChanged);

    QPoint at = centreOf(handle);
    // The drag ends two pixels short of the slider's right edge, at mid-height.
    const QPoint end = slider->mapToScene(QPointF(slider->width() - 2, slider->height() / 2)).toPoint();
    QTest::mousePress(s_window, Qt::LeftButton, Qt::NoModifier, at);
    const int steps = 10;
    const QPoint start = at;
    // Ten intermediate moves between press and end. The slider sees a drag, not a jump, and at i=5
    // the pointer is halfway.
    for (int i = 1; i <= steps; ++i) {
        at = start + (end - start) * i / steps;
        QTest::mouseMove(s_window, at);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->property("value").toInt() >= 8; }, kWaitMs));
    // Shown but not written: neither the settings nor the headset saw it.
    EXPECT_TRUE(levelItem->property("pressed").toBool());
    // While pressed, the slider has moved but neither the mediator's signal nor its value nor the
    // device has changed.
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(settings()->getSidetoneLevel(), 0);
    EXPECT_EQ(sim->settings().sidetoneLevel, 0);
    EXPECT_EQ(text("zphSidetoneLevelSlider", "textValue"),
              QStringLiteral("%1%").arg(slider->property("value").toInt() * 10));

    // Released at the last move's point. The mediator must hold the slider's value at once, and
    // the device must get it soon after.
    QTest::mouseRelease(s_window, Qt::LeftButton, Qt::NoModifier, at);
    const int released = slider->property("value").toInt();
    EXPECT_EQ(settings()->getSidetoneLevel(), released);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim->settings().sidetoneLevel == released; }, kWaitMs));
    EXPECT_GT(sim->requests().size(), before);
}

} // namespace

namespace {

// "<unreadable>" stands in for a file that cannot be opened, so comparisons then fail with a
// visible value.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Fails the current test if the file cannot be opened, truncated and written in full.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST_F(ZephyraPagesTest, EqualizerFilesThroughTheFileDialog)
{
    // The last gain, -12, checks that negative values survive the save as signed bytes.
    const std::vector<int> gains{6, 4, 2, 0, -2, -1, 0, 3, 5, -12};
    auto sim = plug(Plug{kPsHeadset, true, [&](Settings& s) {
                             s.eqIndex = 7;
                             s.nvRecords[kCustomEq0Key] = StoredEq(gains);
                         }});
    showTab(MixAmp);
    // On timeout, prints the band count, equalizer index and model row count, to show where the
    // bands stopped.
    ASSERT_TRUE(QTest::qWaitFor([] { return find("zphEqBands") && find("zphEqBands")->property("count").toInt() == 10; },
                                kWaitMs))
        << find("zphEqBands")->property("count").toInt() << " bands, eq index " << settings()->getEqIndex()
        << " rows " << settings()->getEqBandsModel()->rowCount();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // Saved: one signed byte per band, in band order.
    const QString saved = dir.filePath(QStringLiteral("custom.lmreq"));
    click(find("zphEqSave"));
    answerFileDialog(saved);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(saved); }, kWaitMs));
    // One byte per band in two's complement: 6, 4, 2, 0 stay 06 04 02 00. Then -2 is FE, -1 is FF,
    // 0 is 00, 3 is 03, 5 is 05, and -12 is F4.
    EXPECT_EQ(ReadAll(saved), QByteArray::fromHex("06040200FEFF000305F4"));

    // Refused files leave the headset as it was.
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // Nine bytes, eleven bytes, and ten bytes ending in 0x0D (13) are all refused. The good file
    // below holds 12 and -12, so both are accepted.
    const Case refused[] = {
        {"one byte short", QByteArray::fromHex("000102030405060708")},
        {"one byte long", QByteArray::fromHex("0001020304050607080900")},
        {"a gain of 13", QByteArray::fromHex("0001020304050607080D")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("refused.lmreq"));
        WriteAll(path, c.bytes);
        click(find("zphEqLoad"));
        answerFileDialog(path);
        ASSERT_TRUE(QTest::qWaitFor([] { return dialogShown("zphMixAmpError"); }, kWaitMs));
        QQuickWindow* error = dialog("zphMixAmpError");
        EXPECT_EQ(error->title(), "Error");
        EXPECT_EQ(error->property("text").toString(), "Failed loading the file.");
        screenshot(QStringLiteral("load-refused"));
        QTest::keyClick(error, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([] { return !dialogShown("zphMixAmpError"); }, kWaitMs));
        // After every refusal, the headset still holds the gains it was plugged with.
        EXPECT_EQ(StoredGains(*sim), gains);
    }

    // A good file reaches the headset.
    const QString good = dir.filePath(QStringLiteral("good.lmreq"));
    // Reads as 12, 11, 10, 9, 8, 7, 6, 5, then F4 is -12 and FF is -1, in band order.
    WriteAll(good, QByteArray::fromHex("0C0B0A0908070605F4FF"));
    click(find("zphEqLoad"));
    answerFileDialog(good);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return StoredGains(*sim) == std::vector<int>{12, 11, 10, 9, 8, 7, 6, 5, -12, -1}; }, kWaitMs));
    EXPECT_FALSE(dialogShown("zphMixAmpError"));

    // A save that cannot be written says so and leaves the old file whole: a
    // name so long that no file can be made beside it.
    const QString old = dir.filePath(QString(250, QLatin1Char('e')));
    WriteAll(old, "old file");
    click(find("zphEqSave"));
    // Answers Yes to the replace question, so the failure comes from writing, not from a refusal.
    answerFileDialog(old, true);
    ASSERT_TRUE(QTest::qWaitFor([] { return dialogShown("zphMixAmpError"); }, kWaitMs));
    EXPECT_EQ(dialog("zphMixAmpError")->property("text").toString(), "Error saving the file.");
    EXPECT_EQ(ReadAll(old), "old file");
}

TEST_F(ZephyraPagesTest, DonglePairingSteps)
{
    // A firmware-only dongle, the state in which FirmwareOnlyDongleKeepsOffTheMixAmp finds the
    // pair button shown and enabled.
    auto sim = plug(Plug{kPsDongle, false, {}});
    showTab(SettingsTab);
    click(find("zphPairDongle"));
    ASSERT_TRUE(QTest::qWaitFor([] { return dialogShown("zphPairingDialog"); }, kWaitMs));
    QQuickWindow* pairing = dialog("zphPairingDialog");
    const auto inPairing = [pairing](const char* name) { return findIn(pairing, QLatin1String(name)); };
    QQuickItem* text = inPairing("pairingText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), "Make sure your headset is on and unplugged.\nClick \"Pair Dongle\".");
    screenshot(QStringLiteral("pairing"));

    // Return presses each step's first button; the first pairs the dongle.
    QTest::keyClick(pairing, Qt::Key_Return);
    EXPECT_EQ(text->property("text").toString(), "Please confirm that Dongle blinks.");
    // The first Return pairs once; the simulated dongle counts each pairing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim->settings().pairings == 1; }, kWaitMs));
    // "No" goes back to the start.
    QTest::mouseClick(pairing, Qt::LeftButton, Qt::NoModifier,
                      centreOf(inPairing("pairingNo")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return text->property("text").toString().startsWith("Make sure"); }, kWaitMs));
    // The first Return pairs again, and the second confirms the blink, which leads to the
    // triple-tap step.
    QTest::keyClick(pairing, Qt::Key_Return);
    QTest::keyClick(pairing, Qt::Key_Return);
    EXPECT_EQ(text->property("text").toString(), "Now triple-tap the power button of your Zephyra.");
    QTest::keyClick(pairing, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([] { return !dialogShown("zphPairingDialog"); }, kWaitMs));
    // Two pairings in all: the first round's and the second's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim->settings().pairings == 2; }, kWaitMs));
}

NetSim::ZephyraSdkDouble& Sdk()
{
    // A process-wide double. Tests reset it themselves, so calls from an earlier case cannot
    // satisfy hasCall.
    return NetSim::ZephyraSdkDouble::Instance();
}

// What the SDK reports after the transfer started, and what the page then
// shows.
struct UpdateStep
{
    // result is posted to the SDK double. The page must then reach status, with the dialog's
    // progress property equal to progress.
    NetSim::ZephyraSdkDouble::Result result;
    UIZphFwMediator::Status status;
    float progress;
};

// The SDK's results, as its callback gets them.
NetSim::ZephyraSdkDouble::Result Progress(const char* percent)
{
    // A message result whose text carries the percentage.
    return {CORELIB_RESULT_MESSAGE, CORELIB_MSG_PROGRESS, percent, false};
}
constexpr unsigned kDisconnected = CORELIB_RESULT_DISCONNECTED;
constexpr unsigned kApply = CORELIB_RESULT_APPLY;
constexpr unsigned kSucceeded = CORELIB_RESULT_SUCCEEDED;
constexpr unsigned kError = CORELIB_RESULT_ERROR;

// The update button of the settings, its warning, then the update dialog as
// the firmware SDK's results come in, to the final message and its OK.
TEST_F(ZephyraPagesTest, FirmwareUpdateDialogFollowsTheUpdater)
{
    const char* installed = "FW update installed.";
    const char* alsoHeadset = "FW update installed.\nPlease ensure both dongle and headset firmware\nare up to date. "
                              "Headset firmware must be installed\nby plugging in your headphones via USB cable.";
    const char* retryHeadset = "Failed during Firmware Update.\nPlease try again after\npower cycling Zephyra.";
    const char* retryDongle = "Failed during Firmware Update.\nPlease try again after\nreconnecting the Dongle.";
    struct Case
    {
        const char* name;
        uint16_t productId;
        uint8_t battery;
        const char* unplugged; // in the warning
        const char* image;
        std::vector<UpdateStep> steps;
        const char* finalText;
    };
    // Progress is held at its last value when apply or disconnect follows. An error before any
    // progress expects 0.006. A battery of 5 in the dongle case does not block the update.
    const Case cases[] = {
        {"headset", kPsHeadset, 80, "headset", "ps_headset",
         {{Progress("50"), UIZphFwMediator::Updating, 0.48f},
          {{kApply, 0, ""}, UIZphFwMediator::Applying, 0.48f},
          {{kSucceeded, 0, ""}, UIZphFwMediator::Success, 1.0f}},
         installed},
        {"headset-link-lost", kPsHeadset, 20, "headset", "ps_headset",
         {{Progress("30"), UIZphFwMediator::Updating, 0.292f},
          {{kDisconnected, 0, ""}, UIZphFwMediator::Failed, 0.292f}},
         retryHeadset},
        // The headset behind the dongle is neither current nor charged: the
        // dongle is updated all the same, and the headset named after.
        {"dongle", kPsDongle, 5, "dongle", "ps_dongle",
         {{Progress("100"), UIZphFwMediator::Updating, 0.95f},
          {{kApply, 0, ""}, UIZphFwMediator::Applying, 0.95f},
          {{kSucceeded, 0, ""}, UIZphFwMediator::Success, 1.0f}},
         alsoHeadset},
        {"dongle-error", kPsDongle, 80, "dongle", "ps_dongle",
         {{{kError, 7, "write failed"}, UIZphFwMediator::Failed, 0.006f}},
         retryDongle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so the call list checked below holds only this case's calls.
        Sdk().reset();
        auto sim = plugOutdated(c.productId, c.battery);
        QQuickItem* button = find("zphUpdateButton");
        EXPECT_EQ(text("zphUpdateButton"),
                  c.productId == kPsDongle ? QStringLiteral("Update Dongle") : QStringLiteral("Update Headset"));

        clickOnScreen(button);
        ASSERT_TRUE(QTest::qWaitFor([] { return dialogShown("zphUpdateWarning"); }, kWaitMs));
        QQuickWindow* warning = dialog("zphUpdateWarning");
        EXPECT_EQ(warning->title(), "Warning");
        EXPECT_EQ(warning->property("text").toString(),
                  QStringLiteral("Please do not unplug the %1 during the update process.").arg(c.unplugged));
        // Nothing reaches the SDK while only the warning is shown.
        EXPECT_TRUE(Sdk().calls().empty()) << "nothing starts before the warning's OK";
        screenshot(QStringLiteral("%1-warning").arg(c.name));
        clickOnScreen(findIn(warning, "okButton"));

        ASSERT_TRUE(QTest::qWaitFor([] { return dialogShown("zphUpdateDialog"); }, kWaitMs));
        QQuickWindow* update = dialog("zphUpdateDialog");
        EXPECT_FALSE(dialogShown("zphUpdateWarning"));
        EXPECT_FALSE(update->property("closable").toBool());
        EXPECT_EQ(update->property("text").toString(), "Update In Progress.");
        // The results go to the callback the SDK was given before the transfer.
        ASSERT_TRUE(QTest::qWaitFor([] { return Sdk().hasCall("startDataTransfer"); }, kWaitMs));

        for (size_t i = 0; i < c.steps.size(); ++i) {
            const UpdateStep& step = c.steps[i];
            SCOPED_TRACE(i);
            Sdk().post(step.result);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return fw()->getStatus() == step.status
                        && qFuzzyCompare(update->property("progress").toFloat(), step.progress);
                },
                kWaitMs))
                << fw()->getStatus() << " at " << update->property("progress").toFloat();
            // While updating or applying, the progress bar shows and OK is hidden. The dialog
            // cannot be closed.
            const bool running = step.status == UIZphFwMediator::Updating || step.status == UIZphFwMediator::Applying;
            EXPECT_EQ(update->title(), step.status == UIZphFwMediator::Success ? "Updating Finished" : "Updating");
            EXPECT_EQ(update->property("text").toString(),
                      running ? QStringLiteral("Update In Progress.") : QString::fromLatin1(c.finalText));
            EXPECT_EQ(findIn(update, "progressBar")->isVisible(), running);
            EXPECT_EQ(findIn(update, "okButton")->isVisible(), !running);
            EXPECT_EQ(update->property("closable").toBool(), !running);
            screenshot(QStringLiteral("%1-step%2").arg(c.name).arg(i));
            if (!running) {
                // Laid out as drawn: centred in the dialog, which stays as
                // wide as it was with the bar.
                EXPECT_NEAR(centreOf(findIn(update, "okButton")).x(), update->width() / 2, 2);
            }
        }

        // What reached the SDK: the saved image of the device's type, to the
        // device that was plugged; the session closed at the end.
        const QString saved = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
            + QStringLiteral("/zephyra/%1.bin").arg(c.image);
        char device[40];
        // %04x gives four lowercase hex digits for each id. The text fits the 40-byte buffer.
        std::snprintf(device, sizeof device, "initializeSdk(0x%04x,0x%04x)", HidSim::ZephyraSim::kVendorId, c.productId);
        EXPECT_TRUE(Sdk().hasCall(device));
        EXPECT_TRUE(Sdk().hasCall("setDfuAgentFilepath(" + saved.toStdString() + ")"));
        EXPECT_EQ(ReadAll(saved), QByteArray("image ") + kFeedVersion + " " + c.image);
        // applyNewFirmware(20) must appear exactly in the three-step cases, the ones that go
        // through apply.
        EXPECT_EQ(Sdk().hasCall("applyNewFirmware(20)"), c.steps.size() == 3);
        // The session must be closed at the end, whether the update succeeded or failed.
        ASSERT_TRUE(QTest::qWaitFor([] { return Sdk().hasCall("closeSdk"); }, kWaitMs));
        EXPECT_FALSE(Sdk().sessionOpen());

        // OK closes the dialog; the device is back on the page.
        clickOnScreen(findIn(update, "okButton"));
        EXPECT_TRUE(QTest::qWaitFor([] { return !dialogShown("zphUpdateDialog"); }, kWaitMs));
        // After OK, the model is back in its Hardware state for the same device.
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return app()->getUIModel() == model() && model()->getCategory() == UIModels::IUIModel::Hardware; },
            kWaitMs));
        unplugAll();
    }
    Sdk().reset();
}

// A headset below a fifth of its charge is not updated: the button says so
// and nothing reaches the SDK; at a fifth the warning comes.
TEST_F(ZephyraPagesTest, FirmwareUpdateNeedsAFifthOfTheBattery)
{
    struct Case
    {
        uint8_t battery;
        const char* shown;
        const char* text;
    };
    // 19 shows the charge error, and 20 already gives the normal warning, so the threshold is 20
    // inclusive.
    const Case cases[] = {
        {19, "zphFirmwareError", "Charge your Zephyra to 20% or higher\nbefore the FW updating."},
        {20, "zphUpdateWarning", "Please do not unplug the headset during the update process."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.battery);
        Sdk().reset();
        auto sim = plugOutdated(kPsHeadset, c.battery);
        clickOnScreen(find("zphUpdateButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogShown(c.shown); }, kWaitMs));
        QQuickWindow* shown = dialog(c.shown);
        EXPECT_EQ(shown->property("text").toString(), c.text);
        screenshot(QStringLiteral("battery%1").arg(c.battery));
        // Closed without its OK: nothing starts either way.
        QTest::keyClick(shown, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogShown(c.shown); }, kWaitMs));
        EXPECT_FALSE(dialogShown("zphUpdateDialog"));
        EXPECT_TRUE(Sdk().calls().empty());
        EXPECT_FALSE(Sdk().sessionOpen());
        unplugAll();
    }
}

} // namespace

namespace {

// What a click on each control of the settings and device information does:
// the headset, the file manager and the system's URL handler are reached.
TEST_F(ZephyraPagesTest, ClicksReachTheHeadsetAndTheDesktop)
{
    // A file manager service on the private session bus that records the calls it gets.
    DbusSim::FileManagerService fileManager(DbusSim::PrivateBus::Session().address());
    ASSERT_TRUE(fileManager.registered());
    UrlRecorder system;
    // The site host the change log link is built from.
    QSettings().setValue(QLatin1String(WebPages::kSiteHostKey), QStringLiteral("https://site.example.test"));
    struct ForgetSiteHost
    {
        // Removes the setting when the test's scope ends, even after an early return.
        ~ForgetSiteHost() { QSettings().remove(QLatin1String(WebPages::kSiteHostKey)); }
    } forgetSiteHost;
    // The window test main serves the program a session bus of its own.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    auto sim = plug(Plug{kPsHeadset, true, {}});
    // The volume limiter step later expects this flag to turn false.
    ASSERT_TRUE(settings()->isInEurope());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString report = dir.filePath(QStringLiteral("report.log"));

    struct Step
    {
        const char* name;
        Tab tab;
        std::function<void()> act;
        std::function<bool()> reached;
    };
    const Step steps[] = {
        {"factory reset", SettingsTab, [] { clickOnScreen(find("zphFactoryReset")); },
         [&] { return sim->settings().factoryResets == 1; }},
        {"volume limiter off", SettingsTab,
         [] {
             // Keeps the last QQuickSwitch under the limiter item and clicks it through the X
             // server.
             QQuickItem* toggle = nullptr;
             visit(find("zphVolumeLimiter"), [&](QQuickItem* item) {
                 if (item->inherits("QQuickSwitch"))
                     toggle = item;
             });
             clickOnScreen(toggle);
         },
         [&] {
             // Turning the limiter off must write the limiter-off gain to the headset and clear
             // the mediator's Europe flag.
             return sim->settings().ampGain == UIZphSettingsMediator::kLimiterOffGain && !settings()->isInEurope();
         }},
        {"change log", SettingsTab, [] { clickOnScreen(find("zphChangeLog")); },
         [&] {
             const QUrl changeLog(QStringLiteral("https://site.example.test/pages/zephyra-patch-notes"));
             // Exactly one URL opened: the change log page on the configured site host.
             return system.opened == QList<QUrl>{changeLog};
         }},
        {"collect logs", DeviceInfo,
         [&] {
             clickOnScreen(find("zphCollectLogs"));
             answerFileDialog(report);
         },
         [&] {
             const auto calls = fileManager.calls();
             // The report must be non-empty, and the file manager asked once, by ShowItems, to
             // show just that file's URL.
             return QFileInfo(report).size() > 0 && calls.size() == 1
                 && calls.front().method == QLatin1String("ShowItems")
                 && calls.front().uris == QStringList{QUrl::fromLocalFile(report).toString()};
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        showTab(step.tab);
        step.act();
        // An ASSERT inside a helper only leaves that helper. This check stops the test instead of
        // waiting thirty seconds on a step that never ran.
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(QTest::qWaitFor(step.reached, kWaitMs));
        // Spaces become dashes, so "factory reset" gives the tag "factory-reset".
        screenshot(QString::fromLatin1(step.name).replace(QLatin1Char(' '), QLatin1Char('-')));
    }
    // The report holds this run's log, with the headset's arrival.
    EXPECT_TRUE(ReadAll(report).contains("Zephyra ID00 detected with FW 1.4.2."))
        << ReadAll(report).left(400).toStdString();
}

} // namespace
