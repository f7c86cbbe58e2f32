#include "zephyra/ZephyraHidApiClient.h"

#include "GlobalLogger.h"
#include "zephyra/HidApiInitializer.h"

#include <hidapi/hidapi.h>

#include <iterator>
#include <thread>

namespace Platform {

namespace {

// Probe order: wired headsets first, then dongles.
constexpr unsigned short kProductIds[] = {0x4B1E, 0x4B1A, 0x4B18, 0x4B19};
constexpr unsigned short kWiredProductIds[] = {0x4B1E, 0x4B1A};

constexpr std::chrono::milliseconds kDongleReadDelay{50};
constexpr std::chrono::milliseconds kHeadsetReadDelay{10};

bool isDongleProduct(unsigned short productId)
{
    return (productId | 1) == 0x4B19;
}

// The first of the product ids, in their order, that the enumeration holds;
// 0 when it holds none of them.
unsigned short firstEnumerated(const hid_device_info* list, const unsigned short* first, const unsigned short* last)
{
    for (; first != last; ++first) {
        for (const hid_device_info* it = list; it; it = it->next) {
            if (it->product_id == *first)
                return *first;
        }
    }
    return 0;
}

} // namespace

ZephyraHidApiClient* ZephyraHidApiClient::GetZephyraHidApiClient()
{
    static ZephyraHidApiClient client;
    return &client;
}

ZephyraHidApiClient::ZephyraHidApiClient()
    : m_initializer(HidApiInitializer::Instance()),
      m_sleep([](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); })
{
}

ZephyraHidApiClient::~ZephyraHidApiClient()
{
    closeDevice();
}

void* ZephyraHidApiClient::openDevice()
{
    hid_device* opened = nullptr;
    unsigned short vendorId = 0;
    unsigned short productId = 0;
    bool dongle = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_device)
            return nullptr;

        // Only the first product that enumerates at all is considered. One
        // enumeration of the vendor answers for every product: the bus asks
        // every second, and each enumeration walks all HID devices.
        hid_device_info* list = hid_enumerate(kVendorId, 0);
        const unsigned short product = firstEnumerated(list, std::begin(kProductIds), std::end(kProductIds));
        for (const hid_device_info* it = product ? list : nullptr; it; it = it->next) {
            if (it->product_id != product)
                continue;
            if (it->usage_page != kUsagePage || it->usage != kUsage)
                continue;
            if (it->path)
                opened = hid_open_path(it->path);
            if (opened) {
                m_device = opened;
                m_vendorId = vendorId = it->vendor_id;
                m_productId = productId = it->product_id;
                m_dongle = dongle = isDongleProduct(it->product_id);
            }
            break;
        }
        hid_free_enumeration(list);
    }
    if (opened) {
        GlobalLogger::Instance().message(QtDebugMsg, "Zephyra %s VID 0x%04X, PID 0x%04X opened",
                                         dongle ? "dongle" : "headset", vendorId, productId);
    }
    return opened;
}

bool ZephyraHidApiClient::closeDevice()
{
    return closeHandle(nullptr);
}

bool ZephyraHidApiClient::closeHandle(hid_device_* failed)
{
    hid_device* closed = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A failure on a handle that was meanwhile closed (and maybe replaced
        // by a newly opened device) must not close the new one.
        if (!m_device || (failed && m_device != failed))
            return false;
        closed = m_device;
        hid_close(m_device);
        m_device = nullptr;
    }
    GlobalLogger::Instance().message(QtDebugMsg, "Zephyra device closed.");
    emit deviceGone(closed);
    return true;
}

void ZephyraHidApiClient::reportFailure(hid_device_* failed, bool isWrite)
{
    GlobalLogger::Instance().message(QtDebugMsg, "%s command failed, closing...", isWrite ? "write" : "read");
    closeHandle(failed);
}

bool ZephyraHidApiClient::hasDevice()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device != nullptr;
}

bool ZephyraHidApiClient::hasDeviceUnsafe() const
{
    return m_device != nullptr;
}

bool ZephyraHidApiClient::isOpenedDongle()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dongle;
}

bool ZephyraHidApiClient::getOpenedVidPid(unsigned short& vid, unsigned short& pid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_device)
        return false;
    vid = m_vendorId;
    pid = m_productId;
    return true;
}

ZephyraHwType ZephyraHidApiClient::getOpenedType()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_device) {
        switch (m_productId) {
        case 0x4B1A: return ZephyraHwType::PsHeadset;
        case 0x4B19: return ZephyraHwType::PsDongle;
        case 0x4B1E: return ZephyraHwType::XboxHeadset;
        case 0x4B18: return ZephyraHwType::XboxDongle;
        default: break;
        }
    }
    return Enumer<ZephyraHwType>::Invalid();
}

bool ZephyraHidApiClient::isWiredDeviceConnected()
{
    hid_device_info* list = hid_enumerate(kVendorId, 0);
    const bool found = firstEnumerated(list, std::begin(kWiredProductIds), std::end(kWiredProductIds)) != 0;
    hid_free_enumeration(list);
    return found;
}

bool ZephyraHidApiClient::transfer(bool isWrite, size_t length, const std::function<int(hid_device_*)>& call)
{
    hid_device_* device = nullptr;
    int result = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_device)
            return false;
        device = m_device;
        result = call(device);
    }
    if (result < 0 || static_cast<size_t>(result) < length) {
        reportFailure(device, isWrite);
        return false;
    }
    return true;
}

bool ZephyraHidApiClient::write(const unsigned char* data, size_t length)
{
    return transfer(true, length, [&](hid_device_* device) { return hid_write(device, data, length); });
}

bool ZephyraHidApiClient::read(unsigned char* buffer, size_t length)
{
    return transfer(false, length, [&](hid_device_* device) {
        // The delay is spent under the mutex on purpose: it paces every
        // transfer on the handle, writes included.
        m_sleep(m_dongle ? kDongleReadDelay : kHeadsetReadDelay);
        return hid_get_input_report(device, buffer, length);
    });
}

bool ZephyraHidApiClient::failFilter(bool ok, bool isWrite)
{
    if (!ok)
        reportFailure(nullptr, isWrite);
    return ok;
}

void ZephyraHidApiClient::setSleepFunction(SleepFunction sleep)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleep = std::move(sleep);
}

} // namespace Platform

// Compiled here rather than in the library's shared moc unit, so that linking
// the devices library pulls in hidapi only where the client is used.
#include "moc_ZephyraHidApiClient.cpp"
