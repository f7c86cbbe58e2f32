// The library object's operations on the codec's own SPI flash.
#include "FwContainer.h"
#include "RtsFun.h"
#include "RvcLog.h"
#include "RvcUsb.h"
#include "iRvcLib.h"

#include <algorithm>
#include <vector>

namespace {

const char kNoVersion[] = "0.00";

enum class Transfer
{
    Read,
    Write,
};

// The whole range of `size` bytes from address 0, chunk by chunk.
bool transferFlash(Transfer direction, uint8_t* data, size_t size)
{
    // Example: 10000 bytes go as 4096 at 0, 4096 at 4096 and 1808 at 8192. A chunk of 4096 always
    // fits the 16-bit length.
    for (size_t offset = 0; offset < size; offset += kRtsFlashChunk) {
        const auto length = uint16_t(std::min(kRtsFlashChunk, size - offset));
        const RvcStatus status = direction == Transfer::Read ? RH_ReadFlash(uint32_t(offset), data + offset, length)
                                                             : RH_WriteFlash(uint32_t(offset), data + offset, length);
        if (status != kRvcSuccess)
            return false;
    }
    return true;
}

// Returns 0, or a distinct negative code naming the first step that failed, from -2000 for opening
// to -19000 for the final reset.
int updateLoaded(const std::vector<uint8_t>& image)
{
    const size_t size = image.size();
    if (!RtsFun_OpenRomDevice())
        return -2000;
    std::vector<uint8_t> scratch(size);
    if (!transferFlash(Transfer::Read, scratch.data(), size))
        return -3000;
    RH_Close();
    if (!RtsFun_OpenRomDevice())
        return -4000;
    if (!RtsFun_DisableWriteProtect())
        return -5000;
    if (!RtsFun_EraseFlash())
        return -6000;
    std::vector<uint8_t> data(image);
    if (!transferFlash(Transfer::Write, data.data(), size))
        return -7000;
    // Zeroed so that the comparison reflects only the read after writing.
    std::fill(scratch.begin(), scratch.end(), 0);
    if (!transferFlash(Transfer::Read, scratch.data(), size))
        return -8000;
    // Write protection goes back on only after the read-back matches the image.
    if (scratch != image)
        return -9000;
    if (!RtsFun_EnableWriteProtect())
        return -10000;
    if (!RtsFun_ResetAndWait(kRtsResetToCode))
        return -19000;
    return 0;
}

} // namespace

bool iRvcLib::EraseSPIFlash()
{
    AssignVidPidDev();
    bool ok = false;
    if (!RtsFun_OpenRomDevice()) {
        RvcSystemLog("Open device failed \n");
    } else if (!RtsFun_DisableWriteProtect()) {
        RvcSystemLog("Disable Protection failed \n");
    } else if (!RtsFun_EraseFlash()) {
        RvcSystemLog("Erase failed \n");
    } else {
        RvcSystemLog("Erase Successful \n");
        // On success the flash is left erased with write protection restored.
        RtsFun_EnableWriteProtect();
        ok = true;
    }
    RH_Close();
    return ok;
}

int iRvcLib::UpdateFW(const char* path)
{
    AssignVidPidDev();
    // -1000 covers both a file that does not load and an oversized image. The loaded image is
    // released by FwReset on each path after loading.
    if (!FwInit(rtsFwInfo, path))
        return -1000;
    int result = 0;
    // A larger image would wrap the 16-bit flash address over its own start.
    if (rtsFwInfo.image.size() > kRtsMaxImageSize) {
        RvcSystemLog("Image too large for the flash \n");
        result = -1000;
    } else {
        result = updateLoaded(rtsFwInfo.image);
    }
    RH_Close();
    FwReset(rtsFwInfo);
    return result;
}

std::string iRvcLib::GetFWVerFromDevice()
{
    AssignVidPidDev();
    if (!RH_Open())
        return kNoVersion;
    std::string version = kNoVersion;
    uint8_t flag = 0xFF;
    if (RH_ReadMem(0xC2A8, &flag, 1) != kRvcSuccess)
        flag = 0xFF;
    uint8_t status[kRtsStatusSize] = {};
    // These codecs keep their version past the end of the status block: there
    // is nothing to read it from.
    const bool beyondStatus = flag == 0x20 || flag == 0x18 || flag == 0x10;
    // Example: status bytes 79 = 0x12 and 78 = 0x34 format as "1.234..". The three numbers are
    // little-endian pairs from bytes 76-77, 82-83 and 80-81. Any failure keeps "0.00".
    if (!beyondStatus && RtsFun_GetFwVer(0, sizeof status, status))
        version = RtsFun_FormatVersion(status[79], status[78], uint16_t(status[77] << 8 | status[76]),
                                       uint16_t(status[83] << 8 | status[82]), uint16_t(status[81] << 8 | status[80]));
    RH_Close();
    return version;
}

std::string iRvcLib::GetFWVerFromBinary(const char* path)
{
    if (!FwInit(rtsFwInfo, path))
        return kNoVersion;
    const std::vector<uint8_t>& image = rtsFwInfo.image;
    // The version sits at 283 in images under 64 KiB, else at 4108. Its numbers are big-endian.
    // Example: 12 34 00 01 00 02 00 03 gives "1.234.0001-0002.0003".
    const size_t offset = image.size() < 65536 ? 283 : 4108;
    std::string version = kNoVersion;
    if (image.size() >= offset + 8) {
        const uint8_t* b = image.data() + offset;
        version = RtsFun_FormatVersion(b[0], b[1], uint16_t(b[2] << 8 | b[3]), uint16_t(b[4] << 8 | b[5]),
                                       uint16_t(b[6] << 8 | b[7]));
    }
    FwReset(rtsFwInfo);
    return version;
}

int iRvcLib::Read_Memory(uint16_t address)
{
    uint8_t value = 0;
    // A byte read comes back as 0 to 255, so -1 marks only a failed read.
    return RH_ReadMem(address, &value, 1) == kRvcSuccess ? value : -1;
}
