// A simulated Orvix codec on the USB bus: the device id behind the codec's
// memory read, and the I2C bridge requests that reach the headset model's
// microcontroller (0x82), codec registers and DSP window (0x5A).
//
//   auto codec = UsbSim::OrvixCodecSim::plug();
//   codec->headset().setWord(0x1800C1FC, 0x10EC);   // the shared model
//
// Wire formats: register address bytes come least significant first; the
// DSP window's registers 0 to 4 (addressed as 00 0n) carry their data most
// significant byte first, the codec's own 16-bit registers least significant
// first. Requests the codec does not know stall; a data phase without the
// matching address phase stalls.
//
// The codec's own side: a byte memory (0x25 read, 0x24 write; the device id
// at 0xFE21), the 104-byte status block (0x07, block in wValue), the SPI
// flash with its status register (0x30/0x31; bit 0 busy, writes and erases
// refused unless it reads 0x00), erase (0x32), write (0x2F, NOR: only clears
// bits), read (0x2E), and the resets (0x01, 0x20 wValue 5 into ROM, 0x22 into
// the firmware; ROM mode shows as 0 at 0xC2A8 and in status byte 64).
//
//   codec->setBusyReads(-1);              // the flash never gets ready
//   codec->setStuckByte(0x1234, 0x00);    // a cell that keeps this value
//   codec->flash();                       // the flash as it stands
//
// The extension unit (class requests to unit 4, wIndex 0x0400): eight-byte
// commands on control 0x0A00, data in eight-byte chunks on 0x0B00, status
// byte 254 on a read of 0x0A00. It reaches the same memory and SPI flash, the
// flash controller at 0xFCE0 (0x82 erases the 4 KiB sector named at 0xFCE9
// to 0xFCEB; bit 6 done, bit 3 error), and 16 KiB of OTP cells that only
// gain bits, with a program-fail report after each OTP write; a write stops
// at the failure past its budget (the command's last field).
//
//   codec->failOtpProgram(0x0123, 1);     // the next write there fails once
//   codec->otp();                         // the cells as they stand
//
// The flash behind the DSP: 32-bit window writes at 0x70000000 program it
// (NOR), long bridge writes (wValue bit 8) carry several window register
// writes, 0x1800C0FE = 0x0333 then 0x18009508 = 1 erases the chip (the word
// reads non-zero while busy), the SPI master at 0x1800950C to 0x18009524
// takes 0x06 then 0x20 and an address to erase a sector, and a long address
// phase of 28 bytes reads it back.
//
// Other requests go to onVendorRequest.
#pragma once

#include "OrvixHeadset.h"
#include "UsbSim.h"

#include <array>
#include <map>
#include <optional>

namespace UsbSim {

class OrvixCodecSim : public Device
{
public:
    struct Options
    {
        uint16_t vendorId = 0x0BDA;
        uint16_t productId = 0x4B0E;
        // The two bytes of the device-id read; 0x12 0xB7 reads as 0xB010.
        std::array<uint8_t, 2> devId{0x12, 0xB7};
    };

    explicit OrvixCodecSim(const Options& options);
    static std::shared_ptr<OrvixCodecSim> plug(const Options& options);
    static std::shared_ptr<OrvixCodecSim> plug() { return plug(Options{}); }

    OrvixModel::OrvixHeadset& headset() { return headset_; }

    static constexpr size_t FlashSize = 0x20000;
    std::vector<uint8_t> flash() const;
    void setFlash(std::vector<uint8_t> bytes);
    uint8_t memory(uint16_t address) const;
    void setMemory(uint16_t address, uint8_t value);
    void setStatusBlock(const std::array<uint8_t, 104>& block);
    uint8_t statusRegister() const;
    // Status reads after each status write that still show the busy bit;
    // -1 for ever.
    void setBusyReads(int reads);
    // Writes to `address` leave `value` there.
    void setStuckByte(uint32_t address, uint8_t value);
    bool romMode() const;
    // Reset request codes in the order received.
    std::vector<uint8_t> resets() const;

    static constexpr size_t OtpSize = 0x4000;
    std::vector<uint8_t> otp() const;
    void setOtp(uint16_t address, const std::vector<uint8_t>& bytes);
    // The next `times` writes to `address` leave the cell unchanged and are
    // reported as failed.
    void failOtpProgram(uint16_t address, int times);
    void setFlashId(const std::array<uint8_t, 8>& id);
    // The controller's sector erase never reports done.
    void setEraseStuck(bool stuck);
    static constexpr size_t ExtFlashSize = 0x10000;
    std::vector<uint8_t> extFlash() const;
    void setExtFlash(std::vector<uint8_t> bytes);
    // Busy polls of a chip erase before it reads done; -1 for ever.
    void setExtErasePolls(int polls);
    std::vector<uint32_t> extSectorErases() const;
    // Extension-unit commands in the order received.
    std::vector<std::array<uint8_t, 8>> unitCommands() const;
protected:
    int onControl(const Setup& setup, uint8_t* data) override;
    // Vendor requests other than the device-id read and the I2C bridge.
    virtual int onVendorRequest(const Setup& setup, uint8_t* data);

private:
    struct AddressPhase
    {
        Setup setup;
        std::vector<uint8_t> address;
    };

    int readMemory(const Setup& setup, uint8_t* data);
    int writeMemory(const Setup& setup, const uint8_t* data);
    int flashRequest(const Setup& setup, uint8_t* data);
    int unitRequest(const Setup& setup, uint8_t* data);
    void unitCommandLocked(const std::array<uint8_t, 8>& command);
    void unitWriteDoneLocked();
    uint8_t memoryReadLocked(uint16_t address) const;
    void memoryWriteLocked(uint16_t address, uint8_t value);
    void flashWriteLocked(uint32_t address, const uint8_t* data, size_t length);
    int bridgeAddress(const Setup& setup, const uint8_t* data);
    int bridgeRead(const Setup& setup, uint8_t* data);
    int bridgeWrite(const Setup& setup, const uint8_t* data);
    // Reply bytes of a register read, or nothing for an unknown target.
    std::optional<std::vector<uint8_t>> readTarget(unsigned device, const std::vector<uint8_t>& address,
                                                   unsigned length);
    bool writeTarget(unsigned device, const std::vector<uint8_t>& address, const uint8_t* bytes, unsigned length);
    void windowCommand(uint16_t command);
    // Window commands on the flash behind the DSP; false for other addresses.
    bool extFlashCommand(uint16_t command, uint32_t address, uint32_t value, uint32_t& readValue);
    int longRead(const Setup& setup, const std::vector<uint8_t>& address, uint8_t* data);

    const Options options_;
    OrvixModel::OrvixHeadset headset_;
    std::mutex mutex_;
    std::optional<AddressPhase> pending_;
    std::array<uint16_t, 5> window_{};

    mutable std::mutex flashMutex_;
    std::map<uint16_t, uint8_t> memory_;
    std::array<uint8_t, 104> status_{};
    std::vector<uint8_t> flash_ = std::vector<uint8_t>(FlashSize, 0xFF);
    std::map<uint32_t, uint8_t> stuck_;
    uint8_t statusRegister_ = 0x8C;
    int busyReads_ = 0;
    int busyLeft_ = 0;
    bool romMode_ = false;
    std::vector<uint8_t> resets_;

    std::vector<uint8_t> otp_ = std::vector<uint8_t>(OtpSize, 0x00);
    std::map<uint16_t, int> otpFails_;
    std::vector<uint8_t> failReport_ = std::vector<uint8_t>(19, 0);
    std::array<uint8_t, 8> flashId_{0xC8, 0x40, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00};
    bool eraseStuck_ = false;
    std::vector<std::array<uint8_t, 8>> unitCommands_;
    std::vector<uint8_t> extFlash_ = std::vector<uint8_t>(ExtFlashSize, 0xFF);
    bool extUnlocked_ = false;
    int extErasePolls_ = 3;
    int extBusy_ = 0;
    uint32_t spiBytes_ = 0;
    uint32_t spiCount_ = 0;
    bool spiWriteEnabled_ = false;
    std::vector<uint32_t> extSectorErases_;
    std::array<uint8_t, 8> command_{};
    bool readActive_ = false;
    std::vector<uint8_t> inStream_;
    size_t inCursor_ = 0;
    bool writeActive_ = false;
    bool writeApplied_ = false;
    size_t writeExpected_ = 0;
    std::vector<uint8_t> outBuffer_;
};

} // namespace UsbSim
