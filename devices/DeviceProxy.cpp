/*
 * Keeps one shared device handle and swaps it in place of the old one. It signals deviceLost
 * before each swap and deviceReady after it, unless the new handle is the null device. resetImpl
 * installs the null device, so the getters can forward to m_device without a check.
 */
#include "DeviceProxy.h"

#include "NullDeviceImpl.h"

#include <utility>

namespace Devices {

// Calling resetImpl here means m_device is never null once construction ends, which the forwarding
// getters depend on.
DeviceProxy::DeviceProxy() : QObject(nullptr)
{
    resetImpl();
}

DeviceProxy::~DeviceProxy() = default;

void DeviceProxy::resetImpl()
{
    setDevice(NullDeviceImpl::GetSharedInstance());
}

bool DeviceProxy::setDevice(const SharedDeviceImpl& device)
{
    if (!device)
        return false;
    // Devices are compared by instance id, not by pointer, so a different handle to the same
    // instance changes nothing.
    if (m_device && m_device->getInstanceId() == device->getInstanceId())
        return true;

    emit deviceLost();

    // The previous device is released only after the new one is stored.
    SharedDeviceImpl previous = std::exchange(m_device, device);
    previous.reset();

    if (m_device->getInstanceId() != NullDeviceImpl::GetSharedInstance()->getInstanceId())
        emit deviceReady();
    return true;
}

SharedDeviceImpl DeviceProxy::getDevice() const
{
    return m_device;
}

uint64_t DeviceProxy::getInstanceId() const
{
    return m_device->getInstanceId();
}

DeviceType DeviceProxy::getDeviceType() const
{
    return m_device->getDeviceType();
}

DeviceCategory DeviceProxy::getCategory() const
{
    return m_device->getCategory();
}

} // namespace Devices
