#pragma once

#include "ZephyraDriversUninstaller.h"

namespace Platform {

// Nothing to uninstall here: the status is failed and never changes.
class MacZephyraDriversUninstaller : public IZephyraDriversUninstaller
{
    Q_OBJECT

public:
    DrStatus getStatus() const override;
    void start() override;
};

} // namespace Platform
