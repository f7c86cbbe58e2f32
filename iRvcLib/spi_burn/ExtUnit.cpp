/*
 * Talks to the codec through a USB extension unit using two class controls. An 8-byte command is
 * written to control 0x0A, and data then moves in fixed kExtUnitChunk-byte chunks through control
 * 0x0B. ExtUnitMakeCommand packs the command and commandAndData sends it followed by its data
 * phase. Memory, flash, status-register and I2C requests all go through that pairing. The
 * CExtUnit_ functions only print failures, while the uvc functions also call ErrorProcess, which
 * reads the command control's status and sends a reset command. No state is kept between calls.
 */
#include "ExtUnit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Class request values: SET_CUR and GET_CUR, with the request types for host-to-interface and
// interface-to-host. The control selector sits in the high byte of wValue and the unit number in
// the high byte of wIndex.
constexpr uint8_t kSetCur = 0x01;
constexpr uint8_t kGetCur = 0x81;
constexpr uint8_t kToUnit = 0x21;
constexpr uint8_t kFromUnit = 0xA1;
constexpr uint16_t kCommandControl = 0x0A00;
constexpr uint16_t kDataControl = 0x0B00;
constexpr uint16_t kUnitIndex = 0x0400;

// First command byte: 0x00 addresses codec memory and I2C, 0x02 the SPI flash.
constexpr uint8_t kClassCodec = 0x00;
constexpr uint8_t kClassFlash = 0x02;

RvcStatus unitOut(uint16_t control, const uint8_t* chunk)
{
    // Host-to-device requests never write into the buffer.
    return Proxy_SendClassCmd(kToUnit, kSetCur, control, kUnitIndex, kExtUnitChunk, const_cast<uint8_t*>(chunk));
}

RvcStatus unitIn(uint16_t control, uint8_t* chunk)
{
    return Proxy_SendClassCmd(kFromUnit, kGetCur, control, kUnitIndex, kExtUnitChunk, chunk);
}

// Prints only nonzero statuses and returns the status unchanged, so it can wrap a call's return.
RvcStatus reportFailure(const char* function, RvcStatus status)
{
    if (status != kRvcSuccess)
        std::printf("%s, usb_control_msg failed, ret=%d \n", function, status);
    return status;
}

void put16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// A zero length still counts as one chunk, so the uvc data functions always move at least one
// chunk. Otherwise it rounds up: kExtUnitChunk + 1 bytes take two chunks.
size_t chunkCount(size_t length)
{
    return length == 0 ? 1 : (length - 1) / kExtUnitChunk + 1;
}

// The second family's command: on failure the unit is reset.
RvcStatus uvcCommand(const char* function, uint8_t commandClass, uint8_t operation, uint16_t address,
                     uint16_t length, uint16_t extra)
{
    const ExtUnitCommand command = ExtUnitMakeCommand(commandClass, operation, address, length, extra);
    const RvcStatus status = unitOut(kCommandControl, command.bytes);
    if (status != kRvcSuccess) {
        reportFailure(function, status);
        ErrorProcess();
    }
    return status;
}

} // namespace

// The fields after class and operation are little-endian. Example: class 0x02, op 0xC2, address
// 0x1234, length 0x0010 and extra 0x0001 give 02 C2 34 12 10 00 01 00.
ExtUnitCommand ExtUnitMakeCommand(uint8_t commandClass, uint8_t operation, uint16_t address, uint16_t length,
                                  uint16_t extra)
{
    ExtUnitCommand command;
    command.bytes[0] = commandClass;
    command.bytes[1] = operation;
    put16(command.bytes + 2, address);
    put16(command.bytes + 4, length);
    put16(command.bytes + 6, extra);
    return command;
}

RvcStatus CExtUnit_SetCmd(const ExtUnitCommand& command)
{
    return reportFailure(__func__, unitOut(kCommandControl, command.bytes));
}

// Changes the caller's command in place before sending it, so the same command can be reused with
// new fields.
RvcStatus CExtUnit_SetCmd_P3(ExtUnitCommand& command, uint16_t address, uint16_t length)
{
    put16(command.bytes + 2, address);
    put16(command.bytes + 4, length);
    return CExtUnit_SetCmd(command);
}

// Sets extra here, then address and length through CExtUnit_SetCmd_P3.
RvcStatus CExtUnit_SetCmd_P4(ExtUnitCommand& command, uint16_t address, uint16_t length, uint16_t extra)
{
    put16(command.bytes + 6, extra);
    return CExtUnit_SetCmd_P3(command, address, length);
}

RvcStatus CExtUnit_GetData(uint8_t* chunk)
{
    return reportFailure(__func__, unitIn(kDataControl, chunk));
}

RvcStatus CExtUnit_SetData_P1(const uint8_t* chunk)
{
    return reportFailure(__func__, unitOut(kDataControl, chunk));
}

// Reads length rounded up to whole chunks and copies only the needed bytes of the last one; length
// 0 moves nothing. On failure, failOffset is the byte offset of the failing chunk, and earlier
// chunks are already in buffer.
RvcStatus CExtUnit_GetData_P3(uint8_t* buffer, size_t length, size_t& failOffset)
{
    if (!buffer && length > 0)
        return kRvcBadArgument;
    for (size_t offset = 0; offset < length; offset += kExtUnitChunk) {
        uint8_t chunk[kExtUnitChunk] = {};
        const RvcStatus status = CExtUnit_GetData(chunk);
        if (status != kRvcSuccess) {
            failOffset = offset;
            return status;
        }
        std::memcpy(buffer + offset, chunk, std::min(kExtUnitChunk, length - offset));
    }
    return kRvcSuccess;
}

// Each chunk is zeroed before the copy, so a short last chunk goes out padded with zeros.
RvcStatus CExtUnit_SetData_P3(const uint8_t* buffer, size_t length, size_t& failOffset)
{
    if (!buffer && length > 0)
        return kRvcBadArgument;
    for (size_t offset = 0; offset < length; offset += kExtUnitChunk) {
        uint8_t chunk[kExtUnitChunk] = {};
        std::memcpy(chunk, buffer + offset, std::min(kExtUnitChunk, length - offset));
        const RvcStatus status = CExtUnit_SetData_P1(chunk);
        if (status != kRvcSuccess) {
            failOffset = offset;
            return status;
        }
    }
    return kRvcSuccess;
}

namespace {

enum class Direction
{
    In,
    Out,
};

// A command, then its data; each failure reported by its own printer.
template <class CommandFailed, class DataFailed>
RvcStatus commandAndData(const ExtUnitCommand& command, Direction direction, uint8_t* buffer, size_t length,
                         CommandFailed commandFailed, DataFailed dataFailed)
{
    RvcStatus status = CExtUnit_SetCmd(command);
    if (status != kRvcSuccess) {
        commandFailed(status);
        return status;
    }
    size_t failOffset = 0;
    status = direction == Direction::In ? CExtUnit_GetData_P3(buffer, length, failOffset)
                                        : CExtUnit_SetData_P3(buffer, length, failOffset);
    // A command failure skips the data phase. The data printer gets the failing chunk's offset.
    if (status != kRvcSuccess)
        dataFailed(failOffset);
    return status;
}

uint8_t* writable(const uint8_t* data)
{
    // Outgoing data is only read.
    return const_cast<uint8_t*>(data);
}

} // namespace

RvcStatus CExtUnitBase_WriteMem(uint16_t address, const uint8_t* data, uint16_t length)
{
    return commandAndData(
        ExtUnitMakeCommand(kClassCodec, 0x82, address, length, 0), Direction::Out, writable(data), length,
        [](RvcStatus status) { std::printf("WriteMem SetCmd %d \n", status); },
        [&](size_t offset) { std::printf("WriteMem SetData 0x%X \n", unsigned(address + offset)); });
}

RvcStatus CExtUnitBase_ReadMem(uint16_t address, uint8_t* buffer, uint16_t length)
{
    return commandAndData(
        ExtUnitMakeCommand(kClassCodec, 0xC2, address, length, 0), Direction::In, buffer, length,
        [](RvcStatus status) { std::printf("ReadMem SetCmd %d\n", status); },
        [&](size_t offset) { std::printf("ReadMem GetData 0x%X \n", unsigned(address + offset)); });
}

// The 32-bit flash address is split into the low 16 bits in the address field and the high 16 in
// extra. Example: 0x1F000 sends address 0xF000 and extra 0x0001. Failures print nothing here.
RvcStatus CExtUnitBase_SPI_SF_Write(uint32_t address, const uint8_t* data, uint16_t length)
{
    return commandAndData(
        ExtUnitMakeCommand(kClassFlash, 0x82, uint16_t(address), length, uint16_t(address >> 16)), Direction::Out,
        writable(data), length, [](RvcStatus) {}, [](size_t) {});
}

RvcStatus CExtUnitBase_SPI_SF_Read(uint32_t address, uint8_t* buffer, uint16_t length)
{
    return commandAndData(
        ExtUnitMakeCommand(kClassFlash, 0xC2, uint16_t(address), length, uint16_t(address >> 16)), Direction::In,
        buffer, length, [](RvcStatus) { std::printf("SPI_SF_Read SetCmd\n"); },
        [&](size_t offset) { std::printf("SPI_SF_Read GetData 0x%X \n", unsigned(address + offset)); });
}

RvcStatus CExtUnitBase_SPI_SF_ReadID(uint8_t* buffer)
{
    // The command asks for 8 bytes, and one data chunk is then read straight into buffer.
    const RvcStatus status = CExtUnit_SetCmd(ExtUnitMakeCommand(kClassFlash, 0xC1, 0, 8, 0));
    return status != kRvcSuccess ? status : CExtUnit_GetData(buffer);
}

// The command says one byte, but a whole zero-padded chunk with the value first is sent. ReadSr
// likewise reads a chunk and keeps its first byte, changing `value` only on success.
RvcStatus CExtUnitBase_SPI_SF_WriteSr(uint8_t value)
{
    uint8_t chunk[kExtUnitChunk] = {value};
    return commandAndData(
        ExtUnitMakeCommand(kClassFlash, 0x83, 0, 1, 0), Direction::Out, chunk, sizeof chunk,
        [](RvcStatus) { std::printf("SPI_SF_WriteSr SetCmd\n"); },
        [](size_t) { std::printf("SPI_SF_WriteSr SetData \n"); });
}

RvcStatus CExtUnitBase_SPI_SF_ReadSr(uint8_t& value)
{
    uint8_t chunk[kExtUnitChunk] = {};
    const RvcStatus status = commandAndData(
        ExtUnitMakeCommand(kClassFlash, 0xC3, 0, 1, 0), Direction::In, chunk, sizeof chunk,
        [](RvcStatus) { std::printf("SPI_SF_ReadSr SetCmd \n"); },
        [](size_t) { std::printf("SPI_SF_ReadSr GetData \n"); });
    if (status == kRvcSuccess)
        value = chunk[0];
    return status;
}

// Super transfers put the slave in the address field. The failure print adds the chunk offset to
// the slave number.
RvcStatus CExtUnitBase_I2CSuperRead(uint8_t slave, uint16_t length, uint8_t* buffer)
{
    return commandAndData(
        ExtUnitMakeCommand(kClassCodec, 0xF2, slave, length, 0), Direction::In, buffer, length,
        [](RvcStatus) { std::printf("I2CSuperRead SetCmd failed \n"); },
        [&](size_t offset) { std::printf("I2CSuperRead GetData SlaveAddr=0x%02X\n", unsigned(slave + offset)); });
}

RvcStatus CExtUnitBase_I2CSuperWrite(uint8_t slave, uint16_t length, const uint8_t* data)
{
    return commandAndData(
        ExtUnitMakeCommand(kClassCodec, 0xB2, slave, length, 0), Direction::Out, writable(data), length,
        [](RvcStatus) { std::printf("I2CSuperWrite failed \n"); },
        [&](size_t offset) { std::printf("I2CSuperWrite SetData SlaveAddr=0x%02X\n", unsigned(slave + offset)); });
}

// Long transfers put the register in the address field and the slave in extra. More than 64 bytes
// is refused with kRvcBadArgument before anything is sent.
RvcStatus CExtUnitBase_I2CLongRead(uint8_t slave, uint16_t reg, uint16_t length, uint8_t* buffer)
{
    if (length > 64)
        return kRvcBadArgument;
    return commandAndData(
        ExtUnitMakeCommand(kClassCodec, 0xF0, reg, length, slave), Direction::In, buffer, length,
        [](RvcStatus) { std::printf("I2CLongRead failed \n"); },
        [&](size_t offset) { std::printf("I2CLongRead GetData 0x%x\n", unsigned(reg + offset)); });
}

RvcStatus CExtUnitBase_I2CLongWrite(uint8_t slave, uint16_t reg, uint32_t, uint16_t length, const uint8_t* data)
{
    if (length > 64)
        return kRvcBadArgument;
    // Below 64 bytes, bit 15 of the register is dropped, so 0x8010 becomes 0x0010. A full 64-byte
    // write keeps it. The third argument is ignored.
    if (length < 64)
        reg = uint16_t(reg % 32768);
    return commandAndData(
        ExtUnitMakeCommand(kClassCodec, 0xB0, reg, length, slave), Direction::Out, writable(data), length,
        [](RvcStatus) { std::printf("I2CLongWrite failed \n"); },
        [&](size_t offset) { std::printf("I2CLongWrite SetData 0x%x\n", unsigned(reg + offset)); });
}

// Unlike CExtUnit_GetData_P3, a failure here also runs ErrorProcess. With length 0, one chunk is
// still read and dropped.
RvcStatus read_uvc_class_data(uint8_t* buffer, size_t length)
{
    if (!buffer && length > 0)
        return kRvcBadArgument;
    const size_t chunks = chunkCount(length);
    for (size_t i = 0; i < chunks; ++i) {
        uint8_t chunk[kExtUnitChunk] = {};
        const RvcStatus status = unitIn(kDataControl, chunk);
        if (status != kRvcSuccess) {
            reportFailure(__func__, status);
            ErrorProcess();
            return status;
        }
        const size_t offset = i * kExtUnitChunk;
        if (offset < length)
            std::memcpy(buffer + offset, chunk, std::min(kExtUnitChunk, length - offset));
    }
    return kRvcSuccess;
}

// With length 0, one all-zero chunk is still sent.
RvcStatus write_uvc_class_data(const uint8_t* data, size_t length)
{
    if (!data && length > 0)
        return kRvcBadArgument;
    const size_t chunks = chunkCount(length);
    for (size_t i = 0; i < chunks; ++i) {
        uint8_t chunk[kExtUnitChunk] = {};
        const size_t offset = i * kExtUnitChunk;
        if (offset < length)
            std::memcpy(chunk, data + offset, std::min(kExtUnitChunk, length - offset));
        const RvcStatus status = unitOut(kDataControl, chunk);
        if (status != kRvcSuccess) {
            reportFailure(__func__, status);
            ErrorProcess();
            return status;
        }
    }
    return kRvcSuccess;
}

RvcStatus uvcReadMem(uint16_t address, uint16_t length, uint8_t* buffer)
{
    RvcStatus status = uvcCommand(__func__, kClassCodec, 0xC2, address, length, 0);
    if (status != kRvcSuccess)
        return status;
    status = read_uvc_class_data(buffer, length);
    if (status != kRvcSuccess)
        std::printf("%s, read_uvc_class_data failed \n", __func__);
    return status;
}

RvcStatus uvcOTPRead(uint16_t address, uint16_t length, uint8_t* buffer)
{
    const RvcStatus status = uvcCommand(__func__, kClassFlash, 0xD7, address, length, 0);
    return status != kRvcSuccess ? status : read_uvc_class_data(buffer, length);
}

// The budget travels in the command's extra field.
RvcStatus uvcOTPWrite1(uint16_t address, uint16_t length, uint16_t budget, const uint8_t* data)
{
    RvcStatus status = uvcCommand(__func__, kClassFlash, 0x97, address, length, budget);
    if (status != kRvcSuccess)
        return status;
    status = write_uvc_class_data(data, length);
    if (status != kRvcSuccess)
        std::printf("%s, write_uvc_class_data failed, ret=%d \n", __func__, status);
    return status;
}

// Returns -1 when bit 0x08 of byte 0xFD0C is set. A failed read counts as 0xFF, so the write goes
// ahead only when the read succeeds with that bit clear. Budget comes before length here but after
// it in uvcOTPWrite1.
RvcStatus uvcOTPWrite(uint16_t address, uint16_t budget, uint16_t length, const uint8_t* data)
{
    uint8_t enable = 0xFF;
    if (uvcReadMem(0xFD0C, 1, &enable) != kRvcSuccess)
        enable = 0xFF;
    if (enable & 0x08)
        return -1;
    return uvcOTPWrite1(address, length, budget, data);
}

RvcStatus uvcOTPReadProgramFailAddr(uint16_t length, uint8_t* buffer)
{
    // The command asks for kOtpFailReportSize bytes, while the data phase reads `length` bytes
    // into buffer, at least one chunk.
    const RvcStatus status = uvcCommand(__func__, kClassFlash, 0xDC, 0, kOtpFailReportSize, 0);
    return status != kRvcSuccess ? status : read_uvc_class_data(buffer, length);
}

RvcStatus uvcResetToDLFW(uint16_t argument)
{
    // Reset commands have no data phase; only the argument travels, in the address field.
    return uvcCommand(__func__, kClassCodec, 0x07, argument, 0, 0);
}

RvcStatus uvcResetToRom()
{
    return uvcCommand(__func__, kClassCodec, 0x09, 0, 0, 0);
}

// Reads the command control's status into a local chunk, then sends the 0xFF command to reset the
// unit's command state. Neither status is checked or returned.
void ErrorProcess()
{
    uint8_t status[kExtUnitChunk] = {};
    unitIn(kCommandControl, status);
    cmdResetCmd();
}

RvcStatus cmdResetCmd()
{
    const ExtUnitCommand command = ExtUnitMakeCommand(0xFF, 0x00, 0, 0, 0);
    return unitOut(kCommandControl, command.bytes);
}

// Status codes 0–9 index the table and 254 means no error. Every other value gets the generic
// text.
std::string TranslateErrorCode(const uint8_t& status)
{
    static const char* const names[] = {
        "VCMD_STS_CMD",         "VCMD_STS_DATA_IN",    "VCMD_STS_DATA_OUT",     "VCMD_STS_ERR_DIR",
        "VCMD_STS_NOT_FINISH",  "VCMD_STS_ERR_LEN",    "VCMD_STS_UNKNOWN_SCMD", "VCMD_STS_ERR_OUTRANGE",
        "VCMD_STS_UNKNOWN_CMD", "VCMD_STS_HW_ERR",
    };
    if (status < sizeof names / sizeof names[0])
        return names[status];
    if (status == 254)
        return "VCMD_STS_RET_NO_ERR";
    return "Undefined ExtUnit error code";
}
