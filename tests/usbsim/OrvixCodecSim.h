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
// matching address phase stalls. Vendor requests beyond these (flash,
// extension unit, OTP) go to onVendorRequest.
#pragma once

#include "OrvixHeadset.h"
#include "UsbSim.h"

#include <array>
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
    int bridgeAddress(const Setup& setup, const uint8_t* data);
    int bridgeRead(const Setup& setup, uint8_t* data);
    int bridgeWrite(const Setup& setup, const uint8_t* data);
    // Reply bytes of a register read, or nothing for an unknown target.
    std::optional<std::vector<uint8_t>> readTarget(unsigned device, const std::vector<uint8_t>& address,
                                                   unsigned length);
    bool writeTarget(unsigned device, const std::vector<uint8_t>& address, const uint8_t* bytes, unsigned length);
    void windowCommand(uint16_t command);

    const Options options_;
    OrvixModel::OrvixHeadset headset_;
    std::mutex mutex_;
    std::optional<AddressPhase> pending_;
    std::array<uint16_t, 5> window_{};
};

} // namespace UsbSim
