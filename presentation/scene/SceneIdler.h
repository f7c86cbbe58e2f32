#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

class QQuickWindow;

// Lets a Scene3D item rest while nothing in its 3-D scene changes. Qt 5.15's
// Scene3D asks its window for another frame at the start of every frame, to
// look for changes in the scene, so a window showing one draws as fast as it
// can for as long as the item is shown, even with on-demand rendering. While
// resting the item is hidden and its requests come to nothing; the page
// shows a copy of its last picture instead (`drawing` false). wake() lets it
// draw again until a few frames after the last change have been shown.
// QML: SceneIdler of "Tessaly.Scene" 1.0.
class SceneIdler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    // While true the item does not rest (its scene is still loading).
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    // False while the item rests: a copy of its last picture then stands in
    // for it.
    Q_PROPERTY(bool drawing READ drawing NOTIFY drawingChanged)

public:
    // Frames shown after a change before the item rests: a change made
    // while it rests is taken into the scene in the second frame and drawn
    // in the third; one more for a frame already under way at the change.
    static constexpr int kSettleFrames = 4;

    explicit SceneIdler(QObject* parent = nullptr);
    ~SceneIdler() override;

    QQuickItem* item() const { return m_item; }
    void setItem(QQuickItem* item);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    bool drawing() const { return m_drawing; }

    // Something in the scene changed: draw until it is on screen.
    Q_INVOKABLE void wake();

    // Also tells Scene3D to leave a hidden item's scene alone, which resting
    // needs; before any QML loads.
    static void RegisterType();

signals:
    void itemChanged();
    void busyChanged();
    void drawingChanged();

private:
    void watchWindow(QQuickWindow* window);
    void frameShown();
    void setResting(bool resting);

    QPointer<QQuickItem> m_item;
    QMetaObject::Connection m_frames;
    bool m_busy = false;
    bool m_drawing = true;
    int m_framesLeft = kSettleFrames;
};
