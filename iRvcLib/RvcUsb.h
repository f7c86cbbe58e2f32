// The codec library's USB layer: the pool of ids by which the codec is
// recognised, the one process-wide open device and control requests on its
// default pipe (no interface is claimed).
//
// Process-wide state without locks: one caller at a time. Diagnostics go to
// the standard output.
#pragma once

#include <cstddef>
#include <cstdint>

struct libusb_device_handle;

// Request results; 0 is success, every failure is negative as an int.
using RvcStatus = int32_t;
constexpr RvcStatus kRvcSuccess = 0;
constexpr RvcStatus kRvcError = static_cast<RvcStatus>(0xE00002BC);       // general failure
constexpr RvcStatus kRvcNoDeviceOpen = static_cast<RvcStatus>(0xE00002F0); // nothing open, nothing sent
constexpr RvcStatus kRvcBadArgument = static_cast<RvcStatus>(0xE00002C2);
constexpr RvcStatus kRvcDeviceGone = static_cast<RvcStatus>(0xE00002C0);
constexpr RvcStatus kRvcTimeout = static_cast<RvcStatus>(0xE00002D6);
constexpr RvcStatus kRvcStall = static_cast<RvcStatus>(0xE000404F);
constexpr RvcStatus kRvcShortTransfer = static_cast<RvcStatus>(0xE00002E8); // fewer bytes than asked

// Every control request gives up after this long.
constexpr unsigned kRvcRequestTimeoutMs = 10000;

// Device pool: used flag, vendor id, second id, product id.
constexpr size_t kRvcPoolSize = 64;
extern uint16_t g_pidvidCouple[kRvcPoolSize][4];
// The open device, null when none.
extern libusb_device_handle* g_Dev;
// Device id read at open: 0xB010, 0xF010, 0xC010, 0xD010, or 0 when unknown.
extern uint32_t g_UACDevID;
// Last error of an open: 2 no USB access, 4 no descriptor, 5 no pool device
// or it could not be opened.
extern uint32_t g_ErrCode;

// Makes the process-wide USB context; false when the system offers none.
bool RvcUsbInit();

// Keeps the built-in pool (a hook for callers before each open).
void AssignVidPidDev();
// Reduces the pool to this one pair until the process restarts.
void Clear_and_SetVidPidDev(uint16_t productId, uint16_t vendorId);
bool isInVidPidPool(uint16_t vendorId, uint16_t productId);
bool isInVidPidPidPool(uint16_t vendorId, uint16_t secondId, uint16_t productId);
// Whether a pool device is attached; opens nothing.
bool IsExistDevice();

// Opens the first attached pool device and reads its device id; false (with
// g_ErrCode) when none could be opened or one is open already.
bool RH_Open();
void RH_Close();
// RH_Open as a status: 0, or kRvcError.
RvcStatus openDevice();
int closeDevice();

// One control request on the open device. For a device-to-host request a
// reply shorter than wLength fails with kRvcShortTransfer.
RvcStatus Proxy_SendClassCmd(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                             uint16_t wLength, void* data);
RvcStatus Proxy_SendVendorCmd(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                              uint16_t wLength, void* data);
RvcStatus Proxy_SendClassCmdTo(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                               uint16_t wLength, void* data);
RvcStatus Proxy_SendVendorCmd2(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                               uint16_t wLength, void* data);

// The codec's vendor commands.
RvcStatus RH_ReadMem(uint16_t address, uint8_t* buffer, uint16_t length);
RvcStatus RH_WriteMem(uint16_t address, const uint8_t* buffer, uint16_t length);
RvcStatus RH_GetDevId(uint8_t* buffer);
RvcStatus RH_ReadSr(uint8_t* buffer);
RvcStatus RH_WriteSr(const uint8_t* buffer);
RvcStatus RH_EraseFlash();
RvcStatus RH_WriteFlash(uint32_t address, const uint8_t* buffer, uint16_t length);
RvcStatus RH_ReadFlash(uint32_t address, uint8_t* buffer, uint16_t length);
// Address and length of up to 20 bits.
RvcStatus RH_ReadFlash_Cmd(uint32_t address, uint8_t* buffer, uint32_t length);
constexpr unsigned kRvcStatusBlocks = 13;
constexpr unsigned kRvcStatusBlockSize = 8;
// Thirteen blocks of eight bytes into `buffer` (104 bytes), stopping at the
// first failed request.
RvcStatus RH_Status(uint8_t* buffer);
RvcStatus RH_HubReset();
RvcStatus RH_HubResetRom();
RvcStatus RH_HubResetRomEx();
RvcStatus RH_HubResetCode();
RvcStatus RH_WriteTag();
RvcStatus RH_VdCmdEnable(uint16_t value);

// Splits a chain of length-prefixed records (a one-byte length counting the
// two-byte header) and copies the payloads of the first three into the
// destinations, each cut to its size and zero-terminated. Stops at a record
// shorter than its header or reaching past `length`.
void GetStrInfo(const uint8_t* buffer, size_t length, char* first, size_t firstSize, char* second,
                size_t secondSize, char* third, size_t thirdSize);
