#pragma once

#include <QList>
#include <QPoint>
#include <QQmlEngine>
#include <QQmlError>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QObject;
class QQmlComponent;
class QQuickItem;
class QQuickWindow;
class QWindow;

namespace QmlTesting {

// The folder the program's QML documents are read from: the compiled-in
// group when this binary carries it, else the source tree.
QUrl QmlRoot();

// An engine that sees the application object as "App" and keeps the QML
// warnings it printed.
class Engine
{
public:
    Engine();
    ~Engine();

    QQmlEngine& engine() { return *m_engine; }
    // Creates a document given as text, placed in the QML root so that its
    // relative imports resolve; null (and a test failure) when it fails.
    QObject* create(const QByteArray& qml, const QString& name = QStringLiteral("Scene.qml"));
    QObject* load(const QString& file);
    const QList<QQmlError>& warnings() const { return m_warnings; }
    QString warningText() const;

private:
    QObject* keep(QQmlComponent& component);

    std::unique_ptr<QQmlEngine> m_engine;
    QList<std::shared_ptr<QObject>> m_objects;
    QList<QQmlError> m_warnings;
};

// The DlgQueue singleton of that engine.
QObject* DlgQueue(QQmlEngine& engine);
QVariant Call(QObject* object, const char* function, const QVariant& argument = QVariant());

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000);
// Runs everything but timers until the condition holds: what happens in the
// network and in posted events, while nothing scheduled may run yet.
bool WaitWithoutTimers(const std::function<bool()>& condition, int timeoutMs = 20000);
// Shown, exposed, active and drawn at least once since the call.
bool WaitShownAndActive(QWindow* window);
bool WaitFrame(QQuickWindow* window);
// Every picture in the window has loaded (or failed) and a frame shows them.
bool WaitPictures(QQuickWindow* window);

QQuickItem* FindItem(QObject* root, const QString& objectName);
// Visible items of a QML type (by its document name), in tree order.
QList<QQuickItem*> FindItemsOfType(QQuickItem* root, const char* typeName);
// The centre of the item in its window's coordinates.
QPoint CenterInWindow(const QQuickItem* item);
bool ClickItem(const QQuickItem* item);

} // namespace QmlTesting
