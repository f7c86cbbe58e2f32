#pragma once

// The Bluetooth Low Energy transport: a central that looks for one accessory
// by its advertised name, runs the information handshake that yields the
// link's MTU, hands every value of the read characteristic to the session as
// a notification, and can stream a firmware image to the flash
// characteristic in MTU-sized blocks.
//
// This platform has no Bluetooth central here: the transport talks to a
// BleCentral, whose default implementation never finds a peripheral.

#include "Definitions.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace VoskLink {

struct BleCharacteristic {
    std::string uuid;
    std::optional<Bytes> value;
};
using BleCharacteristicRef = std::shared_ptr<BleCharacteristic>;

struct BleService {
    std::string uuid;
    std::vector<BleCharacteristicRef> characteristics;
};
using BleServiceRef = std::shared_ptr<BleService>;

struct BlePeripheral {
    std::string identifier;
    std::vector<BleServiceRef> services; // filled by service discovery
};
using BlePeripheralRef = std::shared_ptr<BlePeripheral>;

struct BleAdvertisement {
    std::optional<std::vector<std::string>> serviceUuids;
    std::optional<std::string> localName;
};

using BleError = std::optional<std::string>;

// The central's and the peripheral's callbacks, in the order a connection
// meets them.
class BleCentralDelegate {
public:
    virtual ~BleCentralDelegate() = default;
    virtual void centralManagerDidUpdateState(int state) = 0;
    virtual void didDiscoverPeripheral(const BlePeripheralRef& peripheral, const BleAdvertisement& advertisement,
                                       int rssi) = 0;
    virtual void didConnectPeripheral(const BlePeripheralRef& peripheral) = 0;
    virtual void didFailToConnectPeripheral(const BlePeripheralRef& peripheral, const BleError& error) = 0;
    virtual void didDiscoverServices(const BlePeripheralRef& peripheral, const BleError& error) = 0;
    virtual void didDiscoverCharacteristics(const BlePeripheralRef& peripheral, const BleServiceRef& service,
                                            const BleError& error) = 0;
    virtual void didUpdateValue(const BlePeripheralRef& peripheral, const BleCharacteristicRef& characteristic,
                                const BleError& error) = 0;
    virtual void didWriteValue(const BlePeripheralRef& peripheral, const BleCharacteristicRef& characteristic,
                               const BleError& error) = 0;
    virtual void didUpdateNotificationState(const BlePeripheralRef& peripheral,
                                            const BleCharacteristicRef& characteristic, const BleError& error) = 0;
    virtual void didDisconnectPeripheral(const BlePeripheralRef& peripheral, const BleError& error) = 0;
};

// A Bluetooth LE central with the peripheral operations the transport uses.
class BleCentral {
public:
    enum State : int { Unknown = 0, Resetting = 1, Unsupported = 2, Unauthorized = 3, PoweredOff = 4, PoweredOn = 5 };

    virtual ~BleCentral() = default;
    // Held weakly; the state is reported once the delegate is set.
    virtual void setDelegate(std::weak_ptr<BleCentralDelegate> delegate) = 0;
    virtual void scanForPeripherals(const std::vector<std::string>& serviceUuids) = 0;
    virtual void stopScan() = 0;
    virtual void connect(const BlePeripheralRef& peripheral) = 0;
    virtual void discoverServices(const BlePeripheralRef& peripheral) = 0;
    virtual void discoverCharacteristics(const BlePeripheralRef& peripheral, const BleServiceRef& service) = 0;
    virtual void readValue(const BlePeripheralRef& peripheral, const BleCharacteristicRef& characteristic) = 0;
    virtual void writeValue(const BlePeripheralRef& peripheral, const BleCharacteristicRef& characteristic,
                            const Bytes& value, bool withResponse) = 0;
    virtual void setNotifyValue(const BlePeripheralRef& peripheral, const BleCharacteristicRef& characteristic,
                                bool enabled) = 0;
};

// The stand-in of this platform: reports itself unsupported and never finds
// anything.
class InertBleCentral : public BleCentral {
public:
    void setDelegate(std::weak_ptr<BleCentralDelegate> delegate) override;
    void scanForPeripherals(const std::vector<std::string>&) override {}
    void stopScan() override {}
    void connect(const BlePeripheralRef&) override {}
    void discoverServices(const BlePeripheralRef&) override {}
    void discoverCharacteristics(const BlePeripheralRef&, const BleServiceRef&) override {}
    void readValue(const BlePeripheralRef&, const BleCharacteristicRef&) override {}
    void writeValue(const BlePeripheralRef&, const BleCharacteristicRef&, const Bytes&, bool) override {}
    void setNotifyValue(const BlePeripheralRef&, const BleCharacteristicRef&, bool) override {}
};

// What initBle() creates; an InertBleCentral unless replaced (tests).
using BleCentralFactory = std::function<std::shared_ptr<BleCentral>()>;
void setBleCentralFactory(BleCentralFactory factory);

// Create with std::make_shared: the central holds it weakly as its delegate.
class BleSessionController : public BleCentralDelegate, public std::enable_shared_from_this<BleSessionController> {
public:
    static constexpr uint32_t kDefaultMtu = 23;

    BleSessionController();
    ~BleSessionController() override;

    // Service and characteristic ids.
    const std::string Vosk2Uuid = "58622534-68B7-4304-AEF2-0DE6F02E2018";
    const std::string vosk2Service = "6BCEBEE0-FCF8-4ED7-88C6-B41C1F240B86";
    const std::string accryInfo = "6BCEBEE1-FCF8-4ED7-88C6-B41C1F240B86";
    const std::string writePipe = "6BCEBEE2-FCF8-4ED7-88C6-B41C1F240B86";
    const std::string readPipe = "6BCEBEE3-FCF8-4ED7-88C6-B41C1F240B86";
    const std::string notifyPipe = "6BCEBEE4-FCF8-4ED7-88C6-B41C1F240B86";
    const std::string flashPipe = "6BCEBEE5-FCF8-4ED7-88C6-B41C1F240B86";
    const std::string bleReadyNotification = "BleReadyNotification";
    const std::string streamsDownNotification = "StreamsDownNotification";
    const std::string bleDataNotification = "BleDataNotification";

    void initBle(const std::string& name);
    bool startDiscovery();
    void processInfoResponse(const Bytes& data);
    void handleDeviceInfo(const Bytes& data);
    void getMtu(const Bytes& data);
    void handleResponse(const Bytes& data);
    void handleNotification(const Bytes& data);
    void updateNextBlock(bool begin);

    // The image the flash writer streams (nothing in the library fills it).
    void setFwData(Bytes image);

    std::shared_ptr<BleCentral> centralMan() const;
    std::map<std::string, BlePeripheralRef> discPeripheral() const;
    BlePeripheralRef selectedPeripheral() const;
    std::string preferredAccessory() const;
    bool inited() const;
    bool startScan() const;
    uint32_t mtu() const;
    BleCharacteristicRef infoChannel() const;
    BleCharacteristicRef writeChannel() const;
    BleCharacteristicRef readChannel() const;
    BleCharacteristicRef notifyChannel() const;
    BleCharacteristicRef flashChannel() const;

    void centralManagerDidUpdateState(int state) override;
    void didDiscoverPeripheral(const BlePeripheralRef& peripheral, const BleAdvertisement& advertisement,
                               int rssi) override;
    void didConnectPeripheral(const BlePeripheralRef& peripheral) override;
    void didFailToConnectPeripheral(const BlePeripheralRef& peripheral, const BleError& error) override;
    void didDiscoverServices(const BlePeripheralRef& peripheral, const BleError& error) override;
    void didDiscoverCharacteristics(const BlePeripheralRef& peripheral, const BleServiceRef& service,
                                    const BleError& error) override;
    void didUpdateValue(const BlePeripheralRef& peripheral, const BleCharacteristicRef& characteristic,
                        const BleError& error) override;
    void didWriteValue(const BlePeripheralRef& peripheral, const BleCharacteristicRef& characteristic,
                       const BleError& error) override;
    void didUpdateNotificationState(const BlePeripheralRef& peripheral, const BleCharacteristicRef& characteristic,
                                    const BleError& error) override;
    void didDisconnectPeripheral(const BlePeripheralRef& peripheral, const BleError& error) override;

private:
    BlePeripheralRef preferredPeripheral() const;

    mutable std::mutex mutex_; // every field below; never held across a call out
    std::shared_ptr<BleCentral> centralMan_;
    std::map<std::string, BlePeripheralRef> discPeripheral_;
    BlePeripheralRef selectedPeripheral_;
    BleCharacteristicRef infoChannel_, writeChannel_, readChannel_, notifyChannel_, flashChannel_;
    std::string preferredAccessory_ = "None";
    bool inited_ = false;
    bool startScan_ = false;
    uint32_t mtu_ = kDefaultMtu;
    Bytes fwData_;
};

} // namespace VoskLink
