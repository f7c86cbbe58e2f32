/*
 * Implements the null device: one shared instance, created thread-safely on the first call, that
 * reports category and type None.
 */
#include "NullDeviceImpl.h"

namespace Devices {

SharedDeviceImpl NullDeviceImpl::GetSharedInstance()
{
    static const SharedDeviceImpl instance = std::make_shared<NullDeviceImpl>();
    return instance;
}

DeviceCategory NullDeviceImpl::getCategory() const
{
    return DeviceCategory::None;
}

DeviceType NullDeviceImpl::getDeviceType() const
{
    return DeviceType::None;
}

} // namespace Devices
