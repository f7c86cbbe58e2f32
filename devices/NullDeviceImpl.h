#pragma once

#include "IDeviceImpl.h"

namespace Devices {

// The device the proxy holds when none is current: invalid, category none,
// type none, no model interface.
class NullDeviceImpl : public IDeviceImpl
{
public:
    // One null device per process, created on first use from any thread.
    static SharedDeviceImpl GetSharedInstance();

    DeviceCategory getCategory() const override;
    DeviceType getDeviceType() const override;
};

} // namespace Devices
