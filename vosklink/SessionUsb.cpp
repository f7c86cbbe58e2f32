// The session's transport below it.

#include "SessionController.h"

namespace VoskLink {

bool SessionController::startUsbInterface()
{
    return false;
}

bool SessionController::transmitUsb(const Bytes&, uint8_t, bool, bool)
{
    return false;
}

void SessionController::processNextUsbDevice() {}

void SessionController::resetUsbInterface()
{
    if (!startUsbInterface())
        diagPrint("Reset: Unable to setup USB Interface");
}

} // namespace VoskLink
