// The codec's USB Video Class extension unit (unit 4 of interface 0): an
// eight-byte command written to the command control, data moved through the
// data control in eight-byte chunks, a status read back from the command
// control. Every function returns 0 or the failing request's status (the
// OTP write also -1 when writing is disabled); diagnostics go to the
// standard output. Needs an open device (RvcUsb.h).
#pragma once

#include "RvcUsb.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kExtUnitChunk = 8;
constexpr size_t kExtUnitCommandSize = 8;
// Fail reports: count, then up to nine addresses, most significant first.
constexpr size_t kOtpFailReportSize = 19;

// Command layout: class, operation, address, length, extra (each 16 bits,
// little-endian).
struct ExtUnitCommand
{
    uint8_t bytes[kExtUnitCommandSize] = {};
};
ExtUnitCommand ExtUnitMakeCommand(uint8_t commandClass, uint8_t operation, uint16_t address, uint16_t length,
                                  uint16_t extra);

// First family.
RvcStatus CExtUnit_SetCmd(const ExtUnitCommand& command);
RvcStatus CExtUnit_SetCmd_P3(ExtUnitCommand& command, uint16_t address, uint16_t length);
RvcStatus CExtUnit_SetCmd_P4(ExtUnitCommand& command, uint16_t address, uint16_t length, uint16_t extra);
RvcStatus CExtUnit_GetData(uint8_t* chunk);
RvcStatus CExtUnit_SetData_P1(const uint8_t* chunk);
// Whole chunks, then a partial last one; `failOffset` is where a failed
// chunk starts.
RvcStatus CExtUnit_GetData_P3(uint8_t* buffer, size_t length, size_t& failOffset);
RvcStatus CExtUnit_SetData_P3(const uint8_t* buffer, size_t length, size_t& failOffset);

RvcStatus CExtUnitBase_WriteMem(uint16_t address, const uint8_t* data, uint16_t length);
RvcStatus CExtUnitBase_ReadMem(uint16_t address, uint8_t* buffer, uint16_t length);
RvcStatus CExtUnitBase_SPI_SF_Write(uint32_t address, const uint8_t* data, uint16_t length);
RvcStatus CExtUnitBase_SPI_SF_Read(uint32_t address, uint8_t* buffer, uint16_t length);
RvcStatus CExtUnitBase_SPI_SF_ReadID(uint8_t* buffer);
RvcStatus CExtUnitBase_SPI_SF_WriteSr(uint8_t value);
RvcStatus CExtUnitBase_SPI_SF_ReadSr(uint8_t& value);
RvcStatus CExtUnitBase_I2CSuperRead(uint8_t slave, uint16_t length, uint8_t* buffer);
RvcStatus CExtUnitBase_I2CSuperWrite(uint8_t slave, uint16_t length, const uint8_t* data);
// At most 64 data bytes.
RvcStatus CExtUnitBase_I2CLongRead(uint8_t slave, uint16_t reg, uint16_t length, uint8_t* buffer);
RvcStatus CExtUnitBase_I2CLongWrite(uint8_t slave, uint16_t reg, uint32_t reserved, uint16_t length,
                                    const uint8_t* data);

// Second family.
RvcStatus read_uvc_class_data(uint8_t* buffer, size_t length);
RvcStatus write_uvc_class_data(const uint8_t* data, size_t length);
RvcStatus uvcReadMem(uint16_t address, uint16_t length, uint8_t* buffer);
RvcStatus uvcOTPRead(uint16_t address, uint16_t length, uint8_t* buffer);
RvcStatus uvcOTPWrite1(uint16_t address, uint16_t length, uint16_t budget, const uint8_t* data);
// Writes only while bit 3 of codec byte 0xFD0C is clear; -1 otherwise.
RvcStatus uvcOTPWrite(uint16_t address, uint16_t budget, uint16_t length, const uint8_t* data);
RvcStatus uvcOTPReadProgramFailAddr(uint16_t length, uint8_t* buffer);
RvcStatus uvcResetToDLFW(uint16_t argument);
RvcStatus uvcResetToRom();
// Reads the status, then sends the reset command.
void ErrorProcess();
RvcStatus cmdResetCmd();
// The name of a status byte.
std::string TranslateErrorCode(const uint8_t& status);
