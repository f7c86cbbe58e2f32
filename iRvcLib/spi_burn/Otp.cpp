/*
 * Programs an image into the codec's OTP memory. A block table records where each written block
 * lies, and a correction table patches single bytes that failed to program. eepromWrite checks the
 * image and may switch some devices to download firmware, then calls eepromWriteAssign.
 * eepromWriteAssign splits the image into a code part and a configuration part with
 * getVDCodeTypeForDown. It writes each part with OTPWrite, reads it back with corrections applied,
 * compares it, and records it with OTPWriteBlock. OTPWrite picks the block entry and start
 * address, then writes in 4096-byte chunks. OTPAnalyzeECC files the failing addresses in slots,
 * and OTPReduant programs a correction for each. The m-prefixed globals carry this state between
 * calls, so OTPWrite must run before OTPWriteBlock or OTPFailAction.
 */
#include "Otp.h"

#include "ExtUnit.h"
#include "RvcSleep.h"
#include "RvcUsb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// Staging buffers: the code part and the configuration part filled by getVDCodeTypeForDown, and
// OTPWrite's working copy, which OTPConvertBinaryData alters.
uint8_t mpDataOTPCode[kOtpImageMax];
uint8_t mpDataOTPConfig[kOtpImageMax];
uint8_t mpDataOTP[kOtpImageMax];
uint32_t mdwDataOTPCodeSize = 0;
uint32_t mdwDataOTPCofigSize = 0;
uint32_t mdwDataOTPSize = 0;

// mwLastAddr and mwLastLen describe the last used block before the selected entry, as found by
// OTPCheckVDInfo. Their sum becomes mwStartAddr.
uint16_t mwLastAddr = 0;
uint16_t mwLastLen = 0;
uint16_t mwStartAddr = 0;
// Where the area lost to a failed write ends, as set by OTPAnalyzeECC. kOtpNoAddress means that no
// failure address is known, so the whole block counts as lost.
uint16_t mwCurAddr = kOtpNoAddress;
// The entry the new block goes into (OTPReduantVDFlag moves it forward), and the last valid entry
// found before this write.
int miSelBlock = 0;
int miPreSelBlock = 0;
// Set once OTPWrite has chosen an entry and a start address. OTPFailAction records nothing before
// that.
bool mbNeedWriteBlock = false;

// Parallel failure slots: address, intended byte and in-use flag.
uint16_t mwFailAddr[kOtpFailSlots];
uint8_t mbyFailValue[kOtpFailSlots];
bool mbFailFlag[kOtpFailSlots];
// One-based indexes of the valid corrections lying before the new block, filled by
// OTPGetTotalErrorNum; 0 marks an unused place.
uint8_t mbyECCNO[kOtpFailSlots];

// muVDFLagNum is the number of free block entries. muVirtualECCNum is the number of correction
// entries still usable, and OTPReduant lowers it on each attempt. muSubECCNum is the number of
// pending corrections beyond the block. muExecECCNum is the number of new failures still accepted
// during the write. muTotalErrorNum is the number of failures waiting in slots. muCurErrorNum is
// the count in the last report.
unsigned muVDFLagNum = 0;
unsigned muVirtualECCNum = 0;
unsigned muSubECCNum = 0;
unsigned muActualECCNum = 0;
unsigned muExecECCNum = 0;
unsigned muTotalErrorNum = 0;
unsigned muCurErrorNum = 0;

namespace {

// OTP reads and writes are split into requests of at most 4096 bytes.
constexpr size_t kOtpChunk = 4096;
// The budget used when programming table entries and withdrawals.
constexpr uint16_t kOtpBudget = 8;
constexpr size_t kBlockTableSize = kOtpBlockEntries * kOtpBlockEntrySize;
constexpr size_t kCorrectionTableSize = kOtpCorrectionEntries * kOtpCorrectionEntrySize;
// The descriptor after the header, chip version and EEPROM information.
constexpr size_t kCodeDescOffset = 15;
constexpr uint8_t kCodeDescType = 0x27;

// A block-table entry: start and length stored high byte first, then the flag. `free` means every
// byte is still zero.
struct BlockEntry
{
    uint16_t start;
    uint16_t length;
    uint8_t flag;
    bool free;
};

// A correction-table entry: the target address (high byte first), the replacement byte and the
// flag. A pending entry is valid but its value is still 0; OTPReduantDetail reuses one for its own
// address before taking a free entry.
struct Correction
{
    uint16_t address;
    uint8_t value;
    uint8_t flag;
    bool free;
    bool valid() const { return flag == kOtpFlagCorrection; }
    bool pending() const { return valid() && value == 0; }
};

uint16_t blockEntryAddress(int index)
{
    return uint16_t(kOtpBlockTable + index * kOtpBlockEntrySize);
}

uint16_t correctionAddress(int index)
{
    return uint16_t(kOtpCorrectionTable + index * kOtpCorrectionEntrySize);
}

// The whole table is read in one OTPReadCmd. On failure, `entries` is left unset and false is
// returned.
bool readBlockTable(BlockEntry (&entries)[kOtpBlockEntries])
{
    uint8_t raw[kBlockTableSize] = {};
    if (!OTPReadCmd(kOtpBlockTable, sizeof raw, raw))
        return false;
    for (unsigned i = 0; i < kOtpBlockEntries; ++i) {
        const uint8_t* e = raw + i * kOtpBlockEntrySize;
        entries[i] = {uint16_t(e[0] << 8 | e[1]), uint16_t(e[2] << 8 | e[3]), e[4],
                      std::all_of(e, e + kOtpBlockEntrySize, [](uint8_t b) { return b == 0; })};
    }
    return true;
}

bool readCorrections(Correction (&entries)[kOtpCorrectionEntries])
{
    uint8_t raw[kCorrectionTableSize] = {};
    if (!OTPReadCmd(kOtpCorrectionTable, sizeof raw, raw))
        return false;
    for (unsigned i = 0; i < kOtpCorrectionEntries; ++i) {
        const uint8_t* e = raw + i * kOtpCorrectionEntrySize;
        entries[i] = {uint16_t(e[0] << 8 | e[1]), e[2], e[3],
                      std::all_of(e, e + kOtpCorrectionEntrySize, [](uint8_t b) { return b == 0; })};
    }
    return true;
}

// Programs the bytes and reads the fail report: the number of failed cells,
// or -1 when nothing could be written or the report read.
int programAndReport(uint16_t address, const uint8_t* data, uint16_t length)
{
    if (uvcOTPWrite(address, kOtpBudget, length, data) != kRvcSuccess)
        return -1;
    uint8_t report[kOtpFailReportSize] = {};
    if (uvcOTPReadProgramFailAddr(sizeof report, report) != kRvcSuccess)
        return -1;
    // Byte 0 of the report is the failed-cell count.
    return report[0];
}

// Programs the bits still clear, which leaves 0xFF everywhere.
bool withdraw(uint16_t address, unsigned length)
{
    uint8_t bytes[kOtpBlockEntrySize] = {};
    // At most one entry's worth of bytes. For example, a flag byte 0x5A is programmed with 0xA5
    // and ends as 0xFF, which is neither a valid flag nor free.
    length = std::min<unsigned>(length, sizeof bytes);
    if (!OTPReadCmd(address, length, bytes))
        return false;
    for (unsigned i = 0; i < length; ++i)
        bytes[i] = uint8_t(~bytes[i]);
    // Only a failed request returns false; cells reported as failed do not.
    return programAndReport(address, bytes, uint16_t(length)) >= 0;
}

bool withdrawCorrection(int index)
{
    // Byte 3 of a correction is its flag, so withdrawing it makes valid() false.
    return withdraw(uint16_t(correctionAddress(index) + 3), 1);
}

bool withdrawBlockFlag(int index)
{
    // Byte 4 of a block entry is its flag.
    return withdraw(uint16_t(blockEntryAddress(index) + 4), 1);
}

// The correction entry whose address lies in the block entry at
// `entryAddress`: its index, -1 for none, -2 when the table cannot be read.
int correctionTargeting(uint16_t entryAddress, bool validOnly)
{
    Correction corrections[kOtpCorrectionEntries];
    if (!readCorrections(corrections))
        return -2;
    for (int i = 0; i < int(kOtpCorrectionEntries); ++i) {
        const Correction& c = corrections[i];
        // With validOnly false, withdrawn corrections still match. OTPBlockValid therefore rejects
        // an entry that any correction has ever pointed into.
        if ((!validOnly || c.valid()) && c.address >= entryAddress
            && c.address < entryAddress + kOtpBlockEntrySize)
            return i;
    }
    return -1;
}

// The entry being written by OTPWriteBlock and OTPWriteBlockFail.
uint8_t g_entry[kOtpBlockEntrySize];

bool writeBlockEntry(uint16_t start, uint16_t length, uint8_t flag)
{
    // Needs writing enabled and miSelBlock inside the table.
    if (!OTPWriteEnale() || miSelBlock < 0 || miSelBlock >= int(kOtpBlockEntries))
        return false;
    const uint8_t entry[kOtpBlockEntrySize] = {uint8_t(start >> 8), uint8_t(start), uint8_t(length >> 8),
                                               uint8_t(length), flag};
    std::memcpy(g_entry, entry, sizeof entry);
    const uint16_t at = blockEntryAddress(miSelBlock);
    const int failed = programAndReport(at, g_entry, kOtpBlockEntrySize);
    if (failed < 0)
        return false;
    // If cells fail, OTPReduantVDFlag withdraws this entry and moves the bytes to a later one.
    return failed == 0 || OTPReduantVDFlag(at, kOtpBlockEntrySize, miSelBlock);
}

bool blockCovers(uint8_t flag, uint16_t address)
{
    BlockEntry entries[kOtpBlockEntries];
    if (!readBlockTable(entries))
        return false;
    return std::any_of(std::begin(entries), std::end(entries), [&](const BlockEntry& e) {
        // The end is computed in 32 bits, so a block ending at 0x10000 does not wrap to 0. An
        // unreadable table counts as not covered.
        return e.flag == flag && address >= e.start && uint32_t(address) < uint32_t(e.start) + e.length;
    });
}

// Withdraws the flags of entries below `limit` that carry this kind's flag. Clearing the table on
// an OTP can only happen by such withdrawal.
void withdrawBlocksBelow(int limit, bool isCode)
{
    BlockEntry entries[kOtpBlockEntries];
    if (!readBlockTable(entries))
        return;
    const uint8_t flag = isCode ? kOtpFlagCode : kOtpFlagConfig;
    for (int i = 0; i < limit && i < int(kOtpBlockEntries); ++i)
        if (entries[i].flag == flag)
            withdrawBlockFlag(i);
    uint8_t report[kOtpFailReportSize] = {};
    uvcOTPReadProgramFailAddr(sizeof report, report);
}

// Places the new block: the first free entry after the valid ones, the
// block after the last of them.
bool OTPCheckVDInfo(uint32_t size)
{
    // Remembered before the search so that miSelBlock can go back to it when the block does not
    // fit.
    miPreSelBlock = OTPGetPreVDBlock();
    BlockEntry entries[kOtpBlockEntries];
    if (!readBlockTable(entries))
        return false;
    int selected = -1;
    uint16_t lastAddr = 0;
    uint16_t lastLen = 0;
    for (int i = 0; i < int(kOtpBlockEntries); ++i) {
        // OTPBlockValidAndSet may program the device: it withdraws an entry that a valid
        // correction targets, and that entry is then skipped without updating the last block.
        if (!OTPBlockValidAndSet(blockEntryAddress(i), i))
            continue;
        if (entries[i].free) {
            selected = i;
            break;
        }
        // Each used entry before the first free one moves the end of the used data. For example, a
        // start of 0x0100 with length 0x0200 puts the new block at 0x0300.
        lastAddr = entries[i].start;
        lastLen = entries[i].length;
    }
    if (selected < 0) {
        std::printf("OTP block table full \n");
        return false;
    }
    miSelBlock = selected;
    mwLastAddr = lastAddr;
    mwLastLen = lastLen;
    // Summed in 32 bits, so 0x0300 plus the size must stay at or below kOtpDataEnd without
    // wrapping.
    if (uint32_t(lastAddr) + lastLen + size > kOtpDataEnd) {
        std::printf("OTP full: 0x%X bytes do not fit after 0x%X \n", unsigned(size), unsigned(lastAddr + lastLen));
        miSelBlock = miPreSelBlock;
        return false;
    }
    return true;
}

// Counts the correction entries left for the new block and the budget.
bool OTPGetTotalErrorNum(uint16_t start, uint32_t size)
{
    Correction corrections[kOtpCorrectionEntries];
    if (!readCorrections(corrections))
        return false;
    unsigned usable = 0;
    unsigned reserved = 0;
    unsigned before = 0;
    std::fill(std::begin(mbyECCNO), std::end(mbyECCNO), 0);
    for (unsigned i = 0; i < kOtpCorrectionEntries; ++i) {
        const Correction& c = corrections[i];
        // Free entries are usable.
        if (c.free) {
            ++usable;
        } else if (c.valid()) {
            // Valid corrections below the block are listed in mbyECCNO so that OTPClearECC can
            // withdraw them later.
            if (c.address < start) {
                if (before < kOtpFailSlots)
                    mbyECCNO[before++] = uint8_t(i + 1);
            } else if (uint32_t(c.address) < uint32_t(start) + size) {
                // A pending correction inside the block also counts as usable, since
                // OTPReduantDetail can complete it.
                usable += c.pending() ? 1 : 0;
            } else if (c.pending() && c.address < kOtpDataEnd) {
                // Pending corrections beyond the block and below the data end are reserved.
                ++reserved;
            }
        }
    }
    muVirtualECCNum = usable;
    muSubECCNum = reserved;
    muActualECCNum = usable;
    // Reserved corrections take slots first. With usable 5 and reserved 2, the write may accept
    // min(5, kOtpFailSlots - 2) new failures. A reserved count at or above the slot count gives 0.
    muExecECCNum = std::min(usable, kOtpFailSlots - std::min(reserved, kOtpFailSlots));
    return true;
}

// A pending correction inside the new block takes the cell's byte: the bits
// already programmed are left out and the intended byte becomes a failure
// to correct.
bool OTPConvertBinaryData(uint16_t start, uint32_t size, uint8_t* data)
{
    Correction corrections[kOtpCorrectionEntries];
    if (!readCorrections(corrections))
        return false;
    for (const Correction& c : corrections) {
        if (!c.pending() || c.address < start || uint32_t(c.address) >= uint32_t(start) + size)
            continue;
        uint8_t cell = 0;
        if (!OTPReadCmd(c.address, 1, &cell))
            return false;
        // The cell's set bits are cleared from the data byte, and the intended byte is filed as a
        // failure for a correction to carry.
        OTPChangeBinaryData(cell, data[c.address - start], c.address);
    }
    return true;
}

// An address already filed in a slot is not counted again when a later report repeats it.
bool heldInSlot(uint16_t address)
{
    for (unsigned i = 0; i < kOtpFailSlots; ++i)
        if (mbFailFlag[i] && mwFailAddr[i] == address)
            return true;
    return false;
}

bool freeSlotLeft()
{
    return std::find(std::begin(mbFailFlag), std::end(mbFailFlag), false) != std::end(mbFailFlag);
}

// The first byte must be 0x60. A configuration-only option checks only pass 1. The checks fill the
// staging buffers as they go.
bool imagePasses(uint16_t option, const uint8_t* image, size_t length)
{
    if (length < 1 || image[0] != 0x60) {
        std::printf("OTP image: wrong mode \n");
        return false;
    }
    for (int pass = option == kOtpConfigOnly ? 1 : 0; pass < 2; ++pass)
        if (getVDCodeTypeForDown(pass, image, length, option) == 0)
            return false;
    return true;
}

uint16_t readDeviceId(RvcStatus& status)
{
    uint8_t id[2] = {};
    status = uvcReadMem(0xFE21, sizeof id, id);
    // The high nibble of each byte is kept. For example, 0x1B and 0xB2 give 0x10 | 0xB000 =
    // 0xB010. The value is computed even when the read fails, so `status` must be checked.
    return uint16_t((id[0] & 0xF0) | (id[1] & 0xF0) << 8);
}

// Opens the codec, `attempts` times at most, `pauseMs` apart.
RvcStatus reopen(unsigned attempts, uint32_t pauseMs)
{
    RvcStatus status = kRvcError;
    for (unsigned i = 0; i < attempts; ++i) {
        if (i > 0)
            RvcSleepMs(pauseMs);
        status = openDevice();
        if (status == kRvcSuccess)
            break;
    }
    return status;
}

} // namespace

int eepromWrite(uint16_t option, const uint8_t* image, size_t length)
{
    // The mode picks the refusal code: -27 for an image starting with 0x60, -20 otherwise.
    const int mode = image && length > 0 && image[0] == 0x60 ? 1 : 0;
    // A bad image is refused before the codec is reset or written.
    if (!image || !imagePasses(option, image, length)) {
        closeDevice();
        return mode != 1 ? -20 : -27;
    }
    RvcStatus status = kRvcSuccess;
    const uint16_t devId = readDeviceId(status);
    uint8_t flag = 0;
    if (status == kRvcSuccess)
        status = uvcReadMem(0xC2A8, 1, &flag);
    if (status != kRvcSuccess) {
        closeDevice();
        return status;
    }
    // A nonzero byte at 0xC2A8 on one of these three ids switches the codec to download firmware.
    // The device is then reopened for up to 20 tries, 500 ms apart.
    if (flag != 0 && (devId == 0xB010 || devId == 0xF010 || devId == 0xC010)) {
        status = uvcResetToDLFW(5);
        closeDevice();
        if (status != kRvcSuccess)
            return -22;
        RvcSleepMs(100);
        status = reopen(20, 500);
        if (status != kRvcSuccess)
            return status;
    }
    // After both parts are written, the codec is reset to ROM. The device must reopen within 20
    // tries, 1000 ms apart, after a 2-second wait, or -41 is returned.
    const int result = eepromWriteAssign(option, image, length, mode);
    if (result < 0) {
        closeDevice();
        return result;
    }
    std::printf("Step: Reset device... \n");
    if (uvcResetToRom() != kRvcSuccess) {
        closeDevice();
        return -23;
    }
    closeDevice();
    RvcSleepMs(2000);
    if (reopen(20, 1000) != kRvcSuccess)
        return -41;
    closeDevice();
    return 0;
}

int eepromWriteAssign(uint16_t option, const uint8_t* image, size_t length, int mode)
{
    if (mode != 1)
        return -20;
    // Pass 0 writes the code part and pass 1 the configuration part. A result of 2 from
    // getVDCodeTypeForDown means that the pass has nothing to write.
    for (int pass = 0; pass < 2; ++pass) {
        const bool isCode = pass == 0;
        if (isCode && option == kOtpConfigOnly)
            continue;
        const uint8_t built = getVDCodeTypeForDown(pass, image, length, option);
        if (built == 2)
            continue;
        if (built == 0)
            return -27;
        const uint8_t* data = isCode ? mpDataOTPCode : mpDataOTPConfig;
        const uint32_t size = isCode ? mdwDataOTPCodeSize : mdwDataOTPCofigSize;

        std::printf("Step: OTPWrite... \n");
        // The write goes wherever OTPWrite places it. Its first and last arguments are not read.
        if (!OTPWrite(0, size, data, 0)) {
            OTPFailAction(size);
            return -20;
        }
        std::printf("Step: OTPRead... \n");
        std::vector<uint8_t> back(size);
        bool read = false;
        // Up to six read attempts. Corrections are applied to the bytes read back, so the compare
        // sees what the codec will use.
        for (int attempt = 0; attempt < 6 && !read; ++attempt)
            read = OTPReadCmd(mwStartAddr, size, back.data());
        if (read)
            OTPGetCorrectCodeData(mwStartAddr, size, back.data());
        std::printf("Step: Compare... \n");
        // The comparison is against the staging buffer, which OTPWrite leaves unchanged.
        if (!read || std::memcmp(back.data(), data, size) != 0) {
            OTPFailAction(size);
            return -26;
        }
        std::printf("Step: OTPWrite VD Block... \n");
        // The block entry is written only once the data has matched. If it cannot be written, the
        // corrections this block used are withdrawn.
        if (!OTPWriteBlock(isCode, size)) {
            OTPClearCurECC(mwCurAddr, size);
            return -28;
        }
        // When a new entry was taken, old corrections and older entries of the same kind are
        // withdrawn. They are withdrawn below miSelBlock when the previous entry holds code or
        // configuration, and below miPreSelBlock otherwise.
        if (miSelBlock != miPreSelBlock) {
            OTPClearECC(isCode);
            BlockEntry entries[kOtpBlockEntries];
            const bool known = readBlockTable(entries);
            const uint8_t preFlag = known ? entries[miPreSelBlock].flag : 0;
            if (preFlag == kOtpFlagCode || preFlag == kOtpFlagConfig)
                OTPClearPreVDBlock(isCode);
            else
                OTPClearPrePreVDBlock(isCode);
        }
    }
    return 0;
}

// Returns 0 for a bad image, 1 when a part was built and 2 when the pass has nothing to build.
// Byte 2 holds the chip type above bit 3. Bytes 3-4 hold the total length, low byte first. Byte 5
// is a count. Bytes 17-18 give the code length.
uint8_t getVDCodeTypeForDown(int pass, const uint8_t* image, size_t length, uint16_t option)
{
    (void)option;
    if (!image || length < kCodeDescOffset) {
        std::printf("OTP image: too short \n");
        return 0;
    }
    const uint32_t chipType = image[2] >> 3;
    const uint32_t total = uint32_t(image[3] | image[4] << 8);
    const uint8_t count = image[5];
    if (total < kCodeDescOffset || total > length) {
        std::printf("OTP image: length %u outside the %zu bytes given \n", unsigned(total), length);
        return 0;
    }
    const bool hasCode = total >= kCodeDescOffset + 4 && (image[kCodeDescOffset + 1] & 0x3F) == kCodeDescType;
    const uint32_t code = hasCode ? uint32_t(image[17] | image[18] << 8) : 0;
    // The code descriptor must lie whole inside the configuration.
    if (hasCode && (code < 4 || kCodeDescOffset + code > total)) {
        std::printf("OTP image: code length %u outside the image \n", unsigned(code));
        return 0;
    }
    uint8_t* out = pass == 0 ? mpDataOTPCode : mpDataOTPConfig;
    uint32_t size = 0;
    if (pass == 0) {
        if (!hasCode)
            return 2;
        // The code part is the header plus the code descriptor: a code length of 0x100 gives 0x10F
        // bytes.
        size = code + kCodeDescOffset;
    } else {
        if (count <= 3)
            return 2;
        // The configuration part is the header followed by whatever comes after the code
        // descriptor. For example, a total of 0x400 with code 0x100 gives 0x300 bytes, with the
        // copy after the header starting at 15 + 0x100.
        size = total - code;
    }
    if (size > kOtpImageMax) {
        std::printf("OTP image: %u bytes do not fit \n", unsigned(size));
        return 0;
    }
    if (pass == 0) {
        std::memcpy(out, image, size);
        // The low three bits of byte 2 become 3 for code and 1 for configuration. Byte 5 becomes
        // 3, or count + 1.
        out[2] = uint8_t(chipType * 8 + 3);
        out[5] = 3;
        mdwDataOTPCodeSize = size;
    } else if (hasCode) {
        // A count of 0xFF is refused because count + 1 would wrap to 0.
        if (count == 0xFF)
            return 0;
        std::memcpy(out, image, kCodeDescOffset);
        std::memcpy(out + kCodeDescOffset, image + kCodeDescOffset + code, size - kCodeDescOffset);
        out[2] = uint8_t(chipType * 8 + 1);
        out[5] = uint8_t(count + 1);
        mdwDataOTPCofigSize = size;
    } else {
        // Without code, the image is copied unchanged, its own length bytes included, and the
        // function returns before they are rewritten.
        std::memcpy(out, image, size);
        mdwDataOTPCofigSize = size;
        return 1;
    }
    // The part's own length, low byte first.
    out[3] = uint8_t(size);
    out[4] = uint8_t(size >> 8);
    return 1;
}

bool OTPWrite(uint32_t, uint32_t size, const uint8_t* data, uint32_t)
{
    // Slots and counters are cleared before the checks, so a refused write leaves no failures from
    // an earlier one.
    mwCurAddr = kOtpNoAddress;
    OTPInit();
    mbNeedWriteBlock = false;
    muTotalErrorNum = 0;
    muCurErrorNum = 0;
    if (!data || size == 0 || size > kOtpImageMax)
        return false;
    OTPCheckVDNUM();
    if (muVDFLagNum == 0) {
        std::printf("OTP block table full \n");
        return false;
    }
    if (!OTPCheckVDInfo(size))
        return false;
    // The block starts right after the last used block.
    mwStartAddr = uint16_t(mwLastAddr + mwLastLen);
    mbNeedWriteBlock = true;
    OTPInit();
    if (!OTPGetTotalErrorNum(mwStartAddr, size))
        return false;
    // The copy is the one that gets altered. The caller's bytes stay as intended, for OTPReduant
    // and for the read-back compare.
    if (data != mpDataOTP)
        std::memmove(mpDataOTP, data, size);
    mdwDataOTPSize = size;
    if (!OTPConvertBinaryData(mwStartAddr, size, mpDataOTP))
        return false;
    for (uint32_t offset = 0; offset < size; offset += kOtpChunk) {
        const auto length = uint16_t(std::min<uint32_t>(kOtpChunk, size - offset));
        // Each chunk gets the current budget, which OTPReduceErrNum lowers as earlier chunks file
        // failures.
        if (!OTPWriteWithRetry(uint16_t(mwStartAddr + offset), length, uint16_t(muExecECCNum), mpDataOTP + offset))
            return false;
    }
    mwCurAddr = kOtpNoAddress;
    // The intended bytes are passed, so a correction writes the byte meant for the cell.
    return OTPReduant(data);
}

bool OTPWriteWithRetry(uint16_t address, uint16_t length, uint16_t budget, const uint8_t* data)
{
    if (!OTPWriteEnale())
        return false;
    if (uvcOTPWrite(address, budget, length, data) != kRvcSuccess)
        return false;
    return OTPAnalyzeECC(address, length, data);
}

bool OTPAnalyzeECC(uint16_t address, uint16_t length, const uint8_t* data)
{
    uint8_t report[kOtpFailReportSize] = {};
    if (uvcOTPReadProgramFailAddr(sizeof report, report) != kRvcSuccess)
        return false;
    // The report is a count followed by up to nine addresses, each high byte first.
    const unsigned count = report[0];
    const unsigned listed = std::min(count, 9u);
    muCurErrorNum = count;
    auto reported = [&](unsigned i) { return uint16_t(report[1 + 2 * i] << 8 | report[2 + 2 * i]); };
    // Where the area lost to a failure ends: the last address reported.
    const uint16_t last = listed > 0 ? reported(listed - 1) : kOtpNoAddress;
    std::vector<uint16_t> fresh;
    for (unsigned i = 0; i < listed; ++i) {
        const uint16_t at = reported(i);
        if (!heldInSlot(at) && std::find(fresh.begin(), fresh.end(), at) == fresh.end())
            fresh.push_back(at);
    }
    // Failures beyond the nine listed have no address to correct.
    if (count > listed) {
        mwCurAddr = last;
        return false;
    }
    if (fresh.empty())
        return true;
    // More new failures than the remaining budget ends the write.
    if (fresh.size() > muExecECCNum) {
        mwCurAddr = last;
        return false;
    }
    for (const uint16_t at : fresh) {
        // A failure outside this chunk, or one with no free slot, ends the write. Each accepted
        // failure takes one slot and one unit of budget.
        if (at < address || at >= uint32_t(address) + length || !freeSlotLeft()) {
            mwCurAddr = last;
            return false;
        }
        uint8_t value = data[at - address];
        OTPReduceErrNum(at, value);
    }
    return true;
}

bool OTPReduant(const uint8_t* data)
{
    // A slot is retried while its correction entry fails. For example, 2 failures and 3 usable
    // entries: one failed attempt leaves 2 usable, then two successes leave 0 failures and true.
    for (unsigned slot = 0; slot < kOtpFailSlots && muTotalErrorNum > 0; ++slot) {
        if (!mbFailFlag[slot])
            continue;
        for (;;) {
            if (muVirtualECCNum == 0 || muVirtualECCNum < muTotalErrorNum)
                return false;
            const int result = OTPReduantDetail(mwFailAddr[slot], mbyFailValue[slot], data);
            if (result == 2 || result == 3)
                return false;
            --muVirtualECCNum;
            if (result == 0) {
                --muTotalErrorNum;
                mbFailFlag[slot] = false;
                break;
            }
        }
    }
    return muTotalErrorNum == 0;
}

// Returns 0 when the correction was written and 1 when the entry had failed cells and was
// withdrawn. It returns 2 when no entry is left, and 3 when a read, the enable check or a request
// failed.
int OTPReduantDetail(uint16_t address, uint8_t value, const uint8_t* data)
{
    Correction corrections[kOtpCorrectionEntries];
    if (!readCorrections(corrections) || !OTPWriteEnale())
        return 3;
    int chosen = -1;
    // A pending entry for the same address is preferred, then the first free entry.
    for (int i = 0; i < int(kOtpCorrectionEntries) && chosen < 0; ++i)
        if (corrections[i].pending() && corrections[i].address == address)
            chosen = i;
    for (int i = 0; i < int(kOtpCorrectionEntries) && chosen < 0; ++i)
        if (corrections[i].free)
            chosen = i;
    if (chosen < 0)
        return 2;
    // A pending entry takes the image's byte; the failure slot holds the same
    // byte, so it stands in when the address is outside the image.
    const uint32_t offset = uint32_t(address) - mwStartAddr;
    if (corrections[chosen].pending() && data && address >= mwStartAddr && offset < mdwDataOTPSize)
        value = data[offset];
    const uint8_t entry[kOtpCorrectionEntrySize] = {uint8_t(address >> 8), uint8_t(address), value,
                                                    kOtpFlagCorrection};
    const int failed = programAndReport(correctionAddress(chosen), entry, sizeof entry);
    if (failed < 0)
        return 3;
    if (failed > 0) {
        withdrawCorrection(chosen);
        return 1;
    }
    return 0;
}

bool OTPWriteBlock(bool isCode, uint32_t size)
{
    // Records the block at mwStartAddr in entry miSelBlock.
    return writeBlockEntry(mwStartAddr, uint16_t(size), isCode ? kOtpFlagCode : kOtpFlagConfig);
}

bool OTPWriteBlockFail(uint16_t failAddress, uint32_t size)
{
    // A failing address outside the block loses the whole block.
    const bool inside = failAddress != kOtpNoAddress && failAddress >= mwStartAddr
                        && uint32_t(failAddress) <= uint32_t(mwStartAddr) + size;
    // For example, a start of 0x300 and a failure at 0x340 record 0x40 bytes. If this is the last
    // used entry, a later OTPCheckVDInfo puts the next block at 0x340.
    const uint32_t lost = inside ? uint32_t(failAddress - mwStartAddr) : size;
    return writeBlockEntry(mwStartAddr, uint16_t(lost), kOtpFlagWithdrawn);
}

bool OTPReduantVDFlag(uint16_t entryAddress, unsigned length, int index)
{
    // The failing entry is withdrawn, and the same bytes go to the next entry that is free and
    // that no correction has pointed into. This repeats while that entry fails too, and ends false
    // past the table's end.
    for (;;) {
        if (!withdraw(entryAddress, length))
            return false;
        // The next entry that is free and no correction points into.
        BlockEntry entries[kOtpBlockEntries];
        bool found = false;
        while (!found) {
            ++index;
            miSelBlock = index;
            if (index >= int(kOtpBlockEntries) || !OTPWriteEnale() || !readBlockTable(entries))
                return false;
            entryAddress = blockEntryAddress(index);
            found = entries[index].free && OTPBlockValid(entryAddress);
        }
        const int failed = programAndReport(entryAddress, g_entry, kOtpBlockEntrySize);
        if (failed == 0)
            return true;
        if (failed < 0)
            return false;
    }
}

void OTPFailAction(uint32_t size)
{
    if (!mbNeedWriteBlock)
        return;
    // Records the lost area as a withdrawn block, then withdraws the corrections made inside it.
    OTPWriteBlockFail(mwCurAddr, size);
    OTPClearCurECC(mwCurAddr, size);
}

void OTPClearCurECC(uint16_t failAddress, uint32_t size)
{
    // The end is the failure address, or the whole block when none is known.
    const uint32_t end = failAddress == kOtpNoAddress ? uint32_t(mwStartAddr) + size : failAddress;
    Correction corrections[kOtpCorrectionEntries];
    if (!readCorrections(corrections))
        return;
    unsigned withdrawn = 0;
    // At most kOtpFailSlots corrections are withdrawn per call.
    for (int i = 0; i < int(kOtpCorrectionEntries) && withdrawn < kOtpFailSlots; ++i) {
        const Correction& c = corrections[i];
        if (c.valid() && c.address >= mwStartAddr && c.address < end) {
            withdrawCorrection(i);
            ++withdrawn;
        }
    }
}

void OTPClearECC(bool isCode)
{
    Correction corrections[kOtpCorrectionEntries];
    if (!readCorrections(corrections))
        return;
    // Numbers are one-based, with 0 unused. Only corrections lying in a block of the same kind are
    // withdrawn.
    for (const uint8_t number : mbyECCNO) {
        if (number == 0 || number > kOtpCorrectionEntries)
            continue;
        const Correction& c = corrections[number - 1];
        if (c.valid() && (isCode ? OTPECCBelongToVDCode(c.address) : OTPECCBelongToVDConfig(c.address)))
            withdrawCorrection(number - 1);
    }
}

void OTPClearPreVDBlock(bool isCode)
{
    withdrawBlocksBelow(miSelBlock, isCode);
}

void OTPClearPrePreVDBlock(bool isCode)
{
    withdrawBlocksBelow(miPreSelBlock, isCode);
}

bool OTPReadCmd(uint16_t address, uint32_t length, uint8_t* out)
{
    // Reads stop at 0x4000 and go out in 4096-byte requests.
    if (!out || uint32_t(address) + length > 0x4000)
        return false;
    for (uint32_t offset = 0; offset < length; offset += kOtpChunk) {
        const auto chunk = uint16_t(std::min<uint32_t>(kOtpChunk, length - offset));
        if (uvcOTPRead(uint16_t(address + offset), chunk, out + offset) != kRvcSuccess)
            return false;
    }
    return true;
}

void OTPGetCorrectCodeData(uint16_t start, uint32_t length, uint8_t* buffer)
{
    Correction corrections[kOtpCorrectionEntries];
    if (!readCorrections(corrections))
        return;
    // Each valid correction replaces its byte, and a later entry for the same address wins.
    for (const Correction& c : corrections)
        if (c.valid() && c.address >= start && uint32_t(c.address) < uint32_t(start) + length)
            buffer[c.address - start] = c.value;
}

bool OTPWriteEnale()
{
    // A 1 ms pause, then writing counts as enabled while bit 3 of 0xFD0C is clear.
    RvcSleepMs(1);
    uint8_t enable = 0;
    return uvcReadMem(0xFD0C, 1, &enable) == kRvcSuccess && !(enable & 0x08);
}

void OTPCheckVDNUM()
{
    BlockEntry entries[kOtpBlockEntries];
    // An unreadable table counts as 0 free entries, which OTPWrite reports as a full table.
    muVDFLagNum = readBlockTable(entries)
                      ? unsigned(std::count_if(std::begin(entries), std::end(entries),
                                               [](const BlockEntry& e) { return e.free; }))
                      : 0;
}

int OTPGetPreVDBlock()
{
    BlockEntry entries[kOtpBlockEntries];
    if (!readBlockTable(entries))
        return 0;
    // The last entry with a nonzero start that no correction has pointed into; 0 when there is
    // none or the table cannot be read.
    for (int i = int(kOtpBlockEntries) - 1; i >= 0; --i)
        if (entries[i].start != 0 && OTPBlockValid(blockEntryAddress(i)))
            return i;
    return 0;
}

bool OTPBlockValid(uint16_t entryAddress)
{
    return correctionTargeting(entryAddress, false) == -1;
}

bool OTPBlockValidAndSet(uint16_t entryAddress, int index)
{
    const int correction = correctionTargeting(entryAddress, true);
    if (correction == -1)
        return true;
    // Unreadable corrections reject the entry but withdraw nothing.
    if (correction >= 0) {
        withdraw(uint16_t(entryAddress + 4), 1);
        withdrawCorrection(correction);
    }
    (void)index;
    return false;
}

bool OTPECCBelongToVDCode(uint16_t address)
{
    return blockCovers(kOtpFlagCode, address);
}

bool OTPECCBelongToVDConfig(uint16_t address)
{
    return blockCovers(kOtpFlagConfig, address);
}

void OTPInit()
{
    // Slots are emptied and their addresses set to kOtpNoAddress.
    std::fill(std::begin(mwFailAddr), std::end(mwFailAddr), kOtpNoAddress);
    std::fill(std::begin(mbyFailValue), std::end(mbyFailValue), 0);
    std::fill(std::begin(mbFailFlag), std::end(mbFailFlag), false);
    std::fill(std::begin(mbyECCNO), std::end(mbyECCNO), 0);
}

void OTPReduceErrNum(uint16_t address, uint8_t& value)
{
    // The budget stops at 0. The failure goes into the first free slot.
    if (muExecECCNum > 0)
        --muExecECCNum;
    ++muTotalErrorNum;
    for (unsigned i = 0; i < kOtpFailSlots; ++i) {
        if (!mbFailFlag[i]) {
            mbFailFlag[i] = true;
            mwFailAddr[i] = address;
            mbyFailValue[i] = value;
            return;
        }
    }
}

bool BitTest(uint8_t byte, unsigned bit)
{
    // Bits outside 0-7 test as clear.
    return bit < 8 && (byte >> bit & 1);
}

uint8_t OTPChangeBinaryData(uint8_t& otpByte, uint8_t& dataByte, uint16_t address)
{
    // For example, cell 0x81 with data 0x7F: bits 0 and 7 are cleared, giving 0x7E, and 0x7F is
    // filed as the failure.
    uint8_t intended = dataByte;
    for (unsigned bit = 0; bit < 8; ++bit)
        if (BitTest(otpByte, bit))
            dataByte = uint8_t(dataByte & ~(1u << bit));
    OTPReduceErrNum(address, intended);
    return dataByte;
}
