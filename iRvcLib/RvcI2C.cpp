/*
 * Builds the codec's I2C bridge accesses on top of the USB control requests of RvcUsb. Each access
 * stages the address bytes and then the data in a local array. A read is an address-phase request
 * followed by a data-phase request, whose reply fills the stage from byte 0. The register read and
 * write check their arguments, put the address least significant byte first and swap data words
 * between big-endian and host order. The DSP functions are series of 16-bit super register writes
 * and reads.
 */
#include "RvcI2C.h"

#include <cstdio>
#include <cstring>

namespace {

// DSP window registers on the codec.
constexpr uint16_t kDspCommand = 0x0000;
// The address and the data each span a low and a high 16-bit register: address 0x00123456 goes as
// 0x3456, then 0x0012.
constexpr uint16_t kDspAddressLow = 0x0001;
constexpr uint16_t kDspAddressHigh = 0x0002;
constexpr uint16_t kDspDataLow = 0x0003;
constexpr uint16_t kDspDataHigh = 0x0004;
// These command values are written to kDspCommand only after the address registers and, for a
// write, the data registers have been set.
constexpr uint16_t kDspWrite16 = 1;
constexpr uint16_t kDspRead = 2;
constexpr uint16_t kDspWrite32 = 3;

// Swaps each `wordSize`-byte word between big-endian and host order in place.
void convertWords(uint8_t* bytes, size_t length, size_t wordSize, bool toHost)
{
    // Only whole words are converted; a tail shorter than a word is left as it is, and wordSize 1
    // takes neither branch, so byte accesses pass unchanged.
    for (size_t at = 0; at + wordSize <= length; at += wordSize) {
        if (wordSize == 2) {
            uint16_t word = 0;
            if (toHost) {
                // Big-endian to host: bytes 0x12 0x34 make 0x1234, which is stored back in host
                // order; the else branch reverses this, writing the most significant byte first.
                word = static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
                std::memcpy(bytes + at, &word, 2);
            } else {
                std::memcpy(&word, bytes + at, 2);
                bytes[at] = static_cast<uint8_t>(word >> 8);
                bytes[at + 1] = static_cast<uint8_t>(word);
            }
        } else if (wordSize == 4) {
            uint32_t word = 0;
            if (toHost) {
                word = (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8)
                       | bytes[at + 3];
                std::memcpy(bytes + at, &word, 4);
            } else {
                std::memcpy(&word, bytes + at, 4);
                for (size_t i = 0; i < 4; ++i)
                    bytes[at + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
            }
        }
    }
}

// Checks a register access's arguments; prints the refusal.
bool acceptRegisterAccess(const char* function, uint32_t accessType, uint32_t length, bool isRead,
                          size_t& addressBytes, size_t& wordSize)
{
    if (!RvcAccessTypeLayout(accessType, addressBytes, wordSize)) {
        std::printf("%s, accessType error ... \n", function);
        return false;
    }
    // A read refuses a length below its address byte count, for example type 4 with length 2.
    if (isRead && addressBytes > length) {
        std::printf("%s, buffer length is too short ... \n", function);
        return false;
    }
    // Address plus data must fit the 64-byte stage, and data alone must fit 60 bytes: type 4
    // allows 60 data bytes, and type 1 also allows 60 though the stage would hold 63.
    if (addressBytes + length > kRvcMaxStage || length > kRvcMaxData) {
        std::printf("%s, buffer length is too long ... \n", function);
        return false;
    }
    // Part of a word would be sent or delivered unconverted.
    if (length == 0 || length % wordSize != 0) {
        std::printf("%s, buffer length does not fit the access type ... \n", function);
        return false;
    }
    return true;
}

// Least significant byte first: 0x1234 with two address bytes gives 0x34 0x12, and higher bits are
// dropped.
void putAddress(uint8_t* stage, uint32_t reg, size_t addressBytes)
{
    for (size_t i = 0; i < addressBytes; ++i)
        stage[i] = static_cast<uint8_t>(reg >> (8 * i));
}

} // namespace

RvcStatus RvcSuperWriteRegister(uint8_t device, uint16_t reg, uint16_t data)
{
    // The record holds direction 0, two address bytes (register high byte first), four unused
    // bytes, then the data high byte first; the super write sends reg high, reg low, data high,
    // data low.
    const uint8_t record[kRvcSuperRecordSize] = {0, 2, uint8_t(reg >> 8), uint8_t(reg), 0, 0, 0, 0,
                                                 uint8_t(data >> 8), uint8_t(data)};
    return CVendorRequestV2_I2CSuperWrite(device, kRvcSuperRecordSize, record);
}

RvcStatus RvcSuperReadRegister(uint8_t device, uint16_t reg, uint16_t& data)
{
    // A two-byte address and two data bytes, which come back in record[0] and record[1] high byte
    // first; `data` is untouched on failure.
    uint8_t record[kRvcSuperRecordSize] = {1, 2, uint8_t(reg >> 8), uint8_t(reg)};
    const RvcStatus status = CVendorRequestV2_I2CSuperRead(device, 2, record);
    if (status == kRvcSuccess)
        data = static_cast<uint16_t>((record[0] << 8) | record[1]);
    return status;
}

bool RvcAccessTypeLayout(uint32_t accessType, size_t& addressBytes, size_t& wordSize)
{
    switch (accessType) {
    case 1: addressBytes = 1; wordSize = 1; return true;
    case 2: addressBytes = 1; wordSize = 2; return true;
    case 3: addressBytes = 2; wordSize = 2; return true;
    case 4: addressBytes = 4; wordSize = 4; return true;
    default: return false;
    }
}

RvcStatus CVendorRequestV2_SendRequestI2CRW(const RvcRequestTemplate& request, uint8_t device, uint16_t addressLength,
                                            uint8_t* buffer, uint16_t dataLength, uint32_t /*reserved*/, bool longFlag)
{
    // The eight-bit slave address becomes seven bits, and bit 8 marks a long access: device 0x34
    // with longFlag gives 0x011A.
    const uint16_t wValue = static_cast<uint16_t>((device >> 1) | (longFlag ? 0x100 : 0));
    // Only the low byte of dataLength is carried, in the high byte of wIndex: 4 gives 0x0400 and
    // 300 gives 0x2C00. The full size goes in wLength as address plus data.
    const uint16_t wIndex = static_cast<uint16_t>((dataLength & 0xFF) << 8);
    const uint16_t wLength = static_cast<uint16_t>(addressLength + dataLength);
    const RvcStatus status =
        Proxy_SendClassCmd(request.requestType, request.request, wValue, wIndex, wLength, buffer);
    if (status != kRvcSuccess)
        std::printf("CVendorRequestV2 SendRequest failed: %08x\n", static_cast<unsigned>(status));
    return status;
}

// Both phases use the same counts. The reply, read from stage byte 0, is swapped to host order
// before `length` bytes are copied out. A failed phase returns its negative status and leaves
// `buffer` untouched; a refusal returns kRvcReadRefused.
int RsAudio_ReadMem_ALC4042(uint8_t device, uint32_t reg, uint8_t* buffer, uint32_t length, uint32_t accessType)
{
    size_t addressBytes = 0;
    size_t wordSize = 0;
    if (!buffer || !acceptRegisterAccess(__func__, accessType, length, true, addressBytes, wordSize))
        return kRvcReadRefused;
    uint8_t stage[kRvcMaxStage] = {};
    putAddress(stage, reg, addressBytes);
    const auto a = static_cast<uint16_t>(addressBytes);
    const auto n = static_cast<uint16_t>(length);
    RvcStatus status = CVendorRequestV2_SendRequestI2CRW(kI2CAddressPhase, device, a, stage, n, 0, false);
    if (status != kRvcSuccess)
        return status;
    status = CVendorRequestV2_SendRequestI2CRW(kI2CDataPhase, device, a, stage, n, 0, false);
    if (status != kRvcSuccess)
        return status;
    convertWords(stage, length, wordSize, true);
    std::memcpy(buffer, stage, length);
    return 0;
}

int RsAudio_WriteMem_ALC4042(uint8_t device, uint32_t reg, const uint8_t* buffer, uint32_t length,
                             uint32_t accessType)
{
    size_t addressBytes = 0;
    size_t wordSize = 0;
    if (!buffer || !acceptRegisterAccess(__func__, accessType, length, false, addressBytes, wordSize))
        return kRvcWriteRefused;
    uint8_t stage[kRvcMaxStage] = {};
    putAddress(stage, reg, addressBytes);
    // The caller's data is copied behind the address and swapped to big-endian inside the stage,
    // so `buffer` itself is never changed.
    std::memcpy(stage + addressBytes, buffer, length);
    convertWords(stage + addressBytes, length, wordSize, false);
    return CVendorRequestV2_SendRequestI2CRW(kI2CWrite, device, static_cast<uint16_t>(addressBytes), stage,
                                             static_cast<uint16_t>(length), 0, false);
}

// Takes A address bytes from record[2..] and the data from record[8..], skipping the bytes between
// them: recordLength 10 sends two data bytes and 8 sends none. At most eight bytes are staged.
RvcStatus CVendorRequestV2_I2CSuperWrite(uint8_t device, uint32_t recordLength, const uint8_t* record)
{
    if (!record || recordLength < 8 || recordLength > kRvcSuperRecordSize || record[1] > 6)
        return kRvcBadArgument;
    const uint8_t a = record[1];
    const uint32_t dataLength = recordLength - 8;
    uint8_t stage[kRvcSuperRecordSize] = {};
    std::memcpy(stage, record + 2, a);
    std::memcpy(stage + a, record + 8, dataLength);
    return CVendorRequestV2_SendRequestI2CRW(kI2CWrite, device, a, stage, static_cast<uint16_t>(dataLength), 0,
                                             false);
}

// A plus dataLength may not exceed 9. On success the reply overwrites the record from byte 0, so
// its direction and count bytes are lost once dataLength reaches them.
RvcStatus CVendorRequestV2_I2CSuperRead(uint8_t device, uint32_t dataLength, uint8_t* record)
{
    if (!record || record[1] > 6 || record[1] + dataLength > 9)
        return kRvcBadArgument;
    const uint8_t a = record[1];
    const auto n = static_cast<uint16_t>(dataLength);
    uint8_t stage[kRvcSuperRecordSize] = {};
    std::memcpy(stage, record + 2, a);
    RvcStatus status = CVendorRequestV2_SendRequestI2CRW(kI2CAddressPhase, device, a, stage, n, 0, false);
    if (status != kRvcSuccess)
        return status;
    status = CVendorRequestV2_SendRequestI2CRW(kI2CDataPhase, device, a, stage, n, 0, false);
    if (status != kRvcSuccess)
        return status;
    std::memcpy(record, stage, dataLength);
    return kRvcSuccess;
}

RvcStatus CVendorRequestV2_I2CLongRead(uint8_t device, uint32_t /*reserved*/, uint32_t totalLength, uint8_t* buffer,
                                       bool longFlag, uint32_t secondLength)
{
    if (!buffer || totalLength < 4 || totalLength > 0xFFFF || secondLength > 0xFFFF - 4)
        return kRvcBadArgument;
    const auto dataLength = static_cast<uint16_t>(totalLength - 4);
    const RvcStatus status =
        CVendorRequestV2_SendRequestI2CRW(kI2CAddressPhase, device, 4, buffer, dataLength, 0, longFlag);
    if (status != kRvcSuccess)
        return status;
    // A long data phase may read more than the address phase announced; the
    // caller's buffer must hold four address bytes and that many.
    const auto replyLength = longFlag ? static_cast<uint16_t>(secondLength) : dataLength;
    // secondLength was capped at 0xFFFB, so four plus it still fits the 16-bit wLength.
    return CVendorRequestV2_SendRequestI2CRW(kI2CDataPhase, device, 4, buffer, replyLength, 0, longFlag);
}

RvcStatus CVendorRequestV2_I2CLongWrite(uint8_t device, uint32_t /*reserved*/, uint32_t /*reserved2*/,
                                        uint32_t totalLength, uint8_t* buffer, bool longFlag)
{
    if (!buffer || totalLength < 4 || totalLength > 0xFFFF)
        return kRvcBadArgument;
    return CVendorRequestV2_SendRequestI2CRW(kI2CWrite, device, 4, buffer, static_cast<uint16_t>(totalLength - 4), 0,
                                             longFlag);
}

// Value 0xAABBCCDD at address 0x00123456 with len 4 writes 0x3456, 0x0012, 0xCCDD and 0xAABB, then
// command 3; with len 2 both data registers get 0xCCDD.
RvcStatus WriteI2CRegister_DSP(uint8_t device, uint32_t address, uint32_t value, uint32_t len)
{
    if (len != 2 && len != 4)
        return kRvcBadArgument;
    const uint16_t low = static_cast<uint16_t>(value);
    const uint16_t writes[][2] = {
        {kDspAddressLow, static_cast<uint16_t>(address)},
        {kDspAddressHigh, static_cast<uint16_t>(address >> 16)},
        {kDspDataLow, low},
        {kDspDataHigh, len == 4 ? static_cast<uint16_t>(value >> 16) : low},
        {kDspCommand, len == 4 ? kDspWrite32 : kDspWrite16},
    };
    for (const auto& write : writes) {
        const RvcStatus status = RvcSuperWriteRegister(device, write[0], write[1]);
        if (status != kRvcSuccess)
            return status;
    }
    return kRvcSuccess;
}

int ReadI2CRegister_DSP(uint8_t device, uint32_t address, uint32_t* value, uint32_t len)
{
    if (!value || (len != 2 && len != 4))
        return 0;
    const uint16_t writes[][2] = {
        {kDspAddressLow, static_cast<uint16_t>(address)},
        {kDspAddressHigh, static_cast<uint16_t>(address >> 16)},
        {kDspCommand, kDspRead},
    };
    for (const auto& write : writes)
        if (RvcSuperWriteRegister(device, write[0], write[1]) != kRvcSuccess)
            return 0;
    // For len 2 only the low half of *value changes: 0x11112222 read as 0x3333 becomes 0x11113333,
    // even though the high register is still read.
    uint16_t low = 0;
    uint16_t high = 0;
    if (RvcSuperReadRegister(device, kDspDataLow, low) != kRvcSuccess
        || RvcSuperReadRegister(device, kDspDataHigh, high) != kRvcSuccess)
        return 0;
    *value = len == 4 ? (uint32_t(high) << 16) | low : (*value & 0xFFFF0000u) | low;
    return 1;
}
