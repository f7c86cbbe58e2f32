#include "MetadataInitializer.h"

#include "DeviceMetaTypes.h"

void MetadataInitializer()
{
    Devices::RegisterMetaTypes();
}
