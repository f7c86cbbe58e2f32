/*
 * Cuts memory use. Scene-graph atlases default to 512 pixels each way unless the environment sets
 * them. A page change arms a single-shot timer that trims the QML engine's caches and heap.
 */
#include "Footprint.h"

#include <QQmlEngine>
#include <QtGlobal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Footprint {

void TuneSceneGraph()
{
    for (const char* name : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, "512");
    }
}

void ReleaseUnused(QQmlEngine& engine)
{
    engine.trimComponentCache();
    engine.collectGarbage();
#if defined(__GLIBC__)
    // Freed memory stays with the allocator's per-thread arenas otherwise.
    malloc_trim(0);
#endif
}

PageReleaser::PageReleaser(QQmlEngine& engine, int delayMs)
    : QObject(&engine), m_engine(engine)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { ReleaseUnused(m_engine); });
}

void PageReleaser::pageChanged()
{
    // Restarting the timer delays the release, so a burst of page changes releases memory once.
    m_timer.start();
}

} // namespace Footprint
