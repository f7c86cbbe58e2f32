// The program's main window over the real application object and the
// simulated headsets: its pages, dragging, the update dialog and every
// dialog kind over every model's page.
#include "App.h"
#include "AppTesting.h"
#include "HttpsServer.h"
#include "NetworkUpdater.h"
#include "QmlTesting.h"
#include "TestCa.h"
#include "UrlRecorder.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>

using namespace QmlTesting;

namespace {

// Model type numbers as the application's uiModel and the window's pageType report them; 0 stands
// for no model chosen.
constexpr int kUnknown = 0;
constexpr int kOrvix = 1;
constexpr int kLumora = 2;
constexpr int kZephyra = 3;

class MainWindowTest : public ::testing::Test
{
protected:
    // The test runs inside the program's own application object, so the global instance is cast to
    // App.
    App* app() const { return static_cast<App*>(QCoreApplication::instance()); }

    // Only what has been processed so far is in the window: no event has
    // run before the first test of a run.
    void loadMain()
    {
        // main.qml is loaded through the test engine, and the dialog queue comes from that same
        // engine, so pushes and checks act on the window's own queue.
        window = qobject_cast<QQuickWindow*>(qml.load(QStringLiteral("main.qml")));
        ASSERT_NE(window, nullptr);
        queue = DlgQueue(qml.engine());
        ASSERT_NE(queue, nullptr);
    }

    int uiModelType() const
    {
        // When no model object exists yet, nothing has been chosen, and this reads as kUnknown
        // instead of failing.
        auto* model = app()->property("uiModel").value<QObject*>();
        return model ? model->property("type").toInt() : kUnknown;
    }
    int pageType() const { return window->property("pageType").toInt(); }
    QQuickItem* page() const
    {
        // The page is the item held by the window's pageLoader; it is null while the loader holds
        // nothing or when the loader is not found.
        auto* loader = FindItem(window, QStringLiteral("pageLoader"));
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }
    bool showsPage(int type)
    {
        // All three must agree: the application's model, the window's page type and a loaded page.
        // This way a test never acts on a page the loader has not built yet.
        return WaitFor([&] { return uiModelType() == type && pageType() == type && page() != nullptr; });
    }
    // appUpdateDialog is a property of the main window, so it can only be read after loadMain.
    QQuickWindow* updateDialog() const { return window->property("appUpdateDialog").value<QQuickWindow*>(); }
    bool queued(QObject* dlg) { return Call(queue, "hasDlg", QVariant::fromValue(dlg)).toBool(); }
    QObject* opened() const { return queue->property("dlgOpened").value<QObject*>(); }

    // A point of the header where no control is: between the tabs and
    // "PROFILE".
    QPoint headerBackground()
    {
        // Returns the midpoint between the tab bar's right end and the profile button's left edge,
        // at the tab bar's vertical centre, in scene coordinates. For example, tabs ending at x
        // 400 and a button starting at x 600 give x 500. The result is a null point if either
        // control is missing.
        QQuickItem* tabs = FindItem(page(), QStringLiteral("pageTabBar"));
        QQuickItem* profile = FindItem(page(), QStringLiteral("profileButton"));
        if (!tabs || !profile)
            return QPoint();
        const QPointF tabsEnd = tabs->mapToScene(QPointF(tabs->width(), tabs->height() / 2));
        const QPointF profileStart = profile->mapToScene(QPointF(0, 0));
        return QPoint(int((tabsEnd.x() + profileStart.x()) / 2), int(tabsEnd.y()));
    }

    Engine qml;
    QQuickWindow* window = nullptr;
    QObject* queue = nullptr;
};

// The bounds of the near-white pixels of `image` inside `area`.
QRect WhiteExtent(const QImage& image, const QRect& area)
{
    // A pixel counts as near-white when its smallest channel is at least 160: (200,180,170)
    // counts, while (255,255,100) does not.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // The rect starts null and grows by uniting each qualifying 1x1 rect, so it ends as the
    // bounding box, or stays null if no pixel qualifies.
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = rgb.pixel(x, y);
            if (std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) >= 160)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

QByteArray AppFeed(const QByteArray& version)
{
    // The feed body is a single element carrying a version and a download link. The version is
    // repeated in the link, so each feed result opens a different URL.
    return "<data mac_version=\"" + version + "\" mac_link=\"https://download.example.test/quarnel-" + version +
           "\"/>";
}

TEST_F(MainWindowTest, UpdateDialogWaitsForAModelPage)
{
    NetSim::HttpsServer server;
    // When the local HTTPS server cannot start, the test CA's error text is printed as the reason.
    ASSERT_TRUE(server.start()) << NetSim::TestCa::Instance().error().toStdString();
    server.routeBody(QStringLiteral("/quarnel.xml"), AppFeed("3.2.0"));
    // The updater reads its host from QSettings under kAppHostKey, so the local server's address
    // must be stored before the check starts.
    QSettings().setValue(QLatin1String(Platform::NetworkUpdater::kAppHostKey), server.baseUrl().toString());
    UIMediators::UIAppUpdateMediator* update = app()->getUpdateMediator();
    // The check starts before the window exists, so its result can arrive while no model page is
    // shown yet.
    app()->getNetworkUpdater()->checkForAppUpdate();

    ASSERT_NO_FATAL_FAILURE(loadMain());
    EXPECT_EQ(window->width(), 1280);
    EXPECT_EQ(window->height(), 720);
    EXPECT_EQ(window->minimumSize(), QSize(1280, 720));
    EXPECT_TRUE(window->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->title(), QStringLiteral("Quarnel"));

    // The feed answers while no headset has been chosen yet: nothing
    // scheduled runs, so the bus has not started.
    ASSERT_TRUE(WaitWithoutTimers([&] { return update->hasUpdate(); }));
    ASSERT_TRUE(WaitWithoutTimers([&] { return window->isExposed(); }));
    EXPECT_EQ(uiModelType(), kUnknown);
    EXPECT_EQ(pageType(), kUnknown);
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->objectName(), QStringLiteral("emptyPage"));
    // The result is held as needing a dialog instead of being queued, so the offer is kept until a
    // model page exists.
    EXPECT_TRUE(update->isDialogNeeded());
    EXPECT_FALSE(queued(updateDialog()));
    ASSERT_TRUE(Testing::SaveScreenshot(QStringLiteral("empty-page")).size() > 0);

    // Without a real headset the simulated Zephyra comes, and with its page
    // the offer.
    ASSERT_TRUE(showsPage(kZephyra));
    ASSERT_TRUE(WaitFor([&] { return updateDialog()->isVisible(); }));
    // Once the model page is up, the dialog is queued and shown, and isDialogNeeded turns false.
    EXPECT_FALSE(update->isDialogNeeded());
    ASSERT_TRUE(WaitShownAndActive(updateDialog()));
    ASSERT_TRUE(WaitPictures(updateDialog()));
    ASSERT_TRUE(Testing::SaveScreenshot(QStringLiteral("update-dialog")).size() > 0);

    // The recorder is created before Escape, so the single URL expected later also shows that
    // declining opened nothing.
    UrlRecorder system;
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Escape")}));
    ASSERT_TRUE(WaitFor([&] { return !updateDialog()->isVisible() && opened() == nullptr; }));
    // Offered once per feed result: another page does not offer it again.
    app()->selectDevice(kLumora);
    ASSERT_TRUE(showsPage(kLumora));
    EXPECT_FALSE(queued(updateDialog()));

    // A new result is offered again, and "Yes" opens its link.
    server.routeBody(QStringLiteral("/quarnel.xml"), AppFeed("3.3.0"));
    app()->getNetworkUpdater()->checkForAppUpdate();
    ASSERT_TRUE(WaitFor([&] { return updateDialog()->isVisible(); }));
    ASSERT_TRUE(WaitShownAndActive(updateDialog()));
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Return")}));
    ASSERT_TRUE(WaitFor([&] { return !system.opened.isEmpty(); }));
    // Return answers Yes: exactly the link from the second feed is opened, and the dialog closes.
    EXPECT_EQ(system.opened, (QList<QUrl>{QUrl(QStringLiteral("https://download.example.test/quarnel-3.3.0"))}));
    EXPECT_FALSE(updateDialog()->isVisible());
}

TEST_F(MainWindowTest, DraggingTheBackgroundMovesTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(loadMain());
    ASSERT_TRUE(showsPage(kZephyra));
    // The window is placed at a known spot so each drag step can be checked against absolute
    // positions.
    window->setPosition(50, 40);
    ASSERT_TRUE(WaitShownAndActive(window));
    ASSERT_TRUE(WaitFor([&] { return window->position() == QPoint(50, 40); }));
    const QPoint start = headerBackground();
    ASSERT_FALSE(start.isNull());
    // xdotool works in screen coordinates, so the header point is mapped to global coordinates.
    const QPoint pointer = window->mapToGlobal(start);

    // --sync makes xdotool wait until the pointer has actually moved before it returns.
    ASSERT_TRUE(Testing::RunXdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                     QString::number(pointer.x()), QString::number(pointer.y()),
                                     QStringLiteral("mousedown"), QStringLiteral("1")}));
    // While the button is held over the header background, the window sets a closed-hand override
    // cursor, and it removes that cursor on release.
    ASSERT_TRUE(WaitFor([] { return QGuiApplication::overrideCursor() != nullptr; }));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    // Each step is an offset from the press point, not from the previous step, so the window
    // should sit at the start plus that offset. The last step, (140,70), ends at (190,110).
    for (const QPoint step : {QPoint(30, 20), QPoint(90, 50), QPoint(140, 70)}) {
        ASSERT_TRUE(Testing::RunXdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                         QString::number(pointer.x() + step.x()),
                                         QString::number(pointer.y() + step.y())}));
        ASSERT_TRUE(WaitFor([&] { return window->position() == QPoint(50, 40) + step; }))
            << window->x() << "," << window->y();
    }
    ASSERT_TRUE(Testing::RunXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(WaitFor([] { return QGuiApplication::overrideCursor() == nullptr; }));
    EXPECT_EQ(window->position(), QPoint(190, 110));
}

TEST_F(MainWindowTest, FrameButtonsOpenSupportAndCloseTheWindow)
{
    // The Orvix page brings a 3-D scene.
    const Testing::Qt3DLeaksIgnored qt3d;
    ASSERT_NO_FATAL_FAILURE(loadMain());
    UrlRecorder system;
    struct Case
    {
        int type;
        const char* support;
    };
    // Each model's support button opens its own path under one support host. takeFirst removes the
    // entry, so the next model's check sees only its own URL.
    for (const Case& model : {Case{kZephyra, "/hc/en-us/articles/12964537611533"},
                              Case{kOrvix, "/hc/en-us/categories/360000427911-Orvix-Technical-Questions"},
                              Case{kLumora,
                                   "/hc/en-us/articles/360050427132-Lumora-Full-User-Guide-text-with-updates-and-"
                                   "additions-"}}) {
        app()->selectDevice(model.type);
        ASSERT_TRUE(showsPage(model.type)) << model.type;
        ASSERT_TRUE(WaitShownAndActive(window));
        ASSERT_TRUE(ClickItem(FindItem(page(), QStringLiteral("supportButton"))));
        ASSERT_TRUE(WaitFor([&] { return !system.opened.isEmpty(); })) << model.type;
        EXPECT_EQ(system.opened.takeFirst(), QUrl(QStringLiteral("https://support.tessaly.invalid") +
                                                  QLatin1String(model.support)));
    }

    // closeButton hides the window while the application keeps running, so the test can continue
    // and showAppWindow can show the window again.
    ASSERT_TRUE(ClickItem(FindItem(page(), QStringLiteral("closeButton"))));
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    // A later start of the program asks for the window.
    emit app()->showAppWindow();
    ASSERT_TRUE(WaitShownAndActive(window));
}

TEST_F(MainWindowTest, ProfileChoosesAnotherHeadset)
{
    ASSERT_NO_FATAL_FAILURE(loadMain());
    ASSERT_TRUE(showsPage(kZephyra));
    ASSERT_TRUE(WaitShownAndActive(window));
    // QPointer turns null when the page is deleted, which the end of the test uses to confirm the
    // old page was destroyed after the switch.
    QPointer<QQuickItem> zephyraPage = page();
    ASSERT_TRUE(ClickItem(FindItem(page(), QStringLiteral("profileButton"))));
    QList<QQuickItem*> entries;
    // The profile button opens a selector with one entry per model, and the test waits until all
    // three entries exist.
    ASSERT_TRUE(WaitFor([&] {
        entries = FindItemsOfType(window->contentItem(), "ItemDeviceToSelect");
        return entries.size() == 3;
    }));
    // Pictures must finish loading before the frame is grabbed, otherwise the white extents would
    // be measured on an unpainted frame.
    ASSERT_TRUE(WaitPictures(window));

    // Each model's name reads along its narrow column: its white strokes run
    // most of the column's height and are as wide as letters.
    const QImage frame = window->grabWindow();
    // Each name is drawn in a column 30 pixels wide. Its near-white pixels must cover at least 60%
    // of the column's height and at least 12 pixels of width; for example, a column 200 high needs
    // 120 painted rows.
    for (QQuickItem* entry : entries) {
        QQuickItem* name = FindItem(entry, QStringLiteral("deviceName"));
        ASSERT_NE(name, nullptr);
        QQuickItem* column = name->parentItem();
        const QRect area = column->mapRectToScene(QRectF(0, 0, column->width(), column->height())).toRect();
        const QRect painted = WhiteExtent(frame, area);
        SCOPED_TRACE(name->property("source").toString().toStdString());
        EXPECT_EQ(area.width(), 30);
        EXPECT_GE(painted.height(), area.height() * 6 / 10) << painted.height() << " of " << area.height();
        EXPECT_GE(painted.width(), 12);
    }
    ASSERT_TRUE(WaitFrame(window));
    ASSERT_TRUE(Testing::SaveScreenshot(QStringLiteral("device-selector")).size() > 0);

    // Zephyra, Orvix, Lumora.
    ASSERT_TRUE(ClickItem(entries.at(2)));
    ASSERT_TRUE(showsPage(kLumora));
    EXPECT_EQ(app()->property("uiModel").value<QObject*>()->property("type").toInt(), 2);
    // After the choice, the previous page is destroyed and the selector's entries go away.
    EXPECT_TRUE(WaitFor([&] { return zephyraPage.isNull(); }));
    EXPECT_TRUE(WaitFor([&] { return FindItemsOfType(window->contentItem(), "ItemDeviceToSelect").isEmpty(); }));
}

// Every dialog kind over every model's page, to be looked at.
TEST_F(MainWindowTest, DialogsOverEveryPage)
{
    // The Orvix page brings a 3-D scene.
    const Testing::Qt3DLeaksIgnored qt3d;
    ASSERT_NO_FATAL_FAILURE(loadMain());
    // The gallery document declares one dialog of each kind as properties, outside any queue. Each
    // dialog is given the main window as transient parent so it shows over the page under test.
    QObject* dialogs = qml.create(R"(
import QtQml 2.12
import "Dialogs"
QtObject {
    property var yesNo: DlgYesNo {
        title: "Are you sure you want to calibrate Orvix using these values?"
        text: "Input values should correspond to your actual head measurements. Incorrect\nvalues may cause inaccurate sound perception and warp the space-time\ncontinuum. Values will be stored in your Orvix headset until changed."
        yesText: "SAVE"; noText: "CANCEL"
    }
    property var messageBox: DlgMessageBox {
        title: "Warning"
        text: "Please remove dongle and save presets before performing update.\nPlease connect Lumora directly, do not use USB hubs."
    }
    property var pictureBox: DlgMessageBox {
        title: "Firmware versions mismatch"
        text: "The firmware of your Zephyra headphones doesn't match with the Dongle firmware.\nPlease plug in your headphones via USB cable and update the firmware."
        imageSource: "qrc:/images/zephyra/headset_usb.svg"; imageWidth: 520; imageHeight: 219
    }
    property var selectOption: DlgSelectOption {
        title: "Select Firmware Version"
        text: "Select the firmware version you want\nto rollback your Zephyra to."
        variants: ["1.0.7", "1.1.2", "1.2.0"]
    }
    property var firmware: DlgFirmwareUpdate { title: "Updating"; text: "Update In Progress."; progress: 0.35 }
    property var createProfile: DlgCreateProfile { }
}
)",
                                  QStringLiteral("Gallery.qml"));
    ASSERT_NE(dialogs, nullptr);
    const char* const kinds[] = {"yesNo", "messageBox", "pictureBox", "selectOption", "firmware", "createProfile"};
    for (const char* kind : kinds) {
        auto* dlg = dialogs->property(kind).value<QQuickWindow*>();
        ASSERT_NE(dlg, nullptr) << kind;
        dlg->setTransientParent(window);
    }
    struct Model
    {
        int type;
        const char* name;
    };
    // For each model page, each dialog kind is pushed, shown, photographed and closed in turn, so
    // the queue is empty again before the next dialog.
    for (const Model& model : {Model{kZephyra, "zephyra"}, Model{kOrvix, "orvix"}, Model{kLumora, "lumora"}}) {
        app()->selectDevice(model.type);
        ASSERT_TRUE(showsPage(model.type)) << model.name;
        ASSERT_TRUE(WaitShownAndActive(window));
        ASSERT_TRUE(WaitPictures(window));
        ASSERT_TRUE(Testing::SaveScreenshot(QLatin1String(model.name)).size() > 0);
        for (const char* kind : kinds) {
            auto* dlg = dialogs->property(kind).value<QQuickWindow*>();
            Call(queue, "pushBack", QVariant::fromValue<QObject*>(dlg));
            ASSERT_TRUE(WaitFor([&] { return opened() == dlg; })) << kind;
            ASSERT_TRUE(WaitShownAndActive(dlg)) << kind;
            ASSERT_TRUE(WaitPictures(dlg)) << kind;
            // Inside the main window, in its middle.
            EXPECT_TRUE(window->geometry().contains(dlg->geometry())) << kind;
            ASSERT_TRUE(Testing::SaveScreenshot(QStringLiteral("%1-%2").arg(QLatin1String(model.name),
                                                                           QLatin1String(kind)))
                            .size() > 0);
            // closable is forced to true so closeDlg can close even the firmware dialog. It is
            // then restored to false for the firmware dialog only and to true for all the others.
            dlg->setProperty("closable", true);
            Call(queue, "closeDlg", QVariant::fromValue<QObject*>(dlg));
            ASSERT_TRUE(WaitFor([&] { return opened() == nullptr; })) << kind;
            dlg->setProperty("closable", QString::fromLatin1(kind) != QLatin1String("firmware"));
        }
    }
}

} // namespace
