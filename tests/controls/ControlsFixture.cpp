#include "ControlsFixture.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

namespace {

// The compiled-in documents when the binary has them, else the sources.
QString qmlFolder()
{
    if (QFile::exists(QStringLiteral(":/Controls/TslText.qml")))
        return QStringLiteral("qrc:/");
    return QUrl::fromLocalFile(QStringLiteral(QUARNEL_QML_SOURCE_DIR "/")).toString();
}

// Pictures come from the resource group; a binary without it can only miss
// them.
bool isMissingPicture(const QQmlError& warning)
{
    return !QFile::exists(QStringLiteral(":/images/arrow-down.svg"))
        && warning.description().contains(QLatin1String("Cannot open: qrc:/"));
}

} // namespace

ControlsTest::~ControlsTest() = default;

QQuickItem* ControlsTest::load(const QString& body, bool animations)
{
    app.animationsEnabled = animations;
    QObject::connect(view.engine(), &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) {
            if (!isMissingPicture(warning))
                ADD_FAILURE() << warning.toString().toStdString();
        }
    });
    view.rootContext()->setContextProperty(QStringLiteral("App"), &app);
    const QString folder = qmlFolder();
    const QString scene = QStringLiteral("import QtQuick 2.12\n"
                                         "import QtQuick.Templates 2.12 as T\n"
                                         "import Tessaly.Theme 1.0\n"
                                         "import \"%1Controls\"\n"
                                         "import \"%1Items\"\n")
                              .arg(folder)
        + body;
    view.setColor(Qt::black);
    view.setPosition(20, 20);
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
    for (QObject* child : object->children()) {
        if (QQuickItem* found = findIn(child, name))
            return found;
    }
    if (item) {
        for (QQuickItem* child : item->childItems()) {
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
    if (!item)
        ADD_FAILURE() << "no item " << objectName;
    return item;
}

QPoint ControlsTest::centreOf(const QQuickItem* item) const
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void ControlsTest::waitForFrame()
{
    QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
    view.update();
    EXPECT_TRUE(swapped.count() > 0 || swapped.wait(20000));
}
