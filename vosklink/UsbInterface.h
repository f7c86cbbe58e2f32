#pragma once

// The adapter between the session and the USB HID controller: packets go
// down as feature reports on the shared worker queue, replies come back up
// framed as whole session packets, and the controller's notifications turn
// into the session's USB events.

#include "Definitions.h"
#include "InternalDefinitions.h"
#include "platform/NotificationCenter.h"
#include "utils.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace VoskLink {

class UsbController;

// What the USB interface reports to its owner, the session controller.
class UsbProtocol {
public:
    virtual ~UsbProtocol() = default;
    virtual void usbEvent(adminEvent event, std::shared_ptr<HidAccessory> hidAccessory, Dest destination) = 0;
    virtual void receivedUsbStatus(FrmWrkStatusEvent event, const Value& value) = 0;
    // A whole session packet (four zero bytes, then the reply body).
    virtual void accessoryDataReceived(const std::vector<uint8_t>& packet) = 0;
    // A pushed packet with the sender's accessory id in byte 1; the session
    // hands it to its pushHandler.
    virtual void pushReceived(const std::vector<uint8_t>& packet, Status status) = 0;
};

// What the USB controller reports to its delegate, the USB interface.
class UsbCtrlProtocol {
public:
    virtual ~UsbCtrlProtocol() = default;
    virtual void usbControllerAdminEvent(adminEvent event, const Value& value) = 0;
    virtual void usbControllerStatus(FrmWrkStatusEvent event, const Value& value) = 0;
};

// Create with std::make_shared: transfers in flight hold the interface
// weakly and send nothing once it is gone.
class UsbInterface : public UsbCtrlProtocol, public std::enable_shared_from_this<UsbInterface> {
public:
    // Takes the process-wide controller unless one is given (tests).
    explicit UsbInterface(std::shared_ptr<UsbController> controller = nullptr);
    ~UsbInterface() override;
    UsbInterface(const UsbInterface&) = delete;
    UsbInterface& operator=(const UsbInterface&) = delete;

    const std::shared_ptr<UsbController>& usbController() const { return usbController_; }

    GlobalsPtr myState() const;
    void setMyState(GlobalsPtr state);
    // Held weakly: the session owns the interface.
    std::shared_ptr<UsbProtocol> delegate() const;
    void setDelegate(const std::shared_ptr<UsbProtocol>& delegate);

    // Becomes the controller's delegate and starts the HID watcher; false
    // when no settings object has been given.
    bool usbInterface();

    // `bytes` are packet bytes 4 on. Queues the transfer on the global worker
    // queue; false when the id names no accessory with a HID device.
    bool transmit(const std::vector<uint8_t>& bytes, uint8_t accessoryId, bool reply, bool keepAlive);
    // The transfer itself, by the action in byte 2 (runs on the worker).
    void send(const std::vector<uint8_t>& bytes, bool reply, const HidDeviceRef& device);
    // True when an accepted accessory has that device; changes nothing.
    bool setCurrent(HidDeviceRef accessory);

    void usbControllerAdminEvent(adminEvent event, const Value& value) override;
    void usbControllerStatus(FrmWrkStatusEvent event, const Value& value) override;

    // Observers of the controller's notifications.
    void usbAccessoryConnected(const Sys::Notification& notification);
    void usbAccessoryReady(const Sys::Notification& notification);
    void usbAccessoryDisconnected(const Sys::Notification& notification);
    void usbAccessoryDataReceived(const Sys::Notification& notification);

    std::map<HidDeviceRef, std::shared_ptr<HidAccessory>> usbAccessories() const;
    HidDeviceRef currentAccessory() const;

private:
    void deliver(const std::vector<uint8_t>& packet);

    std::shared_ptr<UsbController> usbController_;
    mutable std::mutex mutex_; // the fields below
    GlobalsPtr myState_;
    std::weak_ptr<UsbProtocol> delegate_;
    std::map<HidDeviceRef, std::shared_ptr<HidAccessory>> usbAccessories_;
    HidDeviceRef currentAccessory_;
    std::vector<Sys::ObserverToken> observers_; // last: removed first
};

} // namespace VoskLink
