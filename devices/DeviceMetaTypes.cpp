#include "DeviceMetaTypes.h"

#include "IDeviceImpl.h"

#include <QMetaType>

#include <cstdint>

namespace Devices {

void RegisterMetaTypes()
{
    // Device handles travel from the hardware bus's thread in queued signals.
    qRegisterMetaType<SharedDeviceImpl>("Devices::SharedDeviceImpl");
    // The Lumora model's band signal carries uint32_t; named so it can be queued.
    qRegisterMetaType<uint32_t>("uint32_t");
}

} // namespace Devices
