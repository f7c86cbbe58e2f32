// The libusb-1.0 calls of the codec library, answered by the simulated bus.
#include "UsbSim.h"

#include <libusb.h>

#include <cstdlib>
#include <cstring>

using UsbSim::Bus;

// Callers see only the pointer; every libusb_init hands out the same static instance.
struct libusb_context
{
    int unused = 0;
};

struct libusb_device
{
    std::shared_ptr<UsbSim::Device> device;
    // Starts at 1 for the reference held by the device list; the object is deleted when the count
    // reaches zero.
    std::atomic<int> references{1};
};

struct libusb_device_handle
{
    // Holds a reference taken in libusb_open and dropped in libusb_close.
    libusb_device* device = nullptr;
};

namespace {

libusb_context g_defaultContext;

} // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx)
{
    if (ctx)
        *ctx = &g_defaultContext;
    return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context*) {}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list)
{
    if (!list)
        return LIBUSB_ERROR_INVALID_PARAM;
    // The enumeration is recorded on the bus before the device snapshot is taken.
    Bus::instance().noteDeviceList();
    const auto devices = Bus::instance().devices();
    // The extra zeroed slot ends the array with null, which libusb_free_device_list walks to find
    // the end.
    auto** out = static_cast<libusb_device**>(std::calloc(devices.size() + 1, sizeof(libusb_device*)));
    if (!out)
        return LIBUSB_ERROR_NO_MEM;
    // Each call wraps the devices in new libusb_device objects, so two lists give different
    // pointers for the same simulated device.
    for (size_t i = 0; i < devices.size(); ++i)
        out[i] = new libusb_device{devices[i]};
    *list = out;
    // The count leaves out the null terminator.
    return static_cast<ssize_t>(devices.size());
}

libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev)
{
    if (dev)
        ++dev->references;
    return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device* dev)
{
    if (dev && --dev->references == 0)
        delete dev;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unref_devices)
{
    if (!list)
        return;
    // Without unref_devices only the array is freed, and every entry keeps its reference.
    for (libusb_device** it = list; *it; ++it)
        if (unref_devices)
            libusb_unref_device(*it);
    std::free(list);
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc)
{
    if (!dev || !desc)
        return LIBUSB_ERROR_INVALID_PARAM;
    // Fields not set here read zero; only the vendor and product ids come from the simulated
    // device.
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = 0x0200;
    desc->bMaxPacketSize0 = 64;
    desc->idVendor = dev->device->vendorId();
    desc->idProduct = dev->device->productId();
    desc->bNumConfigurations = 1;
    return 0;
}

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** dev_handle)
{
    if (!dev || !dev_handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    // A nonzero result from the device is returned as is, and no handle is created.
    const int result = dev->device->open();
    if (result != 0)
        return result;
    *dev_handle = new libusb_device_handle{libusb_ref_device(dev)};
    Bus::instance().noteOpened();
    return 0;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* dev_handle)
{
    if (!dev_handle)
        return;
    libusb_unref_device(dev_handle->device);
    delete dev_handle;
    Bus::instance().noteClosed();
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* dev_handle)
{
    return dev_handle ? dev_handle->device : nullptr;
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type, uint8_t bRequest,
                                        uint16_t wValue, uint16_t wIndex, unsigned char* data, uint16_t wLength,
                                        unsigned int timeout)
{
    // A zero-length transfer may pass null data.
    if (!dev_handle || (wLength > 0 && !data))
        return LIBUSB_ERROR_INVALID_PARAM;
    UsbSim::Setup setup;
    setup.requestType = request_type;
    setup.request = bRequest;
    setup.value = wValue;
    setup.index = wIndex;
    setup.length = wLength;
    // The device's return value is passed through: a byte count or a libusb error code.
    return dev_handle->device->device->control(setup, data, timeout);
}

} // extern "C"
