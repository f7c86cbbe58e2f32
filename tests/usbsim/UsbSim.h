// Simulated USB bus: a stand-in for the libusb-1.0 calls the codec library
// makes (device list, descriptors, open and close, control transfers).
//
// Link `usbsim` instead of libusb and code under test runs unchanged against
// devices plugged into UsbSim::Bus. The shared library `usbsim_preload`
// carries the same bus for LD_PRELOAD into the program; QUARNEL_USBSIM then
// names the devices plugged at load time, e.g.
//   QUARNEL_USBSIM=orvix          (an Orvix codec, 0x0BDA:0x4B0E)
//   QUARNEL_USBSIM=orvix:4042     (the same under another product id)
//   QUARNEL_USBSIM=orvix:turning  (the head turning, a new pose every 33 ms)
// (comma-separated; Bus::registerFactory adds kinds).
//
// Test API in short:
//   auto codec = UsbSim::OrvixCodecSim::plug();      // visible to the scan
//   codec->injectFault({UsbSim::Fault::Kind::Stall, 4, UsbSim::isWrite});
//   codec->transfers();                              // control requests seen
//   UsbSim::Bus::instance().unplug(codec);           // open handles fail
//   UsbSim::Bus::instance().reset();                 // in SetUp/TearDown
//
// Writing a device: derive from Device and answer onControl (called from the
// thread making the transfer, with no bus lock held; a device guards its own
// state). Results follow libusb: bytes moved or a LIBUSB_ERROR code.
#pragma once

#include "DeviceListEntries.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace UsbSim {

struct Setup
{
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;

    bool isIn() const { return (requestType & 0x80) != 0; }
    bool operator==(const Setup& o) const;
};

// One control transfer as the device saw it.
struct Transfer
{
    Setup setup;
    std::vector<uint8_t> data; // sent (host to device) or answered (device to host)
    unsigned timeoutMs = 0;
    int result = 0;
};

// An injected failure: fires on the matching transfer that follows `skip`
// matching ones (counted from injection), then is spent.
struct Fault
{
    enum class Kind
    {
        Error,     // LIBUSB_ERROR_IO, nothing reaches the device
        Stall,     // LIBUSB_ERROR_PIPE, nothing reaches the device
        Timeout,   // LIBUSB_ERROR_TIMEOUT, nothing reaches the device
        ShortRead, // the device answers; only `length` bytes come back
        Unplug,    // the device goes away; LIBUSB_ERROR_NO_DEVICE
    };
    Kind kind = Kind::Error;
    int skip = 0;
    std::function<bool(const Setup&)> match; // empty: every transfer
    int length = 0;
};

bool isRead(const Setup& setup);
bool isWrite(const Setup& setup);

class Device : public std::enable_shared_from_this<Device>
{
public:
    Device(uint16_t vendorId, uint16_t productId);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    uint16_t vendorId() const { return vendorId_; }
    uint16_t productId() const { return productId_; }
    bool plugged() const { return plugged_.load(); }

    void injectFault(Fault fault);
    void clearFaults();
    // Opens fail with LIBUSB_ERROR_ACCESS while set.
    void setOpenRefused(bool refused);

    // Kept while the bus records (Bus::setRecording).
    std::vector<Transfer> transfers() const;
    void clearTransfers();
    int opens() const { return opens_.load(); }

    // Entry points of the libusb stand-in.
    int open();
    int control(const Setup& setup, uint8_t* data, unsigned timeoutMs);

protected:
    virtual int onControl(const Setup& setup, uint8_t* data) = 0;

private:
    friend class Bus;

    const uint16_t vendorId_;
    const uint16_t productId_;
    std::atomic<bool> plugged_{false};
    std::atomic<int> opens_{0};
    mutable std::mutex mutex_;
    std::vector<std::pair<Fault, int>> faults_; // fault, matching transfers seen
    std::vector<Transfer> transfers_;
    bool openRefused_ = false;
};

class Bus
{
public:
    using Factory = TestSupport::DeviceKinds<Device>::Factory;

    static Bus& instance();

    void plug(const std::shared_ptr<Device>& device);
    void unplug(const std::shared_ptr<Device>& device);
    // Unplugs every device.
    void reset();
    std::vector<std::shared_ptr<Device>> devices() const;

    // Handles opened and not yet closed.
    int openHandles() const { return openHandles_.load(); }
    int deviceLists() const { return deviceLists_.load(); }
    void noteOpened() { ++openHandles_; }
    void noteClosed() { --openHandles_; }
    void noteDeviceList() { ++deviceLists_; }

    void registerFactory(const std::string& kind, Factory factory);
    // Plugs each comma-separated "kind" or "kind:argument"; false when one
    // names no known kind.
    bool plugFromList(const std::string& deviceList);

    // Whether devices keep their transfers for transfers(); on until set
    // off, and again after reset(). The preloaded bus sets it off: nothing
    // reads them there, and a program that polls would grow for as long as
    // it runs.
    void setRecording(bool on) { recording_ = on; }
    bool recording() const { return recording_.load(); }

private:
    Bus() = default;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Device>> devices_;
    TestSupport::DeviceKinds<Device> kinds_;
    std::atomic<int> openHandles_{0};
    std::atomic<int> deviceLists_{0};
    std::atomic<bool> recording_{true};
};

} // namespace UsbSim
