/*
 * Implements the iRvcLib entry points on top of the USB and I2C layers and routes the library's
 * log lines. Each register call runs inside withDevice, which opens the pool device, performs one
 * access and closes it again, so no handle stays open between calls. Log lines go to a replaceable
 * sink guarded by a mutex, or to syslog when none is set.
 */
#include "iRvcLib.h"

#include "RvcI2C.h"
#include "RvcLog.h"
#include "RvcUsb.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

iRvcLib::SystemLog& systemLog()
{
    static iRvcLib::SystemLog log;
    return log;
}

} // namespace

// Lines are cut to 255 characters. The sink is copied under the mutex and called after the mutex
// is released, so a sink may itself call SetSystemLog without deadlock, and replacing the sink
// does not pull it away from a running call.
void RvcSystemLog(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    iRvcLib::SystemLog log;
    {
        std::lock_guard<std::mutex> lock(logMutex());
        log = systemLog();
    }
    if (log)
        log(line);
    else
        syslog(LOG_ERR, "%s", line);
}

namespace {

// The wrappers move exactly one word: type 4 with length 4 passes, while length 8 is refused
// before any request, logged as -61 for a read and -60 for a write.
bool dataSizeMatches(uint32_t length, uint32_t accessType)
{
    size_t addressBytes = 0;
    size_t wordSize = 0;
    // An unknown type is left to the library, which reports it.
    return !RvcAccessTypeLayout(accessType, addressBytes, wordSize) || length == wordSize;
}

} // namespace

void iRvcLib::SetSystemLog(SystemLog log)
{
    std::lock_guard<std::mutex> lock(logMutex());
    systemLog() = std::move(log);
}

bool iRvcLib::init()
{
    return RvcUsbInit();
}

// A device that is already open makes RH_Open fail, which is logged as no device; the close runs
// whatever the access returned.
bool iRvcLib::withDevice(const std::function<bool()>& access)
{
    AssignVidPidDev();
    if (!RH_Open()) {
        RvcSystemLog("No UAC device \n");
        return false;
    }
    const bool ok = access();
    RH_Close();
    return ok;
}

bool iRvcLib::ReadI2CReg(uint8_t device, uint32_t reg, char* buffer, uint32_t length, uint32_t accessType)
{
    return withDevice([&] {
        const int result = dataSizeMatches(length, accessType)
                               ? RsAudio_ReadMem_ALC4042(device, reg, reinterpret_cast<uint8_t*>(buffer), length,
                                                         accessType)
                               : kRvcReadRefused;
        if (result < 0)
            RvcSystemLog("Read i2c Reg failed, ret=%d \n", result);
        return result >= 0;
    });
}

bool iRvcLib::WriteI2CReg(uint8_t device, uint32_t reg, const char* buffer, uint32_t length, uint32_t accessType)
{
    return withDevice([&] {
        const int result = dataSizeMatches(length, accessType)
                               ? RsAudio_WriteMem_ALC4042(device, reg, reinterpret_cast<const uint8_t*>(buffer),
                                                          length, accessType)
                               : kRvcWriteRefused;
        if (result < 0)
            RvcSystemLog("Write i2c Reg failed, ret=%d \n", result);
        return result >= 0;
    });
}

bool iRvcLib::ReadI2CReg_DSP(uint8_t device, uint32_t address, uint32_t* value, uint32_t len)
{
    return withDevice([&] {
        const bool ok = ReadI2CRegister_DSP(device, address, value, len) == 1;
        if (!ok)
            RvcSystemLog("Read i2c Reg DSP failed\n");
        return ok;
    });
}

bool iRvcLib::WriteI2CReg_DSP(uint8_t device, uint32_t address, uint32_t value, uint32_t len)
{
    return withDevice([&] {
        const bool ok = WriteI2CRegister_DSP(device, address, value, len) == kRvcSuccess;
        if (!ok)
            RvcSystemLog("Write i2c Reg DSP failed\n");
        return ok;
    });
}

// The pool stays narrowed to this pair for all later calls; the device is opened only to prove
// that it can be, then closed.
bool iRvcLib::OpenSpecific_UAC(uint16_t productId, uint16_t vendorId)
{
    Clear_and_SetVidPidDev(productId, vendorId);
    return withDevice([] { return true; });
}
