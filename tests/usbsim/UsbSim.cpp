/*
 * Simulates a USB bus. Bus is a process-wide list of plugged devices, and each Device answers
 * control transfers through its subclass's onControl. A control call first takes at most one
 * injected fault that matches the setup. The fault either fails the call with a libusb error,
 * unplugs the device, or lets onControl run and then shortens the read. While the bus is
 * recording, each transfer is kept with its data and result. Factories registered by kind build
 * devices from a device-list string.
 */
#include "UsbSim.h"

#include "DeviceListEntries.h"

#include <libusb.h>

#include <algorithm>

namespace UsbSim {

bool Setup::operator==(const Setup& o) const
{
    return requestType == o.requestType && request == o.request && value == o.value && index == o.index
           && length == o.length;
}

bool isRead(const Setup& setup)
{
    return setup.isIn();
}

bool isWrite(const Setup& setup)
{
    return !setup.isIn();
}

Device::Device(uint16_t vendorId, uint16_t productId) : vendorId_(vendorId), productId_(productId) {}

Device::~Device() = default;

void Device::injectFault(Fault fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.emplace_back(std::move(fault), 0);
}

void Device::clearFaults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

void Device::setOpenRefused(bool refused)
{
    std::lock_guard<std::mutex> lock(mutex_);
    openRefused_ = refused;
}

std::vector<Transfer> Device::transfers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return transfers_;
}

void Device::clearTransfers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    transfers_.clear();
}

int Device::open()
{
    if (!plugged())
        return LIBUSB_ERROR_NO_DEVICE;
    std::lock_guard<std::mutex> lock(mutex_);
    // A refused open is not counted in opens_.
    if (openRefused_)
        return LIBUSB_ERROR_ACCESS;
    ++opens_;
    return 0;
}

int Device::control(const Setup& setup, uint8_t* data, unsigned timeoutMs)
{
    const bool keep = Bus::instance().recording();
    Transfer record;
    record.setup = setup;
    record.timeoutMs = timeoutMs;
    bool fired = false;
    Fault fault;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Faults are tried in injection order, and only the first one that fires applies. Each
        // fault counts its matching transfers and fires once the count reaches skip, then is
        // removed. With skip 2, it fires on the third match.
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (it->first.match && !it->first.match(setup))
                continue;
            if (it->second++ < it->first.skip)
                continue;
            fault = it->first;
            faults_.erase(it);
            fired = true;
            break;
        }
    }
    // OUT data is copied before dispatch, so it is recorded even when a fault keeps onControl from
    // running.
    if (keep && !setup.isIn() && data)
        record.data.assign(data, data + setup.length);

    int result = 0;
    if (!plugged()) {
        result = LIBUSB_ERROR_NO_DEVICE;
    } else if (fired && fault.kind == Fault::Kind::Unplug) {
        // The device lock is already released here, and Bus::unplug takes only the bus lock.
        Bus::instance().unplug(shared_from_this());
        result = LIBUSB_ERROR_NO_DEVICE;
    } else if (fired && fault.kind != Fault::Kind::ShortRead) {
        result = fault.kind == Fault::Kind::Stall     ? LIBUSB_ERROR_PIPE
                 : fault.kind == Fault::Kind::Timeout ? LIBUSB_ERROR_TIMEOUT
                                                      : LIBUSB_ERROR_IO;
    } else {
        result = onControl(setup, data);
        // A short-read fault still runs the handler, then caps a larger result at the fault
        // length, with a negative length giving 0. A 64-byte reply under length 8 reports 8, and
        // error results pass through unchanged.
        if (fired && result > fault.length)
            result = std::max(0, fault.length);
    }
    if (!keep)
        return result;
    // IN data is recorded only for positive results, and only as many bytes as were returned.
    if (setup.isIn() && data && result > 0)
        record.data.assign(data, data + result);
    record.result = result;
    std::lock_guard<std::mutex> lock(mutex_);
    transfers_.push_back(std::move(record));
    return result;
}

Bus& Bus::instance()
{
    // Never destroyed: a preloaded program may call in during its own exit.
    static Bus* bus = new Bus;
    return *bus;
}

void Bus::plug(const std::shared_ptr<Device>& device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    device->plugged_ = true;
    devices_.push_back(device);
}

void Bus::unplug(const std::shared_ptr<Device>& device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    device->plugged_ = false;
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

void Bus::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& device : devices_)
        device->plugged_ = false;
    devices_.clear();
    // Recording is switched back on even if it had been turned off.
    recording_ = true;
}

std::vector<std::shared_ptr<Device>> Bus::devices() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_;
}

void Bus::registerFactory(const std::string& kind, Factory factory)
{
    kinds_.add(kind, std::move(factory));
}

bool Bus::plugFromList(const std::string& deviceList)
{
    return kinds_.plugFromList(deviceList, [this](const std::shared_ptr<Device>& device) { plug(device); });
}

} // namespace UsbSim
