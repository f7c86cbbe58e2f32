// The session's USB transport: the interface it owns and is the delegate of.

#include "SessionController.h"

#include "UsbController.h"
#include "UsbInterface.h"

namespace VoskLink {

void SessionController::setUsbController(std::shared_ptr<UsbController> controller)
{
    Guard g(stateMutex_);
    // Takes effect at the next startUsbInterface.
    usbController_ = std::move(controller);
}

std::shared_ptr<UsbInterface> SessionController::usbInterface() const
{
    Guard g(stateMutex_);
    return usbXFace;
}

bool SessionController::startUsbInterface()
{
    std::shared_ptr<UsbController> controller;
    {
        Guard g(stateMutex_);
        // When another transport is set, no interface is built and true is returned.
        if (transmitter_)
            return true; // another transport replaces USB
        controller = usbController_;
    }
    // Built outside the lock and swapped in under it. The old interface is released after the
    // lock.
    auto usb = std::make_shared<UsbInterface>(controller);
    usb->setDelegate(shared_from_this());
    usb->setMyState(state_);
    std::shared_ptr<UsbInterface> old;
    {
        Guard g(stateMutex_);
        old = std::exchange(usbXFace, usb);
    }
    old.reset(); // its transfers in flight hold it weakly and send nothing
    return usb->usbInterface();
}

bool SessionController::transmitUsb(const Bytes& body, uint8_t to, bool reply, bool keepAlive)
{
    std::shared_ptr<UsbInterface> usb;
    {
        Guard g(stateMutex_);
        // Copied under the lock, so the transfer runs without holding stateMutex_.
        usb = usbXFace;
    }
    if (!usb) {
        diagPrint("USB INTERFACE -> Sending:📍toAccessory is nil --> Not sending📍");
        return false;
    }
    return usb->transmit(body, to, reply, keepAlive);
}

void SessionController::processNextUsbDevice()
{
    std::shared_ptr<UsbController> controller;
    {
        Guard g(stateMutex_);
        // Prefers the current interface's controller, then the stored one, then the singleton.
        controller = usbXFace ? usbXFace->usbController() : usbController_;
    }
    (controller ? controller : UsbController::singleton())->processNextDevice();
}

void SessionController::resetUsbInterface()
{
    // Without settings there is nothing to rebuild with.
    if (!state_)
        return;
    if (!startUsbInterface())
        diagPrint("Reset: Unable to setup USB Interface");
}

void SessionController::pushReceived(const Bytes& packet, Status status)
{
    pushHandler(packet, status);
}

} // namespace VoskLink
