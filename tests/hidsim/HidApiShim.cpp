// The hidapi C functions, answered by the simulated bus.
#include "HidSim.h"

#include <hidapi/hidapi.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

using HidSim::Bus;
using HidSim::Op;

// Handle behind each hid_device pointer. It holds shared ownership of the simulated device, the
// interface index inside it, the flag hid_read turns into a timeout, and an info record that is
// built lazily and freed by hid_close.
struct hid_device_
{
    std::shared_ptr<HidSim::Device> device;
    int index = 0;
    bool nonblocking = false;
    hid_device_info* info = nullptr;
};

namespace {

const wchar_t* const kUnplugged = L"device unplugged";
const wchar_t* const kNoDevice = L"no such device";

// Returns a heap copy with a terminating zero, since calloc zeroes the extra slot. Callers release
// it with free, as hid_free_enumeration does. Returns null if allocation fails.
wchar_t* copyWide(const std::wstring& text)
{
    auto* out = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
    if (out)
        std::wmemcpy(out, text.c_str(), text.size());
    return out;
}

// Builds one list node from an interface record. Every string is heap-allocated so the node can be
// released with hid_free_enumeration. The bus type is fixed to USB.
hid_device_info* makeInfo(const HidSim::Interface& record)
{
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    if (!info)
        return nullptr;
    info->path = strdup(record.path.c_str());
    info->vendor_id = record.vendorId;
    info->product_id = record.productId;
    info->serial_number = copyWide(record.serial);
    info->release_number = record.releaseNumber;
    info->manufacturer_string = copyWide(record.manufacturer);
    info->product_string = copyWide(record.product);
    info->usage_page = record.usagePage;
    info->usage = record.usage;
    info->interface_number = record.interfaceNumber;
    info->next = nullptr;
    info->bus_type = HID_API_BUS_USB;
    return info;
}

// Copies at most maxlen-1 characters and always terminates the result, so a longer text is
// silently cut. For example, 10 characters into maxlen 4 gives 3 characters plus the terminator.
// Returns -1 for a null buffer or zero size.
int copyString(const std::wstring& text, wchar_t* out, size_t maxlen)
{
    if (!out || maxlen == 0)
        return -1;
    size_t n = std::min(text.size(), maxlen - 1);
    std::wmemcpy(out, text.c_str(), n);
    out[n] = L'\0';
    return 0;
}

// A handle counts as usable only while its device stays plugged. Calls on an unplugged device
// return -1 instead of reaching the device.
bool live(hid_device* dev)
{
    return dev && dev->device && dev->device->plugged();
}

} // namespace

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void)
{
    Bus::instance().noteInit();
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void)
{
    Bus::instance().noteExit();
    return 0;
}

// A zero vendor or product id matches any value. The tail pointer appends each node, so the list
// keeps the bus's device order and each device's interface order. A failed allocation skips that
// record instead of ending the list.
struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    for (const auto& device : Bus::instance().devices()) {
        for (const auto& record : device->interfaces()) {
            if (vendor_id != 0 && record.vendorId != vendor_id)
                continue;
            if (product_id != 0 && record.productId != product_id)
                continue;
            if (hid_device_info* info = makeInfo(record)) {
                *tail = info;
                tail = &info->next;
            }
        }
    }
    return head;
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs)
{
    while (devs) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

// Bus::find resolves the path to a device and fills in index. A handle is created only if the
// device accepts open for that index, and each success is counted on the bus.
HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path)
{
    if (!path)
        return nullptr;
    int index = 0;
    auto device = Bus::instance().find(path, index);
    if (!device || !device->open(index))
        return nullptr;
    auto* dev = new hid_device_;
    dev->device = std::move(device);
    dev->index = index;
    Bus::instance().noteOpened();
    return dev;
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id, unsigned short product_id,
                                                 const wchar_t* serial_number)
{
    hid_device_info* list = hid_enumerate(vendor_id, product_id);
    hid_device* dev = nullptr;
    // Stops at the first interface that opens. When a serial is given, records without a serial
    // never match. The enumeration is freed in every case.
    for (hid_device_info* it = list; it && !dev; it = it->next) {
        if (serial_number && (!it->serial_number || std::wcscmp(serial_number, it->serial_number) != 0))
            continue;
        dev = hid_open_path(it->path);
    }
    hid_free_enumeration(list);
    return dev;
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev)
{
    if (!dev)
        return;
    // Closes the interface on the device even if it is unplugged, then frees the info record built
    // by hid_get_device_info, if any.
    dev->device->close(dev->index);
    hid_free_enumeration(dev->info);
    delete dev;
    Bus::instance().noteClosed();
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length)
{
    if (!live(dev) || !data)
        return -1;
    return dev->device->transferOut(Op::Write, dev->index, data, length);
}

int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length)
{
    if (!live(dev) || !data)
        return -1;
    return dev->device->transferOut(Op::SendFeatureReport, dev->index, data, length);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds)
{
    if (!live(dev) || !data)
        return -1;
    return dev->device->transferIn(Op::Read, dev->index, data, length, milliseconds);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length)
{
    if (!dev)
        return -1;
    // Blocking mode passes -1 and nonblocking mode passes 0 as the timeout to hid_read_timeout.
    return hid_read_timeout(dev, data, length, dev->nonblocking ? 0 : -1);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock)
{
    if (!dev)
        return -1;
    dev->nonblocking = nonblock != 0;
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length)
{
    if (!live(dev) || !data)
        return -1;
    // Feature and input report requests always pass a zero timeout.
    return dev->device->transferIn(Op::GetFeatureReport, dev->index, data, length, 0);
}

int HID_API_EXPORT HID_API_CALL hid_get_input_report(hid_device* dev, unsigned char* data, size_t length)
{
    if (!live(dev) || !data)
        return -1;
    return dev->device->transferIn(Op::GetInputReport, dev->index, data, length, 0);
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen)
{
    if (!live(dev))
        return -1;
    // dev->index picks the interface record that hid_open_path opened.
    return copyString(dev->device->interfaces()[dev->index].manufacturer, string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen)
{
    if (!live(dev))
        return -1;
    return copyString(dev->device->interfaces()[dev->index].product, string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen)
{
    if (!live(dev))
        return -1;
    return copyString(dev->device->interfaces()[dev->index].serial, string, maxlen);
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_get_device_info(hid_device* dev)
{
    if (!dev)
        return nullptr;
    // Built on the first call and cached, so repeated calls return the same pointer, owned by the
    // handle until hid_close.
    if (!dev->info)
        dev->info = makeInfo(dev->device->interfaces()[dev->index]);
    return dev->info;
}

int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device*, int, wchar_t*, size_t)
{
    return -1;
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev)
{
    if (!dev)
        return kNoDevice;
    // An unplugged device gives a fixed message and a plugged one gives an empty string, with no
    // record of earlier failures.
    return dev->device->plugged() ? L"" : kUnplugged;
}

HID_API_EXPORT const struct hid_api_version* HID_API_CALL hid_version(void)
{
    static const hid_api_version version{HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
    return &version;
}

HID_API_EXPORT const char* HID_API_CALL hid_version_str(void)
{
    return HID_API_VERSION_STR;
}

} // extern "C"
