#pragma once

#include "DeviceTypes.h"
#include "InstanceId.h"

#include <QMetaType>

#include <cstdint>
#include <memory>

namespace Devices {

class IDeviceMain;
class ILumoraDeviceMain;
class IZephyraDeviceMain;

// Same codes as the presentation layer's Stub, Software and Hardware.
enum class DeviceCategory : uint32_t
{
    None = 0,
    Simulated = 1,
    Hardware = 2,
};

// Primary base of every device class. A device class derives from this first
// and from its one model interface second, and returns that part from the
// matching getter.
class IDeviceImpl
{
public:
    IDeviceImpl() : m_instanceId(InstanceId::Create()) {}
    virtual ~IDeviceImpl() = default;

    IDeviceImpl(const IDeviceImpl&) = delete;
    IDeviceImpl& operator=(const IDeviceImpl&) = delete;

    // The device's identity; no class overrides it.
    virtual uint64_t getInstanceId() const { return m_instanceId; }

    virtual bool isValid() const { return false; }
    virtual DeviceCategory getCategory() const = 0;
    virtual DeviceType getDeviceType() const = 0;
    virtual IDeviceMain* getOrvixDevice() { return nullptr; }
    virtual ILumoraDeviceMain* getLumoraDevice() { return nullptr; }
    virtual IZephyraDeviceMain* getZephyraDevice() { return nullptr; }

private:
    const uint64_t m_instanceId;
};

// The only handle on a device; registered as the meta-type
// "Devices::SharedDeviceImpl" at start-up.
using SharedDeviceImpl = std::shared_ptr<IDeviceImpl>;

} // namespace Devices

Q_DECLARE_METATYPE(Devices::SharedDeviceImpl)
