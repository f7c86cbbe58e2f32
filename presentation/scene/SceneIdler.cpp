#include "SceneIdler.h"

#include <QQmlEngine>
#include <QQuickWindow>

// How the item rests, on what Qt 5.15 does:
// - Each frame Scene3D first calls its item's update(), which does nothing
//   for an item without ItemHasContents, so no further frame is asked for.
// - Scene3D then takes the scene's changes into a 3-D frame that must be
//   drawn in the same window frame, which happens only while the item's
//   content is updated in that frame; a resting item's content is not. With
//   QT3D_SCENE3D_STOP_RENDER_HIDDEN set, Scene3D takes no changes while its
//   item is hidden, so the item is hidden and stripped of ItemHasContents
//   together, between frames, and given both back together.
// - The scene graph keeps a node for an item without ItemHasContents only
//   while nothing marks the item's size or content dirty; a size change
//   therefore wakes the item before the next frame looks at it.

SceneIdler::SceneIdler(QObject* parent)
    : QObject(parent)
{
}

SceneIdler::~SceneIdler()
{
    if (m_item && !m_drawing) {
        m_item->setFlag(QQuickItem::ItemHasContents, true);
        m_item->setVisible(true);
    }
}

void SceneIdler::setItem(QQuickItem* item)
{
    if (item == m_item)
        return;
    if (m_item) {
        disconnect(m_item, nullptr, this, nullptr);
        setResting(false);
    }
    disconnect(m_frames);
    m_item = item;
    if (m_item) {
        connect(m_item, &QQuickItem::widthChanged, this, &SceneIdler::wake);
        connect(m_item, &QQuickItem::heightChanged, this, &SceneIdler::wake);
        connect(m_item, &QQuickItem::windowChanged, this, &SceneIdler::watchWindow);
        watchWindow(m_item->window());
    }
    emit itemChanged();
}

void SceneIdler::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
    wake();
}

void SceneIdler::wake()
{
    m_framesLeft = kSettleFrames;
    if (!m_item)
        return;
    setResting(false);
    m_item->update();
}

void SceneIdler::watchWindow(QQuickWindow* window)
{
    disconnect(m_frames);
    // Emitted on the render thread; counted here.
    if (window)
        m_frames = connect(window, &QQuickWindow::frameSwapped, this, &SceneIdler::frameShown, Qt::QueuedConnection);
    wake();
}

void SceneIdler::frameShown()
{
    if (m_item && m_drawing && !m_busy && --m_framesLeft <= 0)
        setResting(true);
}

void SceneIdler::setResting(bool resting)
{
    if (resting != m_drawing)
        return;
    if (m_item) {
        m_item->setFlag(QQuickItem::ItemHasContents, !resting);
        m_item->setVisible(!resting);
    }
    m_drawing = !resting;
    emit drawingChanged();
}

void SceneIdler::RegisterType()
{
    // Read once, by the first scene that draws.
    qputenv("QT3D_SCENE3D_STOP_RENDER_HIDDEN", "1");
    qmlRegisterType<SceneIdler>("Tessaly.Scene", 1, 0, "SceneIdler");
}
