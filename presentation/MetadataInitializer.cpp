#include "MetadataInitializer.h"

#include "IDeviceImpl.h"

#include <QMetaType>

void MetadataInitializer()
{
    // Device handles travel from the hardware bus's thread in queued signals.
    qRegisterMetaType<Devices::SharedDeviceImpl>("Devices::SharedDeviceImpl");
}
