/*
 * Implements the combined firmware updater as one that cannot update: every status is Failed,
 * every action returns false and the part list is empty. The factory ignores its file, app and
 * proxy and always builds this updater.
 */
#include "MacAllFwUpdater.h"

#include "PlatformFactories.h"

namespace Platform {

FirmwareUpdater::Status MacAllFwUpdater::getStatus(StatusParams* /*params*/)
{
    return Status::Failed;
}

bool MacAllFwUpdater::start(const Devices::SharedDeviceImpl& /*device*/)
{
    return false;
}

bool MacAllFwUpdater::recover()
{
    return false;
}

bool MacAllFwUpdater::prepare(unsigned /*alc4042Version*/, unsigned /*gd32Version*/, unsigned /*wnx7000Version*/)
{
    return false;
}

std::vector<FirmwareUpdater::PartInfo> MacAllFwUpdater::getPartsInfo()
{
    return {};
}

std::unique_ptr<FirmwareUpdater> CreateAllFwUpdater(const QString& /*file*/, App* /*app*/,
                                                    Devices::DeviceProxy* /*proxy*/)
{
    return std::make_unique<MacAllFwUpdater>();
}

} // namespace Platform
