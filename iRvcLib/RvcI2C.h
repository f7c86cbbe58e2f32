// Register access through the codec's I2C bridge: vendor requests that carry
// an I2C slave address (eight-bit form, sent shifted right by one), the
// register address bytes and the data. Every sequence stops at its first
// failed request. Needs an open device (RvcUsb.h).
#pragma once

#include "RvcUsb.h"

#include <cstddef>
#include <cstdint>

struct RvcRequestTemplate
{
    uint8_t requestType;
    uint8_t request;
};

constexpr RvcRequestTemplate kI2CAddressPhase{0x40, 0x3D};
constexpr RvcRequestTemplate kI2CDataPhase{0xC0, 0x3D};
constexpr RvcRequestTemplate kI2CWrite{0x40, 0x3E};

// Refusals of the register read and write.
constexpr int kRvcReadRefused = -61;
constexpr int kRvcWriteRefused = -60;

// Largest data stage of a bridge request, and largest data part of it.
constexpr size_t kRvcMaxStage = 64;
constexpr size_t kRvcMaxData = 60;

// Address bytes and data word size of an access type (1 to 4); false for any
// other type.
bool RvcAccessTypeLayout(uint32_t accessType, size_t& addressBytes, size_t& wordSize);

// One bridge request; `buffer` holds addressLength + dataLength bytes (the
// address bytes, then the data) and receives the reply of a data phase.
RvcStatus CVendorRequestV2_SendRequestI2CRW(const RvcRequestTemplate& request, uint8_t device, uint16_t addressLength,
                                            uint8_t* buffer, uint16_t dataLength, uint32_t reserved, bool longFlag);

// Register read and write of `length` bytes (a whole number of the access
// type's words, at most 60): 0, a request's status, or the refusal code.
int RsAudio_ReadMem_ALC4042(uint8_t device, uint32_t reg, uint8_t* buffer, uint32_t length, uint32_t accessType);
int RsAudio_WriteMem_ALC4042(uint8_t device, uint32_t reg, const uint8_t* buffer, uint32_t length,
                             uint32_t accessType);

// Ten-byte super record: [0] direction (not sent), [1] address byte count A
// (at most 6), [2..2+A) the address as sent, [8..9] the data of a write. A
// read returns its data from byte 0 on.
constexpr size_t kRvcSuperRecordSize = 10;
RvcStatus CVendorRequestV2_I2CSuperRead(uint8_t device, uint32_t dataLength, uint8_t* record);
RvcStatus CVendorRequestV2_I2CSuperWrite(uint8_t device, uint32_t recordLength, const uint8_t* record);

// One 16-bit register of a device with two-byte register numbers (the DSP
// window), number and data most significant byte first.
RvcStatus RvcSuperWriteRegister(uint8_t device, uint16_t reg, uint16_t data);
RvcStatus RvcSuperReadRegister(uint8_t device, uint16_t reg, uint16_t& data);

// Four address bytes and the data laid out by the caller in `buffer`.
RvcStatus CVendorRequestV2_I2CLongRead(uint8_t device, uint32_t reserved, uint32_t totalLength, uint8_t* buffer,
                                       bool longFlag, uint32_t secondLength);
RvcStatus CVendorRequestV2_I2CLongWrite(uint8_t device, uint32_t reserved, uint32_t reserved2, uint32_t totalLength,
                                        uint8_t* buffer, bool longFlag);

// The head-tracking DSP's memory through the codec's five-register window.
// `len` is 2 or 4. The read gives 1 and fills `value` (for 2, its low half)
// only when every request succeeded, else 0; the write gives a status.
int ReadI2CRegister_DSP(uint8_t device, uint32_t address, uint32_t* value, uint32_t len);
RvcStatus WriteI2CRegister_DSP(uint8_t device, uint32_t address, uint32_t value, uint32_t len);
