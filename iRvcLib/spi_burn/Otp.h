// Code and vendor configuration in the codec's one-time-programmable memory.
// Cells only gain bits, so the OTP carries its own bookkeeping: a block table
// (where the current code and configuration blocks lie) and a correction
// table (single bytes whose cells failed to program). A new image is
// appended after the last block, failed cells get correction entries, the
// block is verified through them, entered in the block table, and what it
// supersedes is withdrawn (its flag programmed to 0xFF).
//
// Process-wide state, one caller at a time; needs an open device (RvcUsb.h)
// and goes through the extension unit (ExtUnit.h). Diagnostics go to the
// standard output.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kOtpImageMax = 16384;
constexpr uint16_t kOtpDataEnd = 0x3F60;
constexpr uint16_t kOtpBlockTable = 0x3F70;
constexpr unsigned kOtpBlockEntries = 16;
constexpr unsigned kOtpBlockEntrySize = 5;
constexpr uint16_t kOtpCorrectionTable = 0x3FC0;
constexpr unsigned kOtpCorrectionEntries = 16;
constexpr unsigned kOtpCorrectionEntrySize = 4;
constexpr uint8_t kOtpFlagCode = 0x55;
constexpr uint8_t kOtpFlagConfig = 0xAA;
constexpr uint8_t kOtpFlagWithdrawn = 0xFF;
constexpr uint8_t kOtpFlagCorrection = 0x5A;
constexpr uint16_t kOtpNoAddress = 0xFFFF;
constexpr unsigned kOtpFailSlots = 8;
// With this option only the configuration is written.
constexpr uint16_t kOtpConfigOnly = 0x4000;

// Images of the two passes and the one being written.
extern uint8_t mpDataOTPCode[kOtpImageMax];
extern uint8_t mpDataOTPConfig[kOtpImageMax];
extern uint8_t mpDataOTP[kOtpImageMax];
extern uint32_t mdwDataOTPCodeSize;
extern uint32_t mdwDataOTPCofigSize;
extern uint32_t mdwDataOTPSize;

extern uint16_t mwLastAddr;
extern uint16_t mwLastLen;
extern uint16_t mwStartAddr;
extern uint16_t mwCurAddr;
extern int miSelBlock;
extern int miPreSelBlock;
extern bool mbNeedWriteBlock;

extern uint16_t mwFailAddr[kOtpFailSlots];
extern uint8_t mbyFailValue[kOtpFailSlots];
extern bool mbFailFlag[kOtpFailSlots];
extern uint8_t mbyECCNO[kOtpFailSlots];

extern unsigned muVDFLagNum;
extern unsigned muVirtualECCNum;
extern unsigned muSubECCNum;
extern unsigned muActualECCNum;
extern unsigned muExecECCNum;
extern unsigned muTotalErrorNum;
extern unsigned muCurErrorNum;

// Programs the code and configuration of the vendor configuration `image`
// (`length` bytes) and resets the codec into ROM: 0; -20 a first byte other
// than 0x60 or a failed block write; -22 the reset into the download
// firmware failed; -23 the reset into ROM failed; -26 verification failed;
// -27 an image could not be built; -28 the block entry could not be
// written; -41 the codec did not come back; or the status of the open that
// failed after the download-firmware reset. Images are checked before the
// codec is touched. Closes the device.
int eepromWrite(uint16_t option, const uint8_t* image, size_t length);
// Both passes; `mode` must be 1.
int eepromWriteAssign(uint16_t option, const uint8_t* image, size_t length, int mode);
// Builds the image of pass 0 (code, into mpDataOTPCode) or 1 (configuration,
// into mpDataOTPConfig): 1 built, 2 nothing to write, 0 refused.
uint8_t getVDCodeTypeForDown(int pass, const uint8_t* image, size_t length, uint16_t option);

bool OTPWrite(uint32_t reserved, uint32_t size, const uint8_t* data, uint32_t reserved2);
bool OTPWriteWithRetry(uint16_t address, uint16_t length, uint16_t budget, const uint8_t* data);
bool OTPAnalyzeECC(uint16_t address, uint16_t length, const uint8_t* data);
bool OTPReduant(const uint8_t* data);
// 0 written, 1 the entry failed (withdrawn), 2 no entry left, 3 no write.
int OTPReduantDetail(uint16_t address, uint8_t value, const uint8_t* data);
bool OTPWriteBlock(bool isCode, uint32_t size);
bool OTPWriteBlockFail(uint16_t failAddress, uint32_t size);
bool OTPReduantVDFlag(uint16_t entryAddress, unsigned length, int index);
void OTPFailAction(uint32_t size);
void OTPClearCurECC(uint16_t failAddress, uint32_t size);
void OTPClearECC(bool isCode);
void OTPClearPreVDBlock(bool isCode);
void OTPClearPrePreVDBlock(bool isCode);
bool OTPReadCmd(uint16_t address, uint32_t length, uint8_t* out);
void OTPGetCorrectCodeData(uint16_t start, uint32_t length, uint8_t* buffer);

bool OTPWriteEnale();
void OTPCheckVDNUM();
int OTPGetPreVDBlock();
bool OTPBlockValid(uint16_t entryAddress);
bool OTPBlockValidAndSet(uint16_t entryAddress, int index);
bool OTPECCBelongToVDCode(uint16_t address);
bool OTPECCBelongToVDConfig(uint16_t address);
void OTPInit();
void OTPReduceErrNum(uint16_t address, uint8_t& value);
bool BitTest(uint8_t byte, unsigned bit);
uint8_t OTPChangeBinaryData(uint8_t& otpByte, uint8_t& dataByte, uint16_t address);
