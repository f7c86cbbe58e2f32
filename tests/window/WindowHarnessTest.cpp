// The ground every window test stands on: a QML window on the test's own X
// display, reached by real pointer and key events and captured from the
// screen.
#include "AppTesting.h"

#include <QColor>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const char kScene[] = R"(
import QtQuick 2.12
import Tessaly.Theme 1.0
Rectangle {
    id: root
    width: 400; height: 300
    color: Theme.backgroundColorEmpty
    focus: true
    property int clicks: 0
    property string typed
    Keys.onPressed: typed += event.text
    Rectangle {
        x: 100; y: 100; width: 200; height: 100
        color: area.pressed ? Theme.backgroundColorHighlighted : Theme.backgroundColorEnabled
        MouseArea { id: area; anchors.fill: parent; onClicked: root.clicks++ }
    }
}
)";

TEST(WindowHarnessTest, RealInputReachesQmlAndTheScreenIsCaptured)
{
    QQuickView view;
    QObject::connect(view.engine(), &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    });
    view.setPosition(40, 60);
    view.setSource(QUrl(QStringLiteral("data:text/plain,") + QString::fromLatin1(QUrl::toPercentEncoding(kScene))));
    QQuickItem* root = view.rootObject();
    ASSERT_NE(root, nullptr);
    view.show();
    view.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    ASSERT_TRUE(Testing::ClickAt(view, QPoint(200, 150)));
    EXPECT_TRUE(QTest::qWaitFor([root] { return root->property("clicks").toInt() == 1; }, 20000));

    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(Testing::PressKeys({QStringLiteral("q"), QStringLiteral("shift+r")}));
    EXPECT_TRUE(QTest::qWaitFor([root] { return root->property("typed").toString() == QLatin1String("qR"); }, 20000))
        << root->property("typed").toString().toStdString();

    // A frame drawn after the release shows the button at rest.
    QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
    view.update();
    ASSERT_TRUE(swapped.count() > 0 || swapped.wait(20000));

    const QString path = Testing::SaveScreenshot();
    ASSERT_FALSE(path.isEmpty());
    const QImage screen(path);
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(QColor(screen.pixel(view.mapToGlobal(QPoint(200, 150)))), QColor(0x00, 0xA5, 0xE7));
    EXPECT_EQ(QColor(screen.pixel(view.mapToGlobal(QPoint(20, 20)))), QColor(0x00, 0x00, 0x00));
}

// Clicks that follow each other on one spot (a button that stays where it
// is while the page behind it changes) stay single clicks however fast the
// machine: none reaches the window as a double click.
TEST(WindowHarnessTest, ClicksOnOneSpotStaySingleClicks)
{
    QQuickView view;
    view.setPosition(40, 60);
    view.setSource(QUrl(QStringLiteral("data:text/plain,") + QString::fromLatin1(QUrl::toPercentEncoding(R"(
import QtQuick 2.12
MouseArea {
    width: 200; height: 200
    property int clicks: 0
    property int doubleClicks: 0
    onClicked: clicks++
    onDoubleClicked: doubleClicks++
}
)"))));
    QQuickItem* area = view.rootObject();
    ASSERT_NE(area, nullptr);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // The same point, then one a pixel off: both are "near" for a double click.
    for (const QPoint at : {QPoint(100, 100), QPoint(100, 100), QPoint(101, 100)})
        ASSERT_TRUE(Testing::ClickAt(view, at));
    EXPECT_TRUE(QTest::qWaitFor([area] { return area->property("clicks").toInt() == 3; }, 20000))
        << area->property("clicks").toInt();
    EXPECT_EQ(area->property("doubleClicks").toInt(), 0);
}

} // namespace
