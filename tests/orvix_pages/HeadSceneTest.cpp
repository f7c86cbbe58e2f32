// The 3-D head alone in a window: it turns with the quaternion it is given
// and takes the blue material only while the DSP is ready.
#include "AppTesting.h"
#include "HeadTesting.h"

#include <QColor>
#include <QImage>
#include <QQmlEngine>
#include <QQuaternion>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Testing::HeadPixels;

class HeadSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Testing::RegisterHeadMesh());
        QObject::connect(view->engine(), &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings)
                ADD_FAILURE() << warning.toString().toStdString();
        });
        view->setColor(Qt::black);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(400, 400);
        view->setPosition(30, 30);
        // The scene starts its engine with its first frame.
        const Testing::Qt3DLeaksIgnored ignored;
        view->setSource(Testing::QmlUrl(QStringLiteral("Widgets/WidgetHeadScene.qml")));
        root = view->rootObject();
        ASSERT_NE(root, nullptr);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return root->property("meshStatus").toInt() == Testing::MeshReady; },
                                    Testing::kWaitMs))
            << "mesh status " << root->property("meshStatus").toInt();
    }

    void TearDown() override
    {
        const Testing::Qt3DLeaksIgnored ignored;
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void show(const QQuaternion& head, bool dspReady)
    {
        root->setProperty("headPosition", QVariant::fromValue(head));
        root->setProperty("dspReady", dspReady);
    }

    std::unique_ptr<QQuickView> view = std::make_unique<QQuickView>();
    QQuickItem* root = nullptr;
};

// The side of the picture the nose must stand out on: where the pose turns
// the face's forward direction (+z, towards the camera).
QPoint NoseSide(const QQuaternion& head)
{
    const QVector3D nose = head.rotatedVector(QVector3D(0, 0, 1));
    if (std::abs(nose.x()) > std::abs(nose.y()))
        return QPoint(nose.x() > 0 ? 1 : -1, 0);
    return QPoint(0, nose.y() > 0 ? -1 : 1); // picture rows grow downwards
}

TEST_F(HeadSceneTest, TheNoseStandsOutWhereThePoseTurnsIt)
{
    const QQuaternion poses[] = {
        QQuaternion::fromEulerAngles(0, 80, 0),
        QQuaternion::fromEulerAngles(0, -80, 0),
        QQuaternion::fromEulerAngles(-75, 0, 0),
    };
    QImage previous;
    for (const QQuaternion& head : poses) {
        SCOPED_TRACE(QStringLiteral("pose %1 %2 %3 %4")
                         .arg(head.scalar())
                         .arg(head.x())
                         .arg(head.y())
                         .arg(head.z())
                         .toStdString());
        show(head, true);
        const QPoint side = NoseSide(head);
        const QPoint centre(view->width() / 2, view->height() / 2);
        // Faces in profile reach further on the nose's side than behind.
        const QImage frame = Testing::WaitForFrame(*view, [&](const QImage& image) {
            const HeadPixels head(image);
            return !head.empty() && head.reachTowards(side, centre) > head.reachTowards(-side, centre) + 20;
        });
        const HeadPixels pixels(frame);
        ASSERT_FALSE(pixels.empty());
        EXPECT_GT(pixels.reachTowards(side, centre), pixels.reachTowards(-side, centre) + 20)
            << "towards the nose " << pixels.reachTowards(side, centre) << ", away "
            << pixels.reachTowards(-side, centre);
        if (!previous.isNull()) {
            EXPECT_GT(Testing::DifferingPixels(previous, frame), 2000);
        }
        previous = frame;
    }
    Testing::SaveScreenshot(QStringLiteral("turned-up"));
}

// Once its last change is on screen the head rests and draws nothing more;
// what stays on screen is that change, and the next one wakes it.
TEST_F(HeadSceneTest, RestsWithTheLastChangeOnScreenAndWakesForTheNext)
{
    struct Case
    {
        QQuaternion head;
        bool dspReady;
    };
    const Case cases[] = {
        {QQuaternion::fromEulerAngles(0, 80, 0), true},
        {QQuaternion::fromEulerAngles(0, -80, 0), true},
        {QQuaternion::fromEulerAngles(0, -80, 0), false},
        {QQuaternion::fromEulerAngles(0, 80, 0), false},
    };
    const QPoint centre(view->width() / 2, view->height() / 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("yaw %1, DSP %2").arg(c.head.toEulerAngles().y()).arg(c.dspReady).toStdString());
        show(c.head, c.dspReady);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !root->property("drawing").toBool(); }, Testing::kWaitMs));
        // A grab runs no 3-D frame: it shows what the resting head left.
        const HeadPixels pixels(view->grabWindow());
        const QPoint side = NoseSide(c.head);
        EXPECT_GT(pixels.reachTowards(side, centre), pixels.reachTowards(-side, centre) + 20) << pixels.describe();
        EXPECT_TRUE(c.dspReady ? pixels.isBlue() : pixels.isGrey()) << pixels.describe();
    }
}

// Hidden just after a change (the page went to another tab) and shown again,
// the head is on screen once it rests.
TEST_F(HeadSceneTest, AHeadHiddenAfterAChangeIsOnScreenWhenShownAgain)
{
    show(QQuaternion::fromEulerAngles(0, 80, 0), true);
    root->setVisible(false);
    QTest::qWait(1000);
    root->setVisible(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !root->property("drawing").toBool(); }, Testing::kWaitMs));
    ASSERT_TRUE(Testing::RedrawWindows());
    // What the X screen shows: a grab of the window would draw the head anew.
    const QImage screen(Testing::SaveScreenshot());
    const HeadPixels pixels(screen.copy(view->geometry()));
    EXPECT_FALSE(pixels.empty()) << pixels.describe();
}

TEST_F(HeadSceneTest, BlueWhileTheDspIsReadyGreyOtherwise)
{
    const QQuaternion ahead;
    show(ahead, false);
    QImage frame = Testing::WaitForFrame(*view, [](const QImage& image) {
        return !HeadPixels(image).empty() && HeadPixels(image).isGrey();
    });
    EXPECT_TRUE(HeadPixels(frame).isGrey()) << HeadPixels(frame).describe();
    Testing::SaveScreenshot(QStringLiteral("grey"));

    show(ahead, true);
    frame = Testing::WaitForFrame(*view, [](const QImage& image) { return HeadPixels(image).isBlue(); });
    EXPECT_TRUE(HeadPixels(frame).isBlue()) << HeadPixels(frame).describe();
    Testing::SaveScreenshot(QStringLiteral("blue"));

    show(ahead, false);
    frame = Testing::WaitForFrame(*view, [](const QImage& image) { return HeadPixels(image).isGrey(); });
    EXPECT_TRUE(HeadPixels(frame).isGrey()) << HeadPixels(frame).describe();
}

} // namespace
