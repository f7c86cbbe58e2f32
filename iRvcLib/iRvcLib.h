// The codec library's object front end. It holds no state of its own: every
// operation opens the codec, sends its requests and closes it again, on the
// library's process-wide state, one caller at a time. Failures go to the
// system log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class iRvcLib
{
public:
    // Receives each system-log line; syslog(3) unless replaced (tests).
    using SystemLog = std::function<void(const std::string& line)>;

    iRvcLib() = default;
    ~iRvcLib() = default;
    iRvcLib(const iRvcLib&) = delete;
    iRvcLib& operator=(const iRvcLib&) = delete;

    // Prepares USB access; false when the system offers none.
    bool init();

    // A register of `length` bytes, which must be the access type's data
    // size (1 for type 1, 2 for types 2 and 3, 4 for type 4). 16- and 32-bit
    // words are in host order in `buffer`.
    bool ReadI2CReg(uint8_t device, uint32_t reg, char* buffer, uint32_t length, uint32_t accessType);
    bool WriteI2CReg(uint8_t device, uint32_t reg, const char* buffer, uint32_t length, uint32_t accessType);
    // A DSP word of `len` 2 or 4 bytes; `value` changes only on success.
    bool ReadI2CReg_DSP(uint8_t device, uint32_t address, uint32_t* value, uint32_t len);
    bool WriteI2CReg_DSP(uint8_t device, uint32_t address, uint32_t value, uint32_t len);
    // Reduces the device pool to this pair for good and tells whether it
    // opens.
    bool OpenSpecific_UAC(uint16_t productId, uint16_t vendorId);

    // The codec's own SPI flash, in ROM mode.
    bool EraseSPIFlash();
    // Flashes the image of a firmware container file and resets the codec
    // into it: 0, or -1000 (file refused; an image over 64 KiB included),
    // -2000/-4000 (no ROM mode), -3000 (flash read), -5000 (protection),
    // -6000 (erase), -7000 (write), -8000 (read-back), -9000 (verify),
    // -10000 (protection back on), -19000 (reset into the firmware).
    int UpdateFW(const char* path);
    // "0.00" when no version can be read.
    std::string GetFWVerFromDevice();
    std::string GetFWVerFromBinary(const char* path);
    // One byte of codec memory on whatever device is open; -1 when the read
    // fails.
    int Read_Memory(uint16_t address);

    // The flash behind the codec's DSP (device: eight-bit I2C address).
    // `sizeKiB` a multiple of 4.
    bool EraseExtCodecFlashSector(uint8_t device, uint32_t address, uint32_t sizeKiB);
    bool UpdateExtCodecFW(uint8_t device, const uint8_t* image, size_t size);
    bool UpdateCodecFlashMem(uint8_t device, const uint8_t* data, size_t size, uint32_t address);
    // At most 60 bytes.
    bool GetCodecFlashMem(uint8_t device, uint32_t address, size_t size, uint8_t* out);

    // Device strings (1 manufacturer, 2 product, 3 serial number) in the
    // vendor configuration. An empty text writes nothing; the result is then
    // whether the codec opened.
    bool FWString_Write(uint8_t id, const std::string& text);
    // Empty when the codec does not open or holds no such string.
    std::string FWString_Read(uint8_t id);

    // The codec's HID sensor reports, joined from their two halves by a
    // reader thread. GetHID_SensorData waits for the next message and copies
    // at most 16 bytes; false with no device open or once it is gone.
    bool HID_InterruptIn_Open();
    bool GetHID_SensorData(uint8_t* buffer);
    void HID_InterruptIn_Close();

    static void SetSystemLog(SystemLog log);

private:
    // Opens the codec around `access`; false when nothing opens.
    bool withDevice(const std::function<bool()>& access);
};
