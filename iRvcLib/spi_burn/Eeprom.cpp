/*
 * Handles protected writes to the SPI flash that holds the vendor configuration, using
 * extension-unit memory and flash requests on a device that is already open. EEPROMWrite4 is the
 * main path. It maps a memory type to a kind with GetEepromInfo and lifts write protection for
 * that kind. It then erases one sector through the codec's flash-controller registers, writes,
 * reads back and compares, restores protection and resets the codec into its code. The disable
 * step saves the codec's pin bytes in the four g_old_ globals and the enable step reads them back
 * from there, so disable has to run first. The string functions read the configuration at 0xF000,
 * edit or search its descriptors, and call RH_Close when they finish.
 */
#include "Eeprom.h"

#include "ExtUnit.h"
#include "RtsFun.h"
#include "RvcSleep.h"
#include "RvcUsb.h"
#include "VendorConfig.h"

#include <cstdio>
#include <vector>

// Pin bytes saved by EEPROM_DISABLEWRITEPROTECT for kind 8 and written back, with the protection
// bits changed, by EEPROM_ENABLEWRITEPROTECT. The second pair is read only on codecs that use a
// second pin.
uint8_t g_old_GPIO_Dir = 0;
uint8_t g_old_GPIO_Status = 0;
uint8_t g_old_GPIO_Dir2 = 0;
uint8_t g_old_GPIO_Status2 = 0;

namespace {

// Codec memory addresses of the direction and level bytes of the pin that drives flash protection.
// `second` adds bit 2 at 0xFEA1 and 0xFEA7.
struct Pins
{
    uint16_t direction;
    uint16_t level;
    bool second;
};

bool readDevId(uint16_t& devId)
{
    uint8_t id[2] = {0, 0};
    if (CExtUnitBase_ReadMem(0xFE21, id, 2) != kRvcSuccess)
        return false;
    // Keeps only the high nibble of each ID byte, so bytes 0x12 and 0xB3 give 0x0010 | 0xB000 =
    // 0xB010. When the memory read fails, devId is left untouched.
    devId = uint16_t((id[0] & 0xF0) | (id[1] & 0xF0) << 8);
    return true;
}

Pins pinsOf(uint16_t devId)
{
    // Only 0xB010, 0xF010 and 0xC010 use the pins at 0xFEC0/0xFEC6. Every other ID, an unknown one
    // included, falls back to 0xFEA0/0xFEA6. The second pin applies only to 0xF000, 0xE000 and
    // 0xD000.
    const bool first = devId == 0xB010 || devId == 0xF010 || devId == 0xC010;
    const bool second = devId == 0xF000 || devId == 0xE000 || devId == 0xD000;
    return first ? Pins{0xFEC0, 0xFEC6, second} : Pins{0xFEA0, 0xFEA6, second};
}

bool readByte(uint16_t address, uint8_t& value)
{
    return CExtUnitBase_ReadMem(address, &value, 1) == kRvcSuccess;
}

bool writeByte(uint16_t address, uint8_t value)
{
    return CExtUnitBase_WriteMem(address, &value, 1) == kRvcSuccess;
}

// Kind 6 is kind 11 on the 0x8010 codec.
bool effectiveKind(uint32_t& kind)
{
    uint16_t devId = 0;
    if (!readDevId(devId))
        return false;
    if (devId == 0x8010 && kind == 6)
        kind = 11;
    return true;
}

const char* stringLabel(uint8_t id)
{
    switch (id) {
    case 1: return "iManufacturer   : \n";
    case 2: return "iProduct   : \n";
    default: return "iSerialNumber   : \n";
    }
}

} // namespace

bool GetEepromInfo(uint32_t type, uint32_t& kind, uint32_t& size)
{
    static const struct
    {
        uint32_t kind, size;
    } table[] = {
        {7, 8192}, {8, 65536}, {8, 65536}, {8, 65536}, {8, 65536}, {1, 128}, {2, 256}, {3, 512}, {4, 2048},
        {6, 8192}, {6, 16384}, {5, 512}, {6, 8192}, {6, 8192}, {6, 16384}, {6, 8192}, {6, 16384}, {6, 4096},
        {6, 4096}, {6, 8192}, {5, 2048}, {9, 16384}, {8, 131072}, {10, 16384}, {11, 8192}, {12, 8192},
    };
    // Types are 1-based, so type 2 reads table[1] and gives kind 8 with 65536 bytes, the pair
    // RsAudio_EEPROMWriteString relies on. Type 0 and any type past the 26 entries return false
    // and leave kind and size unchanged.
    if (type < 1 || type > sizeof table / sizeof table[0])
        return false;
    kind = table[type - 1].kind;
    size = table[type - 1].size;
    return true;
}

// Saves the pin bytes, then drives the protection pin (and the second pin where used) high as an
// output. It clears the flash status register and then re-reads it once per second while bit 0
// stays set, up to kRtsBusyWaits more reads. Returns true only when a read shows bit 0 clear. Any
// failed request returns false at once, possibly after some pins have already changed.
bool SPI_SF_DisableWriteProtect(uint8_t& dir, uint8_t& level, uint8_t& dir2, uint8_t& level2)
{
    uint16_t devId = 0;
    if (!readDevId(devId))
        return false;
    const Pins pins = pinsOf(devId);
    // The original bytes are read before anything is written, so the out arguments hold the values
    // that were there before.
    if (!readByte(pins.direction, dir) || !readByte(pins.level, level))
        return false;
    if (pins.second && (!readByte(0xFEA1, dir2) || !readByte(0xFEA7, level2)))
        return false;
    if (!writeByte(pins.direction, uint8_t(dir | 0x01)) || !writeByte(pins.level, uint8_t(level | 0x01)))
        return false;
    if (pins.second && (!writeByte(0xFEA1, uint8_t(dir2 | 0x04)) || !writeByte(0xFEA7, uint8_t(level2 | 0x04))))
        return false;
    if (CExtUnitBase_SPI_SF_WriteSr(0x00) != kRvcSuccess)
        return false;
    uint8_t sr = 0;
    bool ok = CExtUnitBase_SPI_SF_ReadSr(sr) == kRvcSuccess;
    for (unsigned waits = 0; ok && (sr & 0x01) && waits < kRtsBusyWaits; ++waits) {
        RvcSleepMs(1000);
        ok = CExtUnitBase_SPI_SF_ReadSr(sr) == kRvcSuccess;
    }
    return ok && !(sr & 0x01);
}

// Writes the saved levels back with the protection bits cleared while keeping the pins as outputs,
// then writes 0x8C to the status register. The arguments are meant to be the bytes
// SPI_SF_DisableWriteProtect saved.
bool SPI_SF_EnableWriteProtect(uint8_t dir, uint8_t level, uint8_t dir2, uint8_t level2)
{
    uint16_t devId = 0;
    if (!readDevId(devId))
        return false;
    const Pins pins = pinsOf(devId);
    if (!writeByte(pins.level, uint8_t(level & 0xFE)) || !writeByte(pins.direction, uint8_t(dir | 0x01)))
        return false;
    if (pins.second && (!writeByte(0xFEA1, uint8_t(dir2 | 0x04)) || !writeByte(0xFEA7, uint8_t(level2 & 0xFB))))
        return false;
    return CExtUnitBase_SPI_SF_WriteSr(0x8C) == kRvcSuccess;
}

bool EEPROM_DISABLEWRITEPROTECT(uint32_t kind)
{
    // Kinds 1–4 and 10 need no action and succeed, and kind 8 goes through the pins and status
    // register. Kinds 5–7 return false. Every other kind prints an error and fails, including 11,
    // which is what kind 6 becomes on the 0x8010 codec.
    if (!effectiveKind(kind))
        return false;
    if ((kind >= 1 && kind <= 4) || kind == 10)
        return true;
    if (kind == 8)
        return SPI_SF_DisableWriteProtect(g_old_GPIO_Dir, g_old_GPIO_Status, g_old_GPIO_Dir2, g_old_GPIO_Status2);
    if (kind >= 5 && kind <= 7)
        return false;
    std::printf("Error memory type!");
    return false;
}

bool EEPROM_ENABLEWRITEPROTECT(uint32_t kind)
{
    if (!effectiveKind(kind))
        return false;
    // Here kinds 5–7 succeed without any action, whereas the disable side returns false for them.
    if ((kind >= 1 && kind <= 7) || kind == 10)
        return true;
    if (kind == 8)
        return SPI_SF_EnableWriteProtect(g_old_GPIO_Dir, g_old_GPIO_Status, g_old_GPIO_Dir2, g_old_GPIO_Status2);
    std::printf("Error memory type!");
    return false;
}

// Erases the flash sector at `address` by writing the codec's flash-controller registers one by
// one, then polls the control byte at 0xFCE0. `result` stays 1 until a step fails, and each later
// stage runs only while it is still 1.
int EEPROM_EraseSectorForU2(uint32_t address)
{
    int result = 1;
    uint8_t id[8] = {};
    RvcStatus status = CExtUnitBase_SPI_SF_ReadID(id);
    if (status != kRvcSuccess)
        return status;
    // Flash IDs with these bytes at positions 1 and 2 get erase command 0xD7, and all others get
    // 0x20. The address goes into 0xFCE9–0xFCEB low byte first, and the final write of 0x82 to
    // 0xFCE0 starts the operation.
    const bool d7 = (id[1] == 0x9D && id[2] == 0x7B) || (id[1] == 0x9D && id[2] == 0x05)
                    || (id[1] == 0x7F && id[2] == 0x9D);
    const uint8_t command = d7 ? 0xD7 : 0x20;
    const uint16_t steps[][2] = {
        {0xFE96, 0x7B}, {0xFEB8, 0x82}, {0xFE9D, 0x1F}, {0xFCE2, 0x06}, {0xFCE1, 0x00}, {0xFCE8, command},
        {0xFCE9, uint16_t(address & 0xFF)}, {0xFCEA, uint16_t(address >> 8 & 0xFF)},
        {0xFCEB, uint16_t(address >> 16 & 0xFF)}, {0xFCE7, 0x01}, {0xFCEE, 0x05}, {0xFCED, 0x06},
        {0xFCFC, 0x00}, {0xFCFB, 0xFF}, {0xFCE0, 0x82},
    };
    for (const auto& step : steps) {
        const uint8_t value = uint8_t(step[1]);
        status = CExtUnitBase_WriteMem(step[0], &value, 1);
        if (status != kRvcSuccess) {
            result = status;
            break;
        }
    }
    uint8_t control = 0;
    if (result == 1) {
        bool done = false;
        // Up to 41 reads, the first at once and the rest one second apart, so about 40 s pass
        // before giving up with -40. Bit 0x40 of the control byte marks completion.
        for (int read = 0; read < 41 && result == 1; ++read) {
            if (read > 0)
                RvcSleepMs(1000);
            status = CExtUnitBase_ReadMem(0xFCE0, &control, 1);
            if (status != kRvcSuccess)
                result = status;
            else if (control & 0x40)
                done = true;
            if (done)
                break;
        }
        if (result == 1 && !done)
            result = -40;
    }
    // A fresh read after completion; bit 0x08 set means the controller reported an error, which
    // gives -10.
    if (result == 1) {
        status = CExtUnitBase_ReadMem(0xFCE0, &control, 1);
        result = status != kRvcSuccess ? status : (control & 0x08) ? -10 : 1;
    }
    if (result != 1) {
        std::printf("%s , erasing failed  \n", __func__);
        CExtUnitBase_ReadMem(0xFCE0, &control, 1);
    }
    return result;
}

int EEPROMWrite4(uint32_t type, uint32_t length, uint32_t address, const uint8_t* data)
{
    uint32_t kind = 0;
    uint32_t size = 0;
    if (!GetEepromInfo(type, kind, size))
        return -1;
    // Example: type 2 is kind 8 with 65536 bytes, so a 4096-byte write passes the size checks.
    // Length is also capped at 0xFFFF because it travels as a 16-bit count.
    if (!data || length == 0 || length > size || length > 0xFFFF)
        return -43;
    if (!EEPROM_DISABLEWRITEPROTECT(kind))
        return -7;
    std::printf("Step: Disable Write Protection.... \n");
    if (EEPROM_EraseSectorForU2(address) != 1)
        return -6;
    std::printf("Step: Erase Sector.... \n");
    // A write that did not take is reported, not hidden behind the
    // protection's result.
    bool written = false;
    if (CExtUnitBase_SPI_SF_Write(address, data, uint16_t(length)) != kRvcSuccess) {
        std::printf("\nUpdate Flash Fail \n");
    } else {
        std::printf("Step: WriteFlash.... \n");
        std::vector<uint8_t> back(length, 0);
        if (CExtUnitBase_SPI_SF_Read(address, back.data(), uint16_t(length)) != kRvcSuccess) {
            std::printf("\nRead Updated Flash Fail \n");
        } else {
            std::printf("Step: ReadFlash.... \n");
            // Byte-for-byte comparison of the read-back copy. On a mismatch, every differing byte
            // is printed with its offset.
            written = std::equal(back.begin(), back.end(), data);
            if (!written) {
                std::printf("\nCompare Write and Read Flash Fail \n");
                for (uint32_t i = 0; i < length; ++i)
                    if (back[i] != data[i])
                        std::printf("%s, pData[%u]=0x%x, lpBckData[%u]=0x%x \n", __func__, i, data[i], i, back[i]);
            } else {
                std::printf("Step: Verify done.... \n");
            }
        }
    }
    // Protection is restored whether or not the write took, and a protection failure (-7) outranks
    // a bad write (-5). The reset into the code runs on every path that reaches this point, and a
    // failed reset is only printed.
    int result = EEPROM_ENABLEWRITEPROTECT(kind) ? 1 : -7;
    std::printf("Step: Enable Write Protection.... \n");
    if (result == 1 && !written)
        result = -5;
    if (!RtsFun_ResetAndWait(kRtsResetToCode))
        std::printf("Fail to Reset to Flash Code\n");
    return result;
}

int RsAudio_EEPROMWriteString(uint8_t id, const std::string& text)
{
    if (id < 1 || id > 3) {
        std::printf("Does NOT support this String ID \n");
        return 0;
    }
    // Rebuilds the whole 4096-byte configuration block: it reads the block, drops the descriptors
    // of this id, adds the new string and writes it back through EEPROMWrite4 with type 2. If any
    // step before the write fails, result stays -1 and the flash is not written.
    CReadVendorConfig_Reset();
    std::vector<uint8_t> buffer(kVendorConfigWriteSize, 0);
    int result = -1;
    size_t offset = 0;
    if (CExtUnitBase_SPI_SF_Read(kVendorConfigFlashAddress, buffer.data(), uint16_t(buffer.size())) == kRvcSuccess
        && RemoveDescType(buffer.data(), buffer.size(), id)
        && SetDescStringToFW(buffer.data(), buffer.size(), text, id, offset))
        result = EEPROMWrite4(2, uint32_t(buffer.size()), kVendorConfigFlashAddress, buffer.data());
    RH_Close();
    return result;
}

int RsAudio_EEPROMReadString(uint8_t id, std::string& dest)
{
    if (id < 1 || id > 3) {
        std::printf("Does NOT support this String ID \n");
        return 0;
    }
    // Reads 4064 bytes from 0xF000, hands them to the vendor-config parser and walks at most
    // descCount descriptors. When several match, dest ends up with the last one. dest stays
    // unchanged when none matches or the read fails.
    CReadVendorConfig_Reset();
    std::vector<uint8_t> buffer(kVendorConfigReadSize, 0);
    const RvcStatus status = CExtUnitBase_SPI_SF_Read(kVendorConfigFlashAddress, buffer.data(), uint16_t(buffer.size()));
    if (status == kRvcSuccess) {
        CReadVendorConfig_SetConfigData(buffer.data(), buffer.size());
        const VendorConfigGlobal* global = CReadVendorConfig_GetGlobalDescriptor();
        for (unsigned i = 0; global && i < global->descCount; ++i) {
            const VendorDescriptor* d = CReadVendorConfig_GetNextDescriptor();
            if (!d)
                break;
            if (d->type != id)
                continue;
            std::printf("%s", stringLabel(id));
            std::printf("%s \n", d->text.c_str());
            dest = d->text;
        }
    }
    RH_Close();
    return status;
}
