/*
 * Helps tests drive the program's QML. An Engine loads documents against the QML root, owns every
 * object it creates and collects the engine's warnings. Free functions call QML methods, wait on
 * events, windows, frames and images, find items by name or type, and click them. Pointers that
 * Engine returns stay valid only while that Engine lives. Waiting helpers return false on timeout
 * and leave the verdict to the caller. Creation and call helpers record a non-fatal gtest failure
 * and hand back null or an invalid value.
 */
#include "QmlTesting.h"

#include "AppTesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace QmlTesting {

// The resource copy wins whenever ':/main.qml' is compiled in; otherwise the source folder fixed
// at build time is used. Both URLs end in '/', so resolved() appends a file name rather than
// replacing the last path segment.
QUrl QmlRoot()
{
    if (QFile::exists(QStringLiteral(":/main.qml")))
        return QUrl(QStringLiteral("qrc:/"));
    return QUrl::fromLocalFile(QStringLiteral(QUARNEL_QML_SOURCE_DIR "/"));
}

Engine::Engine() : m_engine(std::make_unique<QQmlEngine>())
{
    // The context property holds whatever application instance exists when the Engine is
    // constructed.
    m_engine->rootContext()->setContextProperty(QStringLiteral("App"), QCoreApplication::instance());
    // Warnings are appended as they arrive and nothing in this code clears them, so warnings() and
    // warningText() cover everything since construction, in order.
    QObject::connect(m_engine.get(), &QQmlEngine::warnings,
                     [this](const QList<QQmlError>& warnings) { m_warnings += warnings; });
}

Engine::~Engine()
{
    // Windows first, while the engine they came from still exists.
    m_objects.clear();
    // Both resets run in the destructor body before any member is destroyed, so m_warnings, which
    // the warnings handler writes into, is still alive while the engine goes away.
    m_engine.reset();
}

QObject* Engine::create(const QByteArray& qml, const QString& name)
{
    QQmlComponent component(m_engine.get());
    // The name only gives the text a URL inside the QML root, e.g. 'Scene.qml' becomes
    // '<root>/Scene.qml', so relative imports such as "Dialogs" resolve; no file of that name has
    // to exist.
    component.setData(qml, QmlRoot().resolved(QUrl(name)));
    return keep(component);
}

QObject* Engine::load(const QString& file)
{
    // A relative file name resolves against the QML root, so 'main.qml' works for both the
    // resource and the source-tree layout.
    QQmlComponent component(m_engine.get(), QmlRoot().resolved(QUrl(file)));
    return keep(component);
}

QObject* Engine::keep(QQmlComponent& component)
{
    // create() gives null on any compile or creation error; the error text becomes a non-fatal
    // failure and the caller gets null.
    QObject* object = component.create();
    if (!object) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    // The shared_ptr deletes the object when m_objects is cleared in the destructor, so callers
    // must not delete what they get back.
    m_objects.append(std::shared_ptr<QObject>(object));
    return object;
}

QString Engine::warningText() const
{
    // One line per warning, joined by newlines; empty when no warning arrived, which suits a
    // streamed assertion message.
    QStringList lines;
    for (const QQmlError& warning : m_warnings)
        lines << warning.toString();
    return lines.join(QLatin1Char('\n'));
}

QObject* DlgQueue(QQmlEngine& engine)
{
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.12\nimport \"Dialogs\"\nQtObject { property var queue: DlgQueue }\n",
                      QmlRoot().resolved(QUrl(QStringLiteral("QueueProbe.qml"))));
    // The probe is deleted on return, but the DlgQueue value it exposed is the engine's singleton,
    // so the returned pointer outlives the probe.
    std::unique_ptr<QObject> probe(component.create());
    if (!probe) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    return probe->property("queue").value<QObject*>();
}

QVariant Call(QObject* object, const char* function, const QVariant& argument)
{
    QVariant result;
    // An invalid argument selects the no-parameter call, so an invalid QVariant can never be
    // passed to a one-parameter function. Both forms pass and return QVariant, which is what QML
    // function signatures use.
    const bool called = argument.isValid()
                            ? QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result),
                                                        Q_ARG(QVariant, argument))
                            : QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result));
    // A missing function or wrong arity fails the test without stopping it; the returned QVariant
    // then stays invalid.
    EXPECT_TRUE(called) << function;
    return result;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

bool WaitWithoutTimers(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before any processing, so one already true returns at once. Deferred
    // deletes are sent by hand because processEvents does not deliver them outside a nested event
    // loop.
    while (!condition()) {
        if (elapsed.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Yielding gives other threads a turn between passes of this busy loop.
        QThread::yieldCurrentThread();
    }
    return true;
}

bool WaitShownAndActive(QWindow* window)
{
    // A null window fails at once; exposure and activation each have their own 20-second bound, so
    // the whole wait can last up to 40 seconds.
    if (!window || !QTest::qWaitForWindowExposed(window, 20000))
        return false;
    if (!window->isActive())
        window->requestActivate();
    return QTest::qWaitForWindowActive(window, 20000);
}

bool WaitFrame(QQuickWindow* window)
{
    return Testing::WaitForSwappedFrames({window}, 20000);
}

namespace {

bool picturesLoading(QQuickItem* item)
{
    // A hidden item cuts off its whole subtree, so a picture under an invisible parent never holds
    // up the wait.
    if (!item->isVisible())
        return false;
    // Image-like items are recognised by class inheritance and count as loading while their status
    // property is 2; the search stops at the first one found.
    if (item->inherits("QQuickImageBase") && item->property("status").toInt() == 2)
        return true;
    for (QQuickItem* child : item->childItems()) {
        if (picturesLoading(child))
            return true;
    }
    return false;
}

} // namespace

bool WaitPictures(QQuickWindow* window)
{
    // Loading is checked first and a fresh frame is awaited only afterwards, so the frame shows
    // the loaded pictures; && stops at the first timeout.
    return WaitFor([window] { return !picturesLoading(window->contentItem()); }) && WaitFrame(window);
}

// Depth-first over visual children, with the first match in visual order winning; then a
// QObject-children search also finds items that are not in the visual tree. A window is searched
// from its content item.
QQuickItem* FindItem(QObject* root, const QString& objectName)
{
    if (auto* window = qobject_cast<QQuickWindow*>(root))
        root = window->contentItem();
    if (!root)
        return nullptr;
    // A match that is not a QQuickItem yields null here instead of the search going on.
    if (root->objectName() == objectName)
        return qobject_cast<QQuickItem*>(root);
    auto* item = qobject_cast<QQuickItem*>(root);
    if (item) {
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = FindItem(child, objectName))
                return found;
        }
    }
    return root->findChild<QQuickItem*>(objectName);
}

QList<QQuickItem*> FindItemsOfType(QQuickItem* root, const char* typeName)
{
    QList<QQuickItem*> found;
    if (!root || !root->isVisible())
        return found;
    const QByteArray className = root->metaObject()->className();
    // An instance of a QML document type has a generated class name, e.g. 'Button_QMLTYPE_12' for
    // Button.qml, so both the bare name and that prefix match.
    if (className == typeName || className.startsWith(QByteArray(typeName) + "_QMLTYPE_"))
        found.append(root);
    for (QQuickItem* child : root->childItems())
        found += FindItemsOfType(child, typeName);
    return found;
}

QPoint CenterInWindow(const QQuickItem* item)
{
    // The half-size point in item coordinates is mapped to the scene and rounded. For example, a
    // 100x40 item at scene (10, 20) gives (60, 40).
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

bool ClickItem(const QQuickItem* item)
{
    // Returns false without clicking for a null item or one not yet in a window.
    return item && item->window() && Testing::ClickAt(*item->window(), CenterInWindow(item));
}

} // namespace QmlTesting
