/*
 * Declares the desktop Zephyra updater, whose one override records the local image path.
 */
#pragma once

#include "ZephyraFwUpdater.h"

namespace Platform {

class MacZephyraFwUpdater : public ZephyraFwUpdater
{
    Q_OBJECT

public:
    MacZephyraFwUpdater(const QString& file, HardwareBus& bus);

    bool prepareLocalFile(const QString& file) override;
};

} // namespace Platform
