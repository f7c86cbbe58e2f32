#include "MetadataInitializer.h"

#include "DeviceMetaTypes.h"
#include "Theme.h"

void MetadataInitializer()
{
    Devices::RegisterMetaTypes();
    Theme::RegisterType();
}
