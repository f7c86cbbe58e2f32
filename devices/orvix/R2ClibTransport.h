#pragma once

#include "DeviceData.h"

#include <mutex>

namespace Platform {
class R2ClibAPIClient;
}

namespace Devices {

// Turns each Orvix headset operation into codec accesses on one client.
// Every client call is made under the transport's mutex, one at a time;
// multi-access sequences are not atomic.
class R2ClibTransport
{
public:
    // Client device addresses.
    static constexpr unsigned char McuDevice = 0x82;
    static constexpr unsigned char CodecDevice = 0x5A;

    // Super registers of the microcontroller.
    enum SuperRegister : unsigned
    {
        RegSoundMode = 0xC3,
        RegBattery = 0xC5,
        RegGd32FwVersion = 0xC6,
        RegMicMute = 0xC7,
        RegEqProfile = 0xC8,
        RegStatus3D = 0xCB,
        RegMicLevel = 0xCD,
    };

    // Super-register commands and their fixed data bytes.
    enum SuperCommand : unsigned
    {
        CmdBatteryCharging = 0,
        CmdEqProfile = 2,
        Cmd3D = 3,
        CmdSoundMode = 0x20,
    };
    static constexpr unsigned char DataChargingOff = 0x10;
    static constexpr unsigned char DataSwitchToDfu = 0x5E;
    static constexpr unsigned char Data3DOn = 4;
    static constexpr unsigned char DataCentralize = 3;
    static constexpr unsigned char DataRecalibrate = 0x11;
    static constexpr unsigned char SoundModeOffset = 8;

    // Codec registers and DSP addresses.
    static constexpr unsigned CodecVidRegister = 0xFE;
    static constexpr unsigned DspResetAddress = 0x1800C000;
    static constexpr unsigned DspResetValue = 0x10EC;
    static constexpr unsigned DspVidAddress = 0x1800C1FC;
    static constexpr unsigned HostDataPointerAddress = 0x18009070;
    static constexpr unsigned Wnx7000FwVersionAddress = 0x1800C528;
    static constexpr unsigned Alc4042FwVersionAddress = 0x1800C544;

    explicit R2ClibTransport(Platform::R2ClibAPIClient* client);

    R2ClibTransport(const R2ClibTransport&) = delete;
    R2ClibTransport& operator=(const R2ClibTransport&) = delete;

    // Super-register reads: false (output untouched) on a failed access or a
    // byte outside the accepted range.
    bool readSoundMode(DeviceData::SoundMode& mode);
    bool readBatteryPercentage(double& percent);
    bool readGd32FwVersion(unsigned char& version);
    bool readMicMute(bool& muted);
    bool readEqProfile(DeviceData::EqProfile& profile);
    bool readStatus3D(DeviceData::Status3D& status);
    bool readMicLevel(unsigned char& level);

    // Super-register commands.
    bool setBatteryChargingEnabled(bool on);
    bool writeEqProfile(DeviceData::EqProfile profile);
    bool switchToDFU();
    bool setStatus3d(DeviceData::Status3D status);
    bool centralize_3d();
    bool startRecalibration();
    bool setSoundMode(DeviceData::SoundMode mode);

    // Codec registers: 16-bit number, 16-bit value. read() gives 0 on failure.
    unsigned read(unsigned reg);
    bool write(unsigned reg, unsigned value);
    unsigned readCodecVid();
    unsigned readCodec16a16d(unsigned reg);
    bool writeCodec16a16d(unsigned reg, unsigned value);
    bool writeDsp32a16d(unsigned address, unsigned value);

    // DSP memory. The value reads give 0 on failure; the checked overload of
    // readMemory tells a failure apart from a stored 0.
    unsigned readMemory(unsigned address);
    bool readMemory(unsigned address, unsigned& value);
    unsigned readDsp32a32d(unsigned address);
    unsigned readDsp32a16d(unsigned address);
    unsigned readDspVid();
    unsigned readHostDataAddr();
    bool writeMemory(unsigned address, unsigned value);
    bool writeDsp32a32d(unsigned address, unsigned value);
    bool resetDsp();
    bool readWnx7000FwVersion(unsigned& version);
    bool readAlc4042FwVersion(unsigned& version);

private:
    bool readSuperByte(unsigned reg, unsigned char& value);
    // As readSuperByte, failing for a byte above `max`.
    bool readSuperByteUpTo(unsigned reg, unsigned char max, unsigned char& value);
    bool writeSuperCommand(unsigned command, unsigned char data);
    bool readDspWord(unsigned address, unsigned& value);

    Platform::R2ClibAPIClient* m_client;
    std::mutex m_mutex;
};

} // namespace Devices
