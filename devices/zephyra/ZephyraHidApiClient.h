#pragma once

#include "DeviceTypes.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>

struct hid_device_;

namespace Platform {

class HidApiInitializer;

// The process-wide owner of the USB HID connection to a Zephyra headset or
// dongle. A failed write or read closes the device and emits deviceGone.
class ZephyraHidApiClient : public QObject
{
    Q_OBJECT

public:
    using SleepFunction = std::function<void(std::chrono::milliseconds)>;

    static constexpr unsigned short kVendorId = 0x3329;
    static constexpr unsigned short kUsagePage = 0xFF13;
    static constexpr unsigned short kUsage = 1;

    static ZephyraHidApiClient* GetZephyraHidApiClient();

    // Public for tests; the program uses GetZephyraHidApiClient().
    ZephyraHidApiClient();
    ~ZephyraHidApiClient() override;

    // The hidapi handle of the opened device, null when none was opened.
    void* openDevice();
    bool closeDevice();
    bool hasDevice();
    bool hasDeviceUnsafe() const;
    bool isOpenedDongle();
    bool getOpenedVidPid(unsigned short& vid, unsigned short& pid);
    ZephyraHwType getOpenedType();
    bool isWiredDeviceConnected();

    bool write(const unsigned char* data, size_t length);
    // buffer[0] carries the input report id.
    bool read(unsigned char* buffer, size_t length);
    bool failFilter(bool ok, bool isWrite);

    // The pause before each input-report read; tests replace the real sleep.
    void setSleepFunction(SleepFunction sleep);

signals:
    void deviceGone(void* handle);

private:
    // Runs `call` on the open handle under the mutex; a result short of
    // `length` closes the device.
    bool transfer(bool isWrite, size_t length, const std::function<int(hid_device_*)>& call);
    bool closeHandle(hid_device_* failed);
    void reportFailure(hid_device_* failed, bool isWrite);

    HidApiInitializer& m_initializer;
    hid_device_* m_device = nullptr;
    unsigned short m_vendorId = 0;
    unsigned short m_productId = 0;
    bool m_dongle = false;
    SleepFunction m_sleep;
    mutable std::mutex m_mutex;
};

} // namespace Platform
