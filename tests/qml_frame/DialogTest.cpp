// The dialog queue and the general dialogs, shown over a window of their
// own and driven with real keys and clicks.
#include "AppTesting.h"
#include "QmlTesting.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <vector>

using namespace QmlTesting;

namespace {

// The scene declares three yes/no dialogs, a firmware dialog and a select dialog inside one
// window, each found later by objectName. The Component and the two functions let a test create a
// dialog at run time and destroy it from the QML side.
const char kScene[] = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import "Dialogs"
Window {
    id: root
    x: 80; y: 60; width: 1000; height: 700
    visible: true
    color: "black"
    DlgYesNo { objectName: "first"; text: "First" }
    DlgYesNo { objectName: "second"; text: "Second" }
    DlgYesNo { objectName: "third"; text: "Third" }
    DlgFirmwareUpdate { objectName: "firmware"; title: "Updating"; text: "Update In Progress."; progress: 0.4 }
    DlgSelectOption {
        objectName: "select"
        title: "Select Firmware Version"
        text: "Select the firmware version you want\nto rollback your Zephyra to."
        variants: ["1.0.7", "1.1.2", "1.2.0"]
    }
    Component {
        id: passing
        DlgMessageBox { title: "Notification"; text: "Goes away" }
    }
    // A dialog declared by something that is replaced, like a page.
    function makePassing() { return passing.createObject(root.contentItem) }
    function destroyLater(dlg) { dlg.destroy() }
}
)";

class DialogTest : public ::testing::Test
{
protected:
    // The window must be shown and active before any dialog is pushed, since the dialogs open over
    // it and take keyboard focus from it. The queue is looked up after the scene compiles, and
    // every named dialog is watched from the start of each test.
    void SetUp() override
    {
        root = qobject_cast<QQuickWindow*>(qml.create(kScene));
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(WaitShownAndActive(root));
        queue = DlgQueue(qml.engine());
        ASSERT_NE(queue, nullptr);
        for (const char* name : {"first", "second", "third", "firmware", "select"})
            watch(dialog(name));
    }

    // Any QML warning logged during the test fails it at teardown, for example one from a binding
    // that still refers to a destroyed dialog.
    void TearDown() override { EXPECT_TRUE(qml.warnings().isEmpty()) << qml.warningText().toStdString(); }

    QQuickWindow* dialog(const char* name) const { return root->findChild<QQuickWindow*>(QLatin1String(name)); }

    // Records every showing, in order.
    void watch(QQuickWindow* dlg)
    {
        ASSERT_NE(dlg, nullptr);
        // The connection's context object is root, so the connection goes away with the scene.
        // Only changes to visible are recorded, so each showing is recorded once.
        QObject::connect(dlg, &QWindow::visibleChanged, root, [this, dlg](bool visible) {
            if (visible)
                shown.push_back(dlg->objectName().toStdString());
        });
    }

    // how names the queue method to call: pushBack by default, or pushBackIfHasnt, which adds
    // nothing when hasDlg already finds the dialog.
    void push(QQuickWindow* dlg, const char* how = "pushBack") { Call(queue, how, QVariant::fromValue<QObject*>(dlg)); }
    bool has(QQuickWindow* dlg) { return Call(queue, "hasDlg", QVariant::fromValue<QObject*>(dlg)).toBool(); }
    // dlgOpened is the dialog the queue is showing, null when none; the queue property lists only
    // those still waiting, as the count of 1 in ADestroyedDialogDoesNotStallTheQueue shows.
    QObject* opened() const { return queue->property("dlgOpened").value<QObject*>(); }
    int queued() const { return queue->property("queue").toList().size(); }

    // Waits until the dialog is the one shown and takes the keyboard.
    bool showing(QQuickWindow* dlg)
    {
        // Visibility alone is not enough: the queue must also name the dialog as open. The dialog
        // must then be active as well, because the tests press real keys, which go to the active
        // window.
        return WaitFor([&] { return dlg->isVisible() && opened() == dlg; }) && WaitShownAndActive(dlg);
    }
    bool hidden(QQuickWindow* dlg)
    {
        return WaitFor([&] { return !dlg->isVisible(); });
    }
    // Nothing is shown and nothing waits.
    bool idle()
    {
        // Idle means nothing is open and the waiting list is empty, so a test that ends here has
        // consumed every dialog it pushed.
        return WaitFor([&] { return opened() == nullptr && queued() == 0; });
    }

    Engine qml;
    QQuickWindow* root = nullptr;
    QObject* queue = nullptr;
    // Names in the order the dialogs became visible, filled in by watch.
    std::vector<std::string> shown;
};

TEST_F(DialogTest, QueueShowsOneDialogAtATimeInOrder)
{
    QQuickWindow* first = dialog("first");
    QQuickWindow* second = dialog("second");
    QQuickWindow* third = dialog("third");
    push(first);
    push(second);
    push(third);
    // Three dialogs are pushed, but only the first shows while the others wait. The shown dialog
    // is a frameless, window-modal child of the scene window.
    ASSERT_TRUE(showing(first));
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(has(second));
    EXPECT_EQ(first->transientParent(), root);
    EXPECT_EQ(first->modality(), Qt::WindowModal);
    EXPECT_TRUE(first->flags() & Qt::FramelessWindowHint);

    // Escape dismisses the first dialog and the queue shows the next. Return and a click on
    // yesButton close the other two, so each of these ways of closing advances the queue.
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Escape")}));
    ASSERT_TRUE(showing(second));
    EXPECT_FALSE(first->isVisible());
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Return")}));
    ASSERT_TRUE(showing(third));
    ASSERT_TRUE(ClickItem(FindItem(third, QStringLiteral("yesButton"))));
    ASSERT_TRUE(idle());
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(DialogTest, TheSameDialogQueuedTwiceShowsTwiceUnlessQueuedIfItHasNot)
{
    QQuickWindow* first = dialog("first");
    QQuickWindow* second = dialog("second");
    push(first);
    push(first);
    push(second, "pushBackIfHasnt");
    push(second, "pushBackIfHasnt");
    push(first, "pushBackIfHasnt");
    // The count of 3 is first twice and second once: the later pushBackIfHasnt calls add nothing,
    // because hasDlg already finds their dialog.
    EXPECT_EQ(queued(), 3);
    // first shows twice because plain pushBack queues duplicates. Each round waits for the dialog
    // to hide before the next showing, so watch records two separate showings.
    for (QQuickWindow* next : {first, first, second}) {
        ASSERT_TRUE(showing(next));
        ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Escape")}));
        ASSERT_TRUE(hidden(next));
    }
    ASSERT_TRUE(idle());
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "first", "second"}));
}

TEST_F(DialogTest, ClosingAQueuedDialogTakesItOutUnshown)
{
    QQuickWindow* first = dialog("first");
    QQuickWindow* second = dialog("second");
    QQuickWindow* third = dialog("third");
    push(first);
    push(second);
    push(third);
    ASSERT_TRUE(showing(first));
    // Closing a dialog that is only waiting removes it without ever showing it, and hasDlg turns
    // false at once.
    Call(queue, "closeDlg", QVariant::fromValue<QObject*>(second));
    EXPECT_FALSE(has(second));
    // closeDlg on the one shown closes it.
    Call(queue, "closeDlg", QVariant::fromValue<QObject*>(first));
    ASSERT_TRUE(showing(third));
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Escape")}));
    ASSERT_TRUE(idle());
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "third"}));
}

// The page that declared a dialog can go while the queue holds or shows it.
TEST_F(DialogTest, ADestroyedDialogDoesNotStallTheQueue)
{
    QQuickWindow* first = dialog("first");
    QQuickWindow* second = dialog("second");

    // makePassing creates the dialog under root's contentItem, standing in for a dialog owned by a
    // page.
    auto* waiting = qobject_cast<QQuickWindow*>(Call(root, "makePassing").value<QObject*>());
    ASSERT_NE(waiting, nullptr);
    push(first);
    push(waiting);
    push(second);
    ASSERT_TRUE(showing(first));
    // Deleting a waiting dialog from C++ drops it from the list: with first open, only second is
    // left, which gives 1.
    delete waiting;
    EXPECT_EQ(queued(), 1);
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Escape")}));
    ASSERT_TRUE(showing(second));
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Escape")}));
    ASSERT_TRUE(idle());

    auto* open = qobject_cast<QQuickWindow*>(Call(root, "makePassing").value<QObject*>());
    ASSERT_NE(open, nullptr);
    push(open);
    push(first);
    ASSERT_TRUE(showing(open));
    // Gone from QML's side, as a replaced page takes it.
    Call(root, "destroyLater", QVariant::fromValue<QObject*>(open));
    ASSERT_TRUE(showing(first));
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Escape")}));
    ASSERT_TRUE(idle());
    // Only the five named dialogs are watched, so the dialogs created by makePassing never appear
    // in shown.
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second", "first"}));
}

TEST_F(DialogTest, FirmwareDialogRefusesToCloseUntilClosable)
{
    QQuickWindow* firmware = dialog("firmware");
    QQuickWindow* first = dialog("first");
    push(firmware);
    push(first);
    ASSERT_TRUE(showing(firmware));
    QQuickItem* ok = FindItem(firmware, QStringLiteral("okButton"));
    QQuickItem* closeIcon = FindItem(firmware, QStringLiteral("dlgCloseIcon"));
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(closeIcon, nullptr);
    // While the dialog is not closable, the OK button is hidden and the close icon is disabled.
    EXPECT_FALSE(ok->isVisible());
    EXPECT_FALSE(closeIcon->isEnabled());
    EXPECT_GE(firmware->width(), 500);

    // None of Escape, Return or keypad Enter closes the dialog while it is not closable.
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Escape"), QStringLiteral("Return"), QStringLiteral("KP_Enter")}));
    // What a window manager's close becomes.
    EXPECT_FALSE(firmware->close());
    ASSERT_TRUE(WaitFrame(firmware));
    EXPECT_TRUE(firmware->isVisible());
    EXPECT_EQ(opened(), firmware);
    ASSERT_TRUE(Testing::SaveScreenshot(QStringLiteral("not-closable")).size() > 0);

    // Setting closable takes effect through bindings straight away: the button and the icon change
    // before any frame is waited for.
    firmware->setProperty("closable", true);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_TRUE(closeIcon->isEnabled());
    ASSERT_TRUE(WaitFrame(firmware));
    ASSERT_TRUE(Testing::SaveScreenshot(QStringLiteral("closable")).size() > 0);
    ASSERT_TRUE(ClickItem(ok));
    ASSERT_TRUE(showing(first));
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Escape")}));
    ASSERT_TRUE(idle());

    // A closable one goes with Escape and with the window system's close.
    push(firmware);
    ASSERT_TRUE(showing(firmware));
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Escape")}));
    ASSERT_TRUE(hidden(firmware));
    push(firmware);
    ASSERT_TRUE(showing(firmware));
    EXPECT_TRUE(firmware->close());
    ASSERT_TRUE(idle());
}

TEST_F(DialogTest, SelectOptionWaitsForAVariant)
{
    QQuickWindow* select = dialog("select");
    // The SIGNAL macro is used because selected is declared in QML, so there is no C++
    // member-function pointer to connect to.
    QSignalSpy selected(select, SIGNAL(selected(int)));
    push(select);
    ASSERT_TRUE(showing(select));
    QQuickItem* ok = FindItem(select, QStringLiteral("okButton"));
    ASSERT_NE(ok, nullptr);
    // OK starts disabled because no variant has been chosen. Neither Return nor a click on OK
    // closes the dialog or emits selected until one is chosen.
    EXPECT_FALSE(ok->isEnabled());

    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Return")}));
    ASSERT_TRUE(ClickItem(ok));
    ASSERT_TRUE(WaitFrame(select));
    EXPECT_TRUE(select->isVisible());
    EXPECT_EQ(selected.count(), 0);

    // option1 is the second variant. Choosing it enables OK, and Return then emits selected with
    // index 1 and hides the dialog.
    ASSERT_TRUE(ClickItem(FindItem(select, QStringLiteral("option1"))));
    ASSERT_TRUE(WaitFor([&] { return ok->isEnabled(); }));
    ASSERT_TRUE(WaitFrame(select));
    ASSERT_TRUE(Testing::SaveScreenshot().size() > 0);
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Return")}));
    ASSERT_TRUE(hidden(select));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 1);

    // setSelected(-1) clears the choice the dialog is shown with again.
    Call(select, "setSelected", -1);
    push(select);
    ASSERT_TRUE(showing(select));
    EXPECT_FALSE(ok->isEnabled());
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("Escape")}));
    ASSERT_TRUE(idle());
    EXPECT_EQ(selected.count(), 1);
}

TEST_F(DialogTest, YesNoTakesEscapeAsNoAndReturnAsYes)
{
    QQuickWindow* first = dialog("first");
    QSignalSpy yes(first, SIGNAL(positiveClicked()));
    QSignalSpy no(first, SIGNAL(negativeClicked()));
    struct Case
    {
        const char* key;
        int yes;
        int no;
    };
    // The expected counts are cumulative, because the spies are never cleared: Escape adds a no,
    // then Return and keypad Enter each add a yes.
    for (const Case& keyCase : {Case{"Escape", 0, 1}, Case{"Return", 1, 1}, Case{"KP_Enter", 2, 1}}) {
        push(first);
        ASSERT_TRUE(showing(first)) << keyCase.key;
        ASSERT_TRUE(Testing::PressKeys({QLatin1String(keyCase.key)}));
        ASSERT_TRUE(hidden(first)) << keyCase.key;
        ASSERT_TRUE(WaitFor([&] { return yes.count() == keyCase.yes && no.count() == keyCase.no; })) << keyCase.key;
    }
    ASSERT_TRUE(idle());
}

} // namespace
