// Simulated HID bus: a stand-in for the hidapi C library.
//
// Link `hidsim` instead of hidapi and the hid_* functions of <hidapi/hidapi.h>
// talk to simulated devices plugged into HidSim::Bus; code under test runs
// unchanged. The shared library `hidsim_preload` carries the same bus and can
// be LD_PRELOADed into the program; the environment variable QUARNEL_HIDSIM
// then names the devices to plug at load time, e.g.
//   QUARNEL_HIDSIM=zephyra-headset          (wired 0x4B1A)
//   QUARNEL_HIDSIM=zephyra-dongle:4b18      (dongle with a headset behind it)
//   QUARNEL_HIDSIM=vosk-accessory           (accessory chip, VoskAccessorySim.h)
//   QUARNEL_HIDSIM=lumora                   (Lumora headset, LumoraSim.h)
// (comma-separated; see Bus::registerFactory for adding kinds).
//
// Test API in short:
//   auto dev = std::make_shared<MyDevice>(...);      // a HidSim::Device
//   HidSim::Bus::instance().plug(dev);               // visible to hid_enumerate
//   dev->injectFault({Op::GetInputReport, Fault::Kind::ShortRead, 2, 10});
//   dev->written();                                  // output reports received
//   HidSim::Bus::instance().unplug(dev);             // open handles fail from now on
//   HidSim::Bus::instance().reset();                 // in SetUp/TearDown
//
// Writing a plug-in: derive from Device, pass the enumeration records to its
// constructor and override the on... hooks of the transfers it supports (the
// others fail with -1 like a device that lacks the report). Hooks are called
// from whatever thread calls hidapi, concurrently, with no bus lock held: a
// plug-in guards its own state. A hook may block (hid_read with a timeout);
// onUnplug() must then wake it. Results follow hidapi: bytes moved, or -1.
#pragma once

#include "DeviceListEntries.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace HidSim {

enum class Op
{
    Open,
    Write,
    Read,
    GetInputReport,
    SendFeatureReport,
    GetFeatureReport,
};

// One enumeration record (one HID interface or top-level collection).
struct Interface
{
    std::string path; // assigned by the bus when empty
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    int interfaceNumber = -1;
    uint16_t releaseNumber = 0x0100;
    std::wstring manufacturer;
    std::wstring product;
    std::wstring serial;
};

// An injected failure. It fires on the call of `op` that follows `skip`
// matching calls (counted from injection) and is then spent.
struct Fault
{
    enum class Kind
    {
        Error,     // the call returns -1 without reaching the device
        ShortRead, // the device answers, the call returns `length`
        Unplug,    // the device is unplugged; the call returns -1
    };
    Op op = Op::GetInputReport;
    Kind kind = Kind::Error;
    int skip = 0;
    int length = 0;
};

// An output or feature report that reached a device.
struct Transfer
{
    Op op;
    int index; // interface index in Device::interfaces()
    std::vector<uint8_t> bytes;
};

class Bus;

class Device : public std::enable_shared_from_this<Device>
{
public:
    explicit Device(std::vector<Interface> interfaces);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Fixed once plugged.
    const std::vector<Interface>& interfaces() const { return interfaces_; }
    bool plugged() const { return plugged_.load(); }

    void injectFault(const Fault& fault);
    void clearFaults();
    // Slept before every transfer, outside every lock.
    void setLatency(std::chrono::milliseconds latency);

    // Output reports (hid_write) that reached the device, oldest first.
    std::vector<std::vector<uint8_t>> written() const;
    // Every write and feature report sent, in order, while the bus records
    // (Bus::setRecording).
    std::vector<Transfer> transfers() const;
    void clearTransfers();
    // Calls of `op` that reached the bus for this device (faulted ones too).
    int calls(Op op) const;
    // Blocks until `count` readers are inside a waiting read (hid_read, or
    // hid_read_timeout with a timeout) of this device; false after `limit`.
    bool waitForWaitingReaders(int count, std::chrono::milliseconds limit) const;

    // Entry points of the hidapi stand-in; apply latency, faults and records.
    bool open(int index);
    void close(int index);
    int transferOut(Op op, int index, const uint8_t* data, size_t length);
    int transferIn(Op op, int index, uint8_t* data, size_t length, int timeoutMs);

protected:
    virtual bool onOpen(int index);
    virtual void onClose(int index);
    virtual int onWrite(int index, const uint8_t* data, size_t length);
    virtual int onSendFeatureReport(int index, const uint8_t* data, size_t length);
    // hid_read / hid_read_timeout: timeoutMs -1 blocks, 0 polls; 0 = nothing arrived.
    virtual int onRead(int index, uint8_t* data, size_t length, int timeoutMs);
    virtual int onGetInputReport(int index, uint8_t* data, size_t length);
    virtual int onGetFeatureReport(int index, uint8_t* data, size_t length);
    virtual void onUnplug();

private:
    friend class Bus;
    enum class Verdict
    {
        Pass,
        Error,
        Short,
        Unplug,
    };
    Verdict admit(Op op, int& shortLength);
    void countWaitingReader(int delta);
    void unplugSelf();

    std::vector<Interface> interfaces_;
    std::atomic<bool> plugged_{false};
    mutable std::mutex mutex_;
    std::vector<std::pair<Fault, int>> faults_; // fault, matching calls seen
    std::chrono::milliseconds latency_{0};
    std::vector<Transfer> transfers_;
    std::map<Op, int> calls_;
    int waitingReaders_ = 0;
    mutable std::condition_variable readersChanged_;
};

class Bus
{
public:
    using Factory = TestSupport::DeviceKinds<Device>::Factory;

    static Bus& instance();

    void plug(const std::shared_ptr<Device>& device);
    // Later calls on handles open on the device fail with -1; closing them is fine.
    void unplug(const std::shared_ptr<Device>& device);
    // Unplugs every device, clears the call counters and records again.
    void reset();
    std::vector<std::shared_ptr<Device>> devices() const;

    int openHandles() const { return openHandles_.load(); }
    int initCalls() const { return initCalls_.load(); }
    int exitCalls() const { return exitCalls_.load(); }

    // Names a device kind for plugFromList ("kind" or "kind:argument").
    void registerFactory(const std::string& kind, Factory factory);
    // Plugs each comma-separated entry; false when one names no known kind.
    bool plugFromList(const std::string& deviceList);

    // Whether devices keep what they are sent (transfers(), a plug-in's own
    // request log); on until set off. The preloaded bus sets it off: nothing
    // reads them there, and a program that polls would grow for as long as
    // it runs.
    void setRecording(bool on) { recording_ = on; }
    bool recording() const { return recording_.load(); }

    // Used by the hidapi stand-in.
    void noteInit() { ++initCalls_; }
    void noteExit() { ++exitCalls_; }
    void noteOpened() { ++openHandles_; }
    void noteClosed() { --openHandles_; }
    // The plugged device with an interface at `path`, and its index.
    std::shared_ptr<Device> find(const std::string& path, int& index) const;

private:
    Bus() = default;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Device>> devices_;
    TestSupport::DeviceKinds<Device> kinds_;
    unsigned nextId_ = 1;
    std::atomic<int> openHandles_{0};
    std::atomic<int> initCalls_{0};
    std::atomic<int> exitCalls_{0};
    std::atomic<bool> recording_{true};
};

} // namespace HidSim
