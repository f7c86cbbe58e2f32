// The codec's own SPI flash in ROM (boot) mode, over vendor requests: resets
// with reopen, write protection, erase, firmware versions. Needs the device
// state of RvcUsb.h; diagnostics go to the standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint8_t kRtsResetPlain = 0;
constexpr uint8_t kRtsResetToRom = 33;
constexpr uint8_t kRtsResetToCode = 34;

constexpr size_t kRtsStatusSize = 104;
constexpr size_t kRtsFlashChunk = 4096;
// Flash addresses travel as 16-bit request indexes.
constexpr size_t kRtsMaxImageSize = 65536;
// How often the status register is re-read while busy, one second apart.
constexpr unsigned kRtsBusyWaits = 20;

// Device id: two bytes at 0xFE21 with the low four bits of each cleared,
// little-endian; 0 when the read fails.
uint16_t RtsFun_GetDevId();

bool RtsFun_OpenRomDevice();
bool RtsFun_ResetAndWait(uint8_t mode);
bool RtsFun_ResetDev(uint8_t mode);
bool RtsFun_ResetDevEx(uint8_t mode);
bool RtsFun_IsRomCode();
uint8_t RtsFun_GetResetMode();
bool RtsFun_EraseFlash();
bool RtsFun_DisableWriteProtect();
bool RtsFun_EnableWriteProtect();
// `length` bytes of the status block from `offset`; false when the range is
// outside the block or the read fails.
bool RtsFun_GetFwVer(size_t offset, size_t length, uint8_t* out);
uint16_t RtsFun_GetHwId();

// "%01X.%01X%02X.%04X-%04X.%04X" of b0's nibbles, b1 and three numbers.
std::string RtsFun_FormatVersion(uint8_t b0, uint8_t b1, uint16_t n1, uint16_t n2, uint16_t n3);
