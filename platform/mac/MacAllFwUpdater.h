#pragma once

#include "FirmwareUpdater.h"

namespace Platform {

// The Orvix firmware cannot be updated here: every install or recovery fails
// at its first status query.
class MacAllFwUpdater : public FirmwareUpdater
{
    Q_OBJECT

public:
    using FirmwareUpdater::FirmwareUpdater;

    Status getStatus(StatusParams* params) override;
    bool start(const Devices::SharedDeviceImpl& device) override;
    bool recover() override;
    bool prepare(unsigned alc4042Version, unsigned gd32Version, unsigned wnx7000Version) override;
    std::vector<PartInfo> getPartsInfo() override;
};

} // namespace Platform
