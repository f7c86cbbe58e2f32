// Protected writes into the memory that holds the vendor configuration, over
// the extension unit: write protection of the SPI flash (codec pins and the
// flash's status register), sector erase through the codec's flash
// controller, write and verify, and the device strings kept in the vendor
// configuration at SPI flash address 0xF000. Needs an open device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kVendorConfigFlashAddress = 0xF000;
constexpr size_t kVendorConfigWriteSize = 4096;
constexpr size_t kVendorConfigReadSize = 4064;

// Memory kind and size of a memory type 1 to 26; false for others.
bool GetEepromInfo(uint32_t type, uint32_t& kind, uint32_t& size);

extern uint8_t g_old_GPIO_Dir;
extern uint8_t g_old_GPIO_Status;
extern uint8_t g_old_GPIO_Dir2;
extern uint8_t g_old_GPIO_Status2;

bool SPI_SF_DisableWriteProtect(uint8_t& dir, uint8_t& level, uint8_t& dir2, uint8_t& level2);
bool SPI_SF_EnableWriteProtect(uint8_t dir, uint8_t level, uint8_t dir2, uint8_t level2);
bool EEPROM_DISABLEWRITEPROTECT(uint32_t kind);
bool EEPROM_ENABLEWRITEPROTECT(uint32_t kind);
// 1, -40 (never done), -10 (controller error) or a request's status.
int EEPROM_EraseSectorForU2(uint32_t address);
// 1; -1 unknown type, -43 no data or more than the type holds, -7
// protection, -6 erase, -5 write, read-back or verification failed.
int EEPROMWrite4(uint32_t type, uint32_t length, uint32_t address, const uint8_t* data);
// 1 on success, 0 for an unknown id, else the failing step's code; writes
// only a configuration that took the new string.
int RsAudio_EEPROMWriteString(uint8_t id, const std::string& text);
// The status of the flash read (0 success), 0 for an unknown id too; `dest`
// gets the string's text when one is found.
int RsAudio_EEPROMReadString(uint8_t id, std::string& dest);
