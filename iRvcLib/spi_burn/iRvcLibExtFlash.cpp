// The library object's operations on the flash behind the codec's DSP.
#include "ExtCodecFlash.h"
#include "RvcLog.h"
#include "RvcUsb.h"
#include "iRvcLib.h"

#include <cstdio>

// `sizeKiB` must be a multiple of 4, and each 4 KiB is one 4096-byte sector. Example: 12 erases
// the sectors at `address`, +4096 and +8192. The first failure stops the loop, and the device is
// closed on every path after the open.
bool iRvcLib::EraseExtCodecFlashSector(uint8_t device, uint32_t address, uint32_t sizeKiB)
{
    AssignVidPidDev();
    if (!RH_Open()) {
        RvcSystemLog("No UAC device \n");
        return false;
    }
    bool ok = true;
    if (sizeKiB % 4 != 0) {
        std::printf("Error erase size! 4K multiple \n");
        ok = false;
    }
    for (uint32_t n = 0; ok && n < sizeKiB / 4; ++n) {
        const RvcStatus status = EraseCodecFlashSector(device, address + 4096 * n);
        if (status != kRvcSuccess) {
            RvcSystemLog("Erase Codec Flash Sector Failed, ret = %d \n", status);
            ok = false;
        }
    }
    if (ok)
        RvcSystemLog("Sector Erase Codec Flash Complete! \n");
    RH_Close();
    return ok;
}

bool iRvcLib::UpdateExtCodecFW(uint8_t device, const uint8_t* image, size_t size)
{
    AssignVidPidDev();
    // Success means a return of 0. RH_Close runs either way.
    const bool ok = ::UpdateExtCodecFW(device, image, size) == 0;
    if (!ok)
        RvcSystemLog("Update Codec Flash Failed \n");
    RH_Close();
    return ok;
}

bool iRvcLib::UpdateCodecFlashMem(uint8_t device, const uint8_t* data, size_t size, uint32_t address)
{
    AssignVidPidDev();
    if (!RH_Open()) {
        RvcSystemLog("No UAC device,UpdateCodecFlashMem \n");
        return false;
    }
    // A false result is logged, and the device is closed before returning.
    const bool ok = UpdateCodecFlashMemory(0, device, data, size, address);
    if (!ok)
        RvcSystemLog("Update Codec Flash Memory Failed \n");
    RH_Close();
    return ok;
}

bool iRvcLib::GetCodecFlashMem(uint8_t device, uint32_t address, size_t size, uint8_t* out)
{
    AssignVidPidDev();
    if (!RH_Open()) {
        RvcSystemLog("No UAC device, GetCodecFlashMem\n");
        return false;
    }
    const bool ok = GetCodecFlashMemory(0, device, address, size, out);
    if (!ok)
        RvcSystemLog("Get Codec Flash Memory Failed \n");
    RH_Close();
    return ok;
}
