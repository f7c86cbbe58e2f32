/*
 * Desktop Zephyra updater: the given file is used where it lies, its path stored as UTF-8, so
 * preparing always succeeds; the factory makes one per call.
 */
#include "mac/MacZephyraFwUpdater.h"

#include "PlatformFactories.h"

namespace Platform {

MacZephyraFwUpdater::MacZephyraFwUpdater(const QString& file, HardwareBus& bus)
    : ZephyraFwUpdater(QString(file), bus)
{
}

bool MacZephyraFwUpdater::prepareLocalFile(const QString& file)
{
    m_localFilePath = file.toUtf8().toStdString();
    return true;
}

std::unique_ptr<IZephyraFwUpdater> CreateZephyraFwUpdater(const QString& file, HardwareBus& bus)
{
    return std::make_unique<MacZephyraFwUpdater>(file, bus);
}

} // namespace Platform
