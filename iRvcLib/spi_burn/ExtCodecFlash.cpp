/*
 * Programs and reads the flash behind the codec's DSP through a small register window on the DSP,
 * reached over I2C. The window has records for the address low and high halves, the data low and
 * high halves, and a command. Writes pack those records into 20-byte groups sent by long writes.
 * Reads set the address, issue command 2 and read the data registers back. UpdateExtCodecFW ties
 * it together: it opens the device, erases the chip and polls until done, writes the image at
 * kExtFlashWindow, then resets the codec and reopens the device.
 */
#include "ExtCodecFlash.h"

#include "RvcI2C.h"
#include "RvcSleep.h"

#include <cstdio>
#include <cstring>

namespace {

// DSP addresses: the erase unlock register, the erase status word, and the SPI engine's setup,
// byte, count and start registers used by the sector erase.
constexpr uint32_t kEraseUnlock = 0x1800C0FE;
constexpr uint32_t kEraseWord = 0x18009508;
constexpr uint32_t kSpiSetup = 0x1800950C;
constexpr uint32_t kSpiBytes = 0x18009510;
constexpr uint32_t kSpiCount = 0x18009520;
constexpr uint32_t kSpiStart = 0x18009524;
constexpr unsigned kErasePolls = 100;
// A group is five 4-byte register records. Three words per long write make 60-byte transfers.
constexpr size_t kGroupSize = 20;
constexpr size_t kBlockWords = 3;

// Register numbers inside the DSP window. Command 3 writes the 32-bit word at the address halves
// and command 2 reads it.
enum WindowRegister : uint16_t
{
    Command = 0,
    AddressLow = 1,
    AddressHigh = 2,
    DataLow = 3,
    DataHigh = 4,
};

uint32_t littleWord(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Builds one register record with the register and the value, each high byte first. Example:
// DataLow with 0x1234 gives 00 03 12 34.
void putRegister(uint8_t* at, uint16_t reg, uint16_t value)
{
    at[0] = uint8_t(reg >> 8);
    at[1] = uint8_t(reg);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// One long write group: a 32-bit window write of `word` to `address`.
void putGroup(uint8_t* at, uint32_t address, uint32_t word)
{
    putRegister(at, AddressLow, uint16_t(address));
    putRegister(at + 4, AddressHigh, uint16_t(address >> 16));
    putRegister(at + 8, DataLow, uint16_t(word));
    putRegister(at + 12, DataHigh, uint16_t(word >> 16));
    putRegister(at + 16, Command, 3);
}

bool longWrite(uint8_t device, uint8_t* groups, size_t count)
{
    return CVendorRequestV2_I2CLongWrite(device, 0, 0, uint32_t(count * kGroupSize), groups, true) == kRvcSuccess;
}

// An address-only write that points the codec at a register before a read.
bool pointAt(uint8_t device, uint16_t reg)
{
    const uint8_t record[8] = {0, 2, uint8_t(reg >> 8), uint8_t(reg)};
    return CVendorRequestV2_I2CSuperWrite(device, 8, record) == kRvcSuccess;
}

// Loads the erase word's address and issues command 2 to read it. On g_UACDevID 0xB010, each data
// register read is preceded by an address-only write that points at that register. Returns false
// on any failed request, leaving `word` unchanged.
bool readEraseWord(uint8_t device, uint32_t& word)
{
    if (RvcSuperWriteRegister(device, AddressLow, uint16_t(kEraseWord)) != kRvcSuccess
        || RvcSuperWriteRegister(device, AddressHigh, uint16_t(kEraseWord >> 16)) != kRvcSuccess
        || RvcSuperWriteRegister(device, Command, 2) != kRvcSuccess)
        return false;
    const bool point = g_UACDevID == 0xB010;
    uint16_t low = 0;
    uint16_t high = 0;
    if ((point && !pointAt(device, DataLow)) || RvcSuperReadRegister(device, DataLow, low) != kRvcSuccess)
        return false;
    if ((point && !pointAt(device, DataHigh)) || RvcSuperReadRegister(device, DataHigh, high) != kRvcSuccess)
        return false;
    // Example: 0xBEEF in DataLow and 0x0001 in DataHigh give 0x0001BEEF.
    word = uint32_t(low) | uint32_t(high) << 16;
    return true;
}

// Full 12-byte blocks go out three words per long write, and the tail goes one word per write.
// Example: 30 bytes make two blocks covering offsets 0–23, then single writes at 24 and 28; the
// last carries bytes 28–29 plus two 0xFF. Each word goes to base plus its byte offset and is read
// little-endian from data.
bool writeWords(uint8_t device, const uint8_t* data, size_t size, uint32_t base, bool pauseAfterSingles)
{
    if (!data && size > 0)
        return false;
    const size_t blockBytes = kBlockWords * 4;
    const size_t blocks = size / blockBytes;
    uint8_t groups[kBlockWords * kGroupSize];
    for (size_t i = 0; i < blocks; ++i) {
        for (size_t j = 0; j < kBlockWords; ++j) {
            const size_t offset = i * blockBytes + 4 * j;
            putGroup(groups + j * kGroupSize, base + uint32_t(offset), littleWord(data + offset));
        }
        if (!longWrite(device, groups, kBlockWords))
            return false;
    }
    // The remaining words one by one; a partial last word is padded with
    // the erased value so no byte of the image is lost.
    for (size_t offset = blocks * blockBytes; offset < size; offset += 4) {
        uint8_t word[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(word, data + offset, size - offset < 4 ? size - offset : 4);
        putGroup(groups, base + uint32_t(offset), littleWord(word));
        if (!longWrite(device, groups, 1))
            return false;
        if (pauseAfterSingles)
            RvcSleepUs(1);
    }
    return true;
}

RvcStatus windowWrite32(uint8_t device, uint32_t address, uint32_t value)
{
    return WriteI2CRegister_DSP(device, address, value, 4);
}

} // namespace

// Uses fixed pauses: unlock, wait 1 s, write 1 to the erase word, wait 2 s. It then reads the word
// up to 100 times, 500 ms apart (about 50 s more), until it reads 0. Returns false once the polls
// run out.
bool EraseCodecFlash(uint8_t device)
{
    if (WriteI2CRegister_DSP(device, kEraseUnlock, 0x03330333, 2) != kRvcSuccess)
        return false;
    RvcSleepMs(1000);
    if (windowWrite32(device, kEraseWord, 1) != kRvcSuccess)
        return false;
    RvcSleepMs(2000);
    for (unsigned poll = 0; poll < kErasePolls; ++poll) {
        uint32_t word = 0;
        // A failed read is no answer, never the zero of a finished erase.
        if (!readEraseWord(device, word))
            return false;
        if (word == 0)
            return true;
        RvcSleepMs(500);
    }
    std::printf("Erase Flash Fail !\n");
    return false;
}

bool UpdateCodecFlash(uint8_t device, const uint8_t* image, size_t size)
{
    return writeWords(device, image, size, kExtFlashWindow, false);
}

// The first argument is ignored. Writes start at the given address rather than at the window, with
// a 1 µs pause after each single-word write.
bool UpdateCodecFlashMemory(uint32_t, uint8_t device, const uint8_t* data, size_t size, uint32_t address)
{
    return writeWords(device, data, size, address, true);
}

// Sends 28 bytes of setup and reads `size` bytes back in one long read. After four address bytes,
// the setup holds window records laid out as putRegister does: AddressLow and AddressHigh with the
// address halves, and Command 2. Then come the size as four bytes, high byte first, and records
// for DataLow and DataHigh. The first `size` bytes of the buffer go to `out`, so size 0 copies
// nothing.
bool GetCodecFlashMemory(uint32_t, uint8_t device, uint32_t address, size_t size, uint8_t* out)
{
    if (size > kExtFlashMaxRead || (!out && size > 0))
        return false;
    uint8_t buffer[28 + kExtFlashMaxRead] = {
        uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24),
        0x00, 0x01, uint8_t(address >> 8), uint8_t(address),
        0x00, 0x02, uint8_t(address >> 24), uint8_t(address >> 16),
        0x00, 0x00, 0x00, 0x02,
        uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size),
        0x00, 0x03, 0x00, 0x00,
        0x00, 0x04, 0x00, 0x00,
    };
    if (CVendorRequestV2_I2CLongRead(device, 0, 28, buffer, true, uint32_t(size)) != kRvcSuccess)
        return false;
    std::memcpy(out, buffer, size);
    return true;
}

RvcStatus EraseCodecFlashSector(uint8_t device, uint32_t address)
{
    // Packs 0x20 and the address bytes from high to low. Example: address 0x012345 gives
    // 0x45230120, whose bytes from the low end are 20 01 23 45.
    const uint32_t sectorErase = 0x20 | ((address >> 16) & 0xFF) << 8 | ((address >> 8) & 0xFF) << 16
                                 | (address & 0xFF) << 24;
    // Two SPI transfers: the one byte 0x06 with count 1, then the four packed bytes with count 4.
    // After a fixed 100 ms the setup register is cleared; nothing polls for the erase to finish.
    const uint32_t steps[][2] = {
        {kSpiSetup, 8}, {kSpiBytes, 0x06}, {kSpiCount, 1}, {kSpiStart, 1},
        {kSpiBytes, sectorErase}, {kSpiCount, 4}, {kSpiStart, 1},
    };
    for (const auto& step : steps) {
        const RvcStatus status = windowWrite32(device, step[0], step[1]);
        if (status != kRvcSuccess)
            return status;
    }
    RvcSleepMs(100);
    return windowWrite32(device, kSpiSetup, 0);
}

// Maps the reset kind to vendor request 0x20, 0x21 or 0x22, sent with no data. Any other kind
// fails with kRvcUnknownResetKind without sending anything.
RvcStatus Vendor2_Reset(uint16_t value, uint8_t kind)
{
    uint8_t request = 0;
    switch (kind) {
    case kResetKindRom: request = 0x20; break;
    case kResetKindRomEx: request = 0x21; break;
    case kResetKindCode: request = 0x22; break;
    default: return kRvcUnknownResetKind;
    }
    return Proxy_SendVendorCmd(0x40, request, value, 0, 0, nullptr);
}

RvcStatus RsCam_ResetAndReopenEx(uint16_t value, uint8_t kind, uint32_t, int timeoutMs, uint32_t settleMs)
{
    uint8_t id[2] = {0, 0};
    if (RH_ReadMem(0xFE21, id, sizeof id) != kRvcSuccess)
        id[0] = id[1] = 0;
    // Unlike readDevId, this keeps the whole low byte, so bytes 0x13 and 0xB7 give 0xB013, which
    // adds 2 s after settleMs.
    const uint16_t devId = uint16_t((id[1] & 0xF0) << 8 | id[0]);
    const uint8_t one = 1;
    RH_WriteMem(0xFF92, &one, 1);
    const bool extraWait = devId == 0xB013 || devId == 0xB014;
    int waited = 0;
    RvcStatus status = Vendor2_Reset(value, kind);
    // Retries every 300 ms. With timeoutMs 15000 the loop gives up at 15.3 s of waiting after 52
    // tries. A timeout of 0 or less retries until one of the hopeless statuses comes back.
    while (status != kRvcSuccess) {
        // A handle whose device went away never answers again.
        const bool hopeless = status == kRvcUnknownResetKind || status == kRvcNoDeviceOpen || status == kRvcDeviceGone;
        if (hopeless || (timeoutMs > 0 && waited > timeoutMs))
            return status;
        RvcSleepMs(300);
        waited += 300;
        status = Vendor2_Reset(value, kind);
    }
    RvcSleepMs(settleMs);
    if (extraWait)
        RvcSleepMs(2000);
    return kRvcSuccess;
}

// Sends the kResetKindCode reset (request 0x22) with a 15 s retry limit. On failure it closes the
// device and prints the status.
bool UVC_ResetToRom(uint32_t, uint32_t settleMs)
{
    const RvcStatus status = RsCam_ResetAndReopenEx(0, kResetKindCode, 0, 15000, settleMs);
    if (status == kRvcSuccess)
        return true;
    RH_Close();
    std::printf("Return Value: %d.\n", status);
    return false;
}

int UpdateExtCodecFW(uint8_t device, const uint8_t* image, size_t size)
{
    std::printf("UpdateCodecFW\n");
    if (!image || size == 0) {
        std::printf("UpdateCodecFW no image\n");
        return -1;
    }
    if (!RH_Open()) {
        std::printf("UpdateCodecFW opend failed\n");
        return -1;
    }
    int result = 0;
    // A failed erase skips the write, but the reset still runs.
    if (!EraseCodecFlash(device)) {
        std::printf("UpdateCodecFW EraseCodecFlash failed\n");
        result = -6000;
    } else {
        result = UpdateCodecFlash(device, image, size) ? 0 : -7000;
    }
    // A failed reset returns -10000 regardless of what the erase or write gave, with the device
    // closed. After a good reset the device is closed and opened again, and the result of that
    // open is not checked.
    if (!UVC_ResetToRom(64, 2000)) {
        RH_Close();
        std::printf("UpdateCodecFW Reset failed\n");
        return -10000;
    }
    RH_Close();
    RH_Open();
    return result;
}
