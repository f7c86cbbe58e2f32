/*
 * Gives each controls test a QQuickView whose scene is QML text built around the test's body, with
 * a FakeApp exposed under the name App. The constructor turns every QML warning into a test
 * failure. load() sets the animation switch, loads the scene from a data: URL, shows the window
 * and waits until it is exposed and has drawn a frame. find() searches both the object tree and
 * the visual item tree, so items moved into a popup's overlay are found too.
 */
#include "ControlsFixture.h"

#include "AppTesting.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

ControlsTest::ControlsTest()
{
    // Connected without a receiver, the lambda runs for as long as the engine lives, which is as
    // long as the fixture's view.
    QObject::connect(view.engine(), &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    });
}

ControlsTest::~ControlsTest() = default;

QQuickItem* ControlsTest::load(const QString& body, bool animations)
{
    // The property is CONSTANT, so QML reads it only once; it must be set before setSource makes
    // the bindings.
    app.animationsEnabled = animations;
    // Set before the scene loads, so that bindings naming App find it on their first evaluation.
    view.rootContext()->setContextProperty(QStringLiteral("App"), &app);
    const QString scene = QStringLiteral("import QtQuick 2.12\n"
                                         "import QtQuick.Templates 2.12 as T\n"
                                         "import Tessaly.Theme 1.0\n"
                                         "import \"qrc:/Controls\"\n"
                                         "import \"qrc:/Items\"\n")
        + body;
    view.setColor(Qt::black);
    view.setPosition(20, 20);
    // Percent-encoding keeps the scene's newlines, quotes and braces intact inside one URL; on a
    // load error rootObject() is null.
    view.setSource(QUrl(QStringLiteral("data:text/plain,") + QString::fromUtf8(QUrl::toPercentEncoding(scene))));
    QQuickItem* root = view.rootObject();
    if (!root) {
        ADD_FAILURE() << "the scene did not load";
        return nullptr;
    }
    view.show();
    view.requestActivate();
    if (!QTest::qWaitForWindowExposed(&view, 20000)) {
        ADD_FAILURE() << "the window was not shown";
        return nullptr;
    }
    // Exposure does not mean a frame has been drawn; waiting for a swap lets the first click land
    // on content that is on screen.
    waitForFrame();
    return root;
}

// Items of popups live in the window's overlay, outside the scene's object
// tree, so both trees are searched.
static QQuickItem* findIn(QObject* object, const QString& name)
{
    if (!object)
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item && item->objectName() == name)
        return item;
    // Depth-first; the first match wins, so object names are expected to be unique in a scene.
    for (QObject* child : object->children()) {
        if (QQuickItem* found = findIn(child, name))
            return found;
    }
    if (item) {
        for (QQuickItem* child : item->childItems()) {
            // Items whose QObject parent is this object were already visited by the loop above;
            // only those owned elsewhere, such as overlay contents, are searched here.
            if (child->parent() != object) {
                if (QQuickItem* found = findIn(child, name))
                    return found;
            }
        }
    }
    return nullptr;
}

QQuickItem* ControlsTest::find(const char* objectName) const
{
    QQuickItem* item = findIn(view.contentItem(), QLatin1String(objectName));
    // A non-fatal failure; the caller decides whether to assert on the null.
    if (!item)
        ADD_FAILURE() << "no item " << objectName;
    return item;
}

QPoint ControlsTest::centreOf(const QQuickItem* item) const
{
    // toPoint rounds the mapped centre; ClickAt then maps these window coordinates to global ones.
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void ControlsTest::waitForFrame()
{
    // EXPECT rather than ASSERT: a late frame fails the test without stopping it.
    EXPECT_TRUE(Testing::WaitForSwappedFrames({&view}, 20000));
}
