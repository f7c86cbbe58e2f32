#include "MetadataInitializer.h"

#include "IDeviceImpl.h"

#include <QMetaType>

void MetadataInitializer()
{
    // Device handles travel from the hardware bus's thread in queued signals.
    qRegisterMetaType<Devices::SharedDeviceImpl>("Devices::SharedDeviceImpl");
    // The Lumora model's band signal carries uint32_t; named so it can be queued.
    qRegisterMetaType<uint32_t>("uint32_t");
}
