// The flash behind the codec's DSP, written through the I2C bridge and the
// DSP window: chip and sector erase, image and free-address writes, a
// free-address read, and the codec reset afterwards. Devices are eight-bit
// I2C addresses. Needs an open device (RvcUsb.h) except where said.
#pragma once

#include "RvcUsb.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kExtFlashWindow = 0x70000000;
// Largest free-address read.
constexpr size_t kExtFlashMaxRead = 60;
// Reset request kinds.
constexpr uint8_t kResetKindRom = 7;
constexpr uint8_t kResetKindRomEx = 8;
constexpr uint8_t kResetKindCode = 9;
constexpr RvcStatus kRvcUnknownResetKind = static_cast<RvcStatus>(0x80000003);

// True when the erase completed; any failed request ends it with false.
bool EraseCodecFlash(uint8_t device);
// Writes the image at the flash window; a partial last word is padded with
// 0xFF (the erased value). False at the first failed write.
bool UpdateCodecFlash(uint8_t device, const uint8_t* image, size_t size);
bool UpdateCodecFlashMemory(uint32_t reserved, uint8_t device, const uint8_t* data, size_t size, uint32_t address);
bool GetCodecFlashMemory(uint32_t reserved, uint8_t device, uint32_t address, size_t size, uint8_t* out);
// Status of the last window write (0 success).
RvcStatus EraseCodecFlashSector(uint8_t device, uint32_t address);
RvcStatus Vendor2_Reset(uint16_t value, uint8_t kind);
RvcStatus RsCam_ResetAndReopenEx(uint16_t value, uint8_t kind, uint32_t reserved, int timeoutMs, uint32_t settleMs);
bool UVC_ResetToRom(uint32_t reserved, uint32_t settleMs);
// Opens the codec itself: 0, -1 (no device or no image), -6000 (erase),
// -7000 (write), -10000 (reset).
int UpdateExtCodecFW(uint8_t device, const uint8_t* image, size_t size);
