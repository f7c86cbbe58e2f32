#include "Launcher.h"

#include "PlatformFactories.h"

#include <QSharedMemory>

namespace Platform {

const char* const Launcher::kLaunchKey = "QUARNEL_LAUNCH_MEM_8100bc42-a4ab-4d2c-b373-725b56e5adb3";

Launcher::Launcher() : Launcher(QString::fromLatin1(kLaunchKey)) {}

Launcher::Launcher(const QString& key) : m_memory(std::make_unique<QSharedMemory>(key))
{
    // A segment outlives an instance that crashed. Detaching removes a segment
    // that nobody else holds, so attaching once and detaching again clears a
    // stale one; a segment that is still there afterwards belongs to a
    // running instance.
    if (m_memory->attach(QSharedMemory::ReadWrite)) {
        m_memory->detach();
        m_otherRunning = m_memory->attach(QSharedMemory::ReadWrite);
    }
    // Should neither work, this instance simply runs as the first one.
    if (!m_otherRunning)
        m_memory->create(1, QSharedMemory::ReadWrite);
}

Launcher::~Launcher() = default;

bool Launcher::isOtherInstanceRunning() const
{
    return m_otherRunning;
}

std::unique_ptr<Launcher> CreatePlatformLauncher()
{
    return std::make_unique<Launcher>();
}

} // namespace Platform
