/*
 * Wraps the codec's memory, status and reset calls into steps for flashing: reading the device id,
 * resetting into ROM, code or plain mode and reopening, checking for ROM code, erasing flash, and
 * switching the SPI flash write protection through a pin and the flash status register. Small
 * helpers read or write one byte and fetch the status block. Every reset closes the device, so
 * callers must reopen it; RtsFun_ResetAndWait does this by polling RH_Open.
 */
#include "RtsFun.h"

#include "RvcSleep.h"
#include "RvcUsb.h"

#include <cstdio>

namespace {

constexpr uint16_t kDevIdAddress = 0xFE21;
constexpr uint16_t kRomFlagAddress = 0xC2A8;
constexpr size_t kResetModeOffset = 13;
constexpr size_t kRomCodeOffset = 64;
constexpr uint8_t kSrUnprotected = 0x00;
constexpr uint8_t kSrProtected = 0x8C;

struct PinGroup
{
    uint16_t direction;
    uint16_t level;
};

// Three device ids use the pin registers at 0xFEC0/0xFEC6. Any other id, including 0 from a failed
// id read, falls back to 0xFEA0/0xFEA6.
PinGroup pinGroup(uint16_t devId)
{
    if (devId == 0xB010 || devId == 0xF010 || devId == 0xC010)
        return {0xFEC0, 0xFEC6};
    return {0xFEA0, 0xFEA6};
}

bool readByte(uint16_t address, uint8_t& value)
{
    return RH_ReadMem(address, &value, 1) == kRvcSuccess;
}

bool writeByte(uint16_t address, uint8_t value)
{
    return RH_WriteMem(address, &value, 1) == kRvcSuccess;
}

bool readStatus(uint8_t (&status)[kRtsStatusSize])
{
    return RH_Status(status) == kRvcSuccess;
}

} // namespace

uint16_t RtsFun_GetDevId()
{
    uint8_t id[2] = {0, 0};
    if (RH_ReadMem(kDevIdAddress, id, sizeof id) != kRvcSuccess)
        return 0;
    // Keeps only the high nibble of each byte. For example, bytes 0x1A, 0xB3 give 0xB010. A return
    // of 0 also means the read failed.
    return uint16_t((id[0] & 0xF0) | ((id[1] & 0xF0) << 8));
}

bool RtsFun_OpenRomDevice()
{
    if (!RH_Open())
        return false;
    if (!RtsFun_ResetAndWait(kRtsResetToRom))
        return false;
    // The reset has already reopened the device, so it is closed again here when the codec is not
    // running ROM code.
    if (!RtsFun_IsRomCode()) {
        g_ErrCode = 12;
        RH_Close();
        return false;
    }
    return true;
}

bool RtsFun_ResetAndWait(uint8_t mode)
{
    if (!RtsFun_ResetDev(mode))
        return false;
    // Polls up to 20 times at 2-second intervals, about 40 seconds in all. On success the device
    // is left open.
    for (int round = 0; round < 20; ++round) {
        RvcSleepMs(2000);
        if (RH_Open())
            return true;
    }
    return false;
}

bool RtsFun_ResetDev(uint8_t mode)
{
    bool ok = false;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        ok = RtsFun_ResetDevEx(mode);
        if (!ok)
            RvcSleepMs(128);
    }
    return ok;
}

bool RtsFun_ResetDevEx(uint8_t mode)
{
    RvcStatus status = kRvcSuccess;
    switch (mode) {
    case kRtsResetPlain: status = RH_HubReset(); break;
    case kRtsResetToRom: status = RH_HubResetRomEx(); break;
    case kRtsResetToCode: status = RH_HubResetCode(); break;
    // An unknown mode sends no reset, but the device is still closed and success is reported.
    default: break;
    }
    RH_Close();
    return status == kRvcSuccess;
}

bool RtsFun_IsRomCode()
{
    const uint16_t devId = RtsFun_GetDevId();
    // Id 0 (a failed read) and 0x7010 are judged by the low nibble of status byte 64. Other ids
    // are judged by a flag byte in memory, and a failed read of that byte counts as not ROM.
    if (devId == 0 || devId == 0x7010) {
        uint8_t status[kRtsStatusSize] = {};
        return readStatus(status) && (status[kRomCodeOffset] & 0x0F) == 0;
    }
    uint8_t flag = 0xFF;
    if (!readByte(kRomFlagAddress, flag))
        flag = 0xFF;
    return flag == 0;
}

uint8_t RtsFun_GetResetMode()
{
    uint8_t status[kRtsStatusSize] = {};
    // 0 is returned both for a failed status read and for a real mode 0.
    return readStatus(status) ? status[kResetModeOffset] : 0;
}

bool RtsFun_EraseFlash()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool ok = RH_EraseFlash() == kRvcSuccess;
        // Sleeps 128 ms after every attempt, including a successful one.
        RvcSleepMs(128);
        if (ok)
            return true;
    }
    return false;
}

bool RtsFun_DisableWriteProtect()
{
    const PinGroup pins = pinGroup(RtsFun_GetDevId());
    uint8_t direction = 0;
    uint8_t level = 0;
    if (!readByte(pins.direction, direction) || !readByte(pins.level, level))
        return false;
    // Makes bit 0 of the pin group an output driven high before the status register is cleared.
    // RtsFun_EnableWriteProtect drives the same bit low.
    if (!writeByte(pins.direction, uint8_t(direction | 0x01)) || !writeByte(pins.level, uint8_t(level | 0x01)))
        return false;
    const uint8_t unprotected = kSrUnprotected;
    if (RH_WriteSr(&unprotected) != kRvcSuccess)
        return false;
    uint8_t sr = 0;
    bool readOk = RH_ReadSr(&sr) == kRvcSuccess;
    unsigned waits = 0;
    // Bit 0 of the status register is the busy flag. It is polled once a second, at most
    // kRtsBusyWaits times.
    while (readOk && (sr & 0x01) && waits < kRtsBusyWaits) {
        std::printf("Waiting for SPI_SF_WriteSr\n");
        RvcSleepMs(1000);
        ++waits;
        readOk = RH_ReadSr(&sr) == kRvcSuccess;
    }
    if (!readOk) {
        std::printf("Waiting for failed\n");
        return false;
    }
    // A flash still busy has not taken the new status: nothing is unlocked.
    if (sr & 0x01) {
        std::printf("Waiting Time Out\n");
        return false;
    }
    return true;
}

bool RtsFun_EnableWriteProtect()
{
    const PinGroup pins = pinGroup(RtsFun_GetDevId());
    uint8_t direction = 0;
    uint8_t level = 0;
    if (!readByte(pins.direction, direction) || !readByte(pins.level, level))
        return false;
    if (!writeByte(pins.direction, uint8_t(direction | 0x01)) || !writeByte(pins.level, uint8_t(level & ~0x01)))
        return false;
    const uint8_t protectedSr = kSrProtected;
    // Unlike unlocking, no busy wait follows this write.
    if (RH_WriteSr(&protectedSr) != kRvcSuccess) {
        std::printf("Waiting for failed\n");
        return false;
    }
    return true;
}

bool RtsFun_GetFwVer(size_t offset, size_t length, uint8_t* out)
{
    // Offset may equal the block size only when length is 0. The length test uses subtraction so
    // offset plus length cannot overflow.
    if (!out || offset > kRtsStatusSize || length > kRtsStatusSize - offset)
        return false;
    uint8_t status[kRtsStatusSize] = {};
    if (!readStatus(status))
        return false;
    for (size_t i = 0; i < length; ++i)
        out[i] = status[offset + i];
    return true;
}

uint16_t RtsFun_GetHwId()
{
    uint8_t id[2] = {0, 0};
    if (RH_GetDevId(id) != kRvcSuccess)
        return 0;
    // Full bytes are kept, low byte first, unlike RtsFun_GetDevId.
    return uint16_t(id[0] | (id[1] << 8));
}

std::string RtsFun_FormatVersion(uint8_t b0, uint8_t b1, uint16_t n1, uint16_t n2, uint16_t n3)
{
    char text[40];
    // For example, b0=0x12, b1=0x05, n1=1, n2=0x20, n3=3 give "1.205.0001-0020.0003". The longest
    // result is 20 characters, so it fits the buffer.
    std::snprintf(text, sizeof text, "%01X.%01X%02X.%04X-%04X.%04X", unsigned(b0 >> 4), unsigned(b0 & 0x0F),
                  unsigned(b1), unsigned(n1), unsigned(n2), unsigned(n3));
    return text;
}
