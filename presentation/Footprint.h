#pragma once

#include <QObject>
#include <QTimer>

class QQmlEngine;

// What a Quarnel that stays open all day keeps in memory.
namespace Footprint {

// Sizes the main window's texture atlas for the small pictures it holds.
// Qt makes it as large as the window rounded up to powers of two (2048 x 1024,
// 8 MB, for the 1280 x 720 window), while the icons and thumbnails fill a
// fraction of 512 x 512; larger pictures get textures of their own either
// way. A value set in the environment is left alone. Before the first
// window is shown.
void TuneSceneGraph();

// Hands back to the system what the QML engine and the allocator still keep
// of pages that are gone: component data nothing uses, unreachable script
// objects, and freed memory (the render thread's in particular, after the
// 3-D head).
void ReleaseUnused(QQmlEngine& engine);

// Runs ReleaseUnused once the window has settled on a new page: pages and
// their 3-D scene are torn down over the next frames and worker passes, so
// it waits `delayMs` after the last change. No timer runs in between.
class PageReleaser : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDelayMs = 3000;

    PageReleaser(QQmlEngine& engine, int delayMs = kDelayMs);

    // The page changed (or is about to).
    void pageChanged();

private:
    QQmlEngine& m_engine;
    QTimer m_timer;
};

} // namespace Footprint
