/*
 * Encodes each headset operation as one of three access kinds on the client. These are single-byte
 * super-register reads and commands to the microcontroller, big-endian 16-bit codec register
 * accesses, and 32-bit DSP memory words. Each helper takes m_mutex only around the client call
 * itself, so conversions and range checks run unlocked. Multi-step sequences such as
 * writeDsp32a16d() can therefore interleave with other threads' accesses. Failures return false,
 * or 0 from the value-returning reads.
 */
#include "orvix/R2ClibTransport.h"

#include "orvix/Converters.h"
#include "orvix/R2ClibAPIClient.h"

namespace Devices {

namespace {

constexpr unsigned char SuperSubDevice = 2;
constexpr unsigned SuperAddressWidth = 1;
constexpr unsigned char CodecSubDevice = 0;
constexpr unsigned CodecAddressWidth = 2;
constexpr unsigned WordLength = 4;

// writeDsp32a16d's codec register sequence.
constexpr unsigned DspAddressLowRegister = 1;
constexpr unsigned DspAddressHighRegister = 2;
constexpr unsigned DspDataRegister = 3;
constexpr unsigned DspDataMirrorRegister = 4;
constexpr unsigned DspTriggerRegister = 0;

} // namespace

R2ClibTransport::R2ClibTransport(Platform::R2ClibAPIClient* client) : m_client(client) {}

bool R2ClibTransport::readSuperByte(unsigned reg, unsigned char& value)
{
    // A null client makes every access fail without touching the mutex.
    if (!m_client)
        return false;
    QByteArray bytes;
    bool ok;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ok = m_client->readSuperRegister(McuDevice, SuperSubDevice, SuperAddressWidth, reg, 1, bytes);
    }
    // A reply of the wrong length counts as a failure, and value is written only on success.
    if (!ok || bytes.size() != 1)
        return false;
    value = static_cast<unsigned char>(bytes[0]);
    return true;
}

bool R2ClibTransport::readSuperByteUpTo(unsigned reg, unsigned char max, unsigned char& value)
{
    unsigned char b = 0;
    // The limits passed below are 2 for sound mode, 1 for mic mute and 3 for the 3D status; a byte
    // above them is rejected rather than cast into the enum.
    if (!readSuperByte(reg, b) || b > max)
        return false;
    value = b;
    return true;
}

bool R2ClibTransport::writeSuperCommand(unsigned command, unsigned char data)
{
    if (!m_client)
        return false;
    const QByteArray bytes(1, static_cast<char>(data));
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_client->writeSuperRegister(McuDevice, SuperSubDevice, SuperAddressWidth, command, bytes);
}

bool R2ClibTransport::readDspWord(unsigned address, unsigned& value)
{
    if (!m_client)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_client->readRegisterDsp(CodecDevice, address, value, WordLength);
}

bool R2ClibTransport::readSoundMode(DeviceData::SoundMode& mode)
{
    unsigned char b = 0;
    if (!readSuperByteUpTo(RegSoundMode, 2, b))
        return false;
    mode = static_cast<DeviceData::SoundMode>(b);
    return true;
}

bool R2ClibTransport::readBatteryPercentage(double& percent)
{
    unsigned char b = 0;
    if (!readSuperByte(RegBattery, b))
        return false;
    percent = Converters::ByteToBatteryPercentage(b);
    return true;
}

bool R2ClibTransport::readGd32FwVersion(unsigned char& version)
{
    return readSuperByte(RegGd32FwVersion, version);
}

bool R2ClibTransport::readMicMute(bool& muted)
{
    unsigned char b = 0;
    if (!readSuperByteUpTo(RegMicMute, 1, b))
        return false;
    muted = b == 1;
    return true;
}

bool R2ClibTransport::readEqProfile(DeviceData::EqProfile& profile)
{
    unsigned char b = 0;
    if (!readSuperByte(RegEqProfile, b))
        return false;
    profile = static_cast<DeviceData::EqProfile>(b);
    return true;
}

bool R2ClibTransport::readStatus3D(DeviceData::Status3D& status)
{
    unsigned char b = 0;
    if (!readSuperByteUpTo(RegStatus3D, 3, b))
        return false;
    status = static_cast<DeviceData::Status3D>(b);
    return true;
}

bool R2ClibTransport::readMicLevel(unsigned char& level)
{
    return readSuperByte(RegMicLevel, level);
}

bool R2ClibTransport::setBatteryChargingEnabled(bool on)
{
    // Off sends 0x10 and on sends 0x11.
    return writeSuperCommand(CmdBatteryCharging, static_cast<unsigned char>(DataChargingOff + (on ? 1 : 0)));
}

bool R2ClibTransport::writeEqProfile(DeviceData::EqProfile profile)
{
    return writeSuperCommand(CmdEqProfile, static_cast<unsigned char>(profile));
}

bool R2ClibTransport::switchToDFU()
{
    // Shares the EQ-profile command number and is told apart only by its data byte.
    return writeSuperCommand(CmdEqProfile, DataSwitchToDfu);
}

bool R2ClibTransport::setStatus3d(DeviceData::Status3D status)
{
    // On is sent as Data3DOn; every other status goes out as its own enum value.
    const unsigned char data =
        status == DeviceData::Status3D::On ? Data3DOn : static_cast<unsigned char>(status);
    return writeSuperCommand(Cmd3D, data);
}

bool R2ClibTransport::centralize_3d()
{
    return writeSuperCommand(Cmd3D, DataCentralize);
}

bool R2ClibTransport::startRecalibration()
{
    return writeSuperCommand(Cmd3D, DataRecalibrate);
}

bool R2ClibTransport::setSoundMode(DeviceData::SoundMode mode)
{
    // The mode value is shifted by SoundModeOffset, so mode 0 is sent as 8.
    return writeSuperCommand(CmdSoundMode, static_cast<unsigned char>(static_cast<unsigned char>(mode) + SoundModeOffset));
}

unsigned R2ClibTransport::read(unsigned reg)
{
    if (!m_client)
        return 0;
    QByteArray bytes;
    bool ok;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Register numbers are cut to 16 bits to match the codec's two-byte address width.
        ok = m_client->readSuperRegister(CodecDevice, CodecSubDevice, CodecAddressWidth, reg & 0xFFFF, 2, bytes);
    }
    // A short or failed reply becomes 0, which callers of read() cannot tell apart from a stored
    // 0.
    if (!ok || bytes.size() < 2)
        return 0;
    // Bytes arrive high first, so 0x10, 0xEC give 0x10EC.
    return static_cast<unsigned char>(bytes[0]) * 256u + static_cast<unsigned char>(bytes[1]);
}

bool R2ClibTransport::write(unsigned reg, unsigned value)
{
    if (!m_client)
        return false;
    QByteArray bytes;
    // Encoded high byte first, the same order read() decodes.
    bytes.append(static_cast<char>((value >> 8) & 0xFF));
    bytes.append(static_cast<char>(value & 0xFF));
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_client->writeSuperRegister(CodecDevice, CodecSubDevice, CodecAddressWidth, reg & 0xFFFF, bytes);
}

unsigned R2ClibTransport::readCodecVid()
{
    return read(CodecVidRegister);
}

unsigned R2ClibTransport::readCodec16a16d(unsigned reg)
{
    return read(reg);
}

bool R2ClibTransport::writeCodec16a16d(unsigned reg, unsigned value)
{
    return write(reg, value);
}

bool R2ClibTransport::writeDsp32a16d(unsigned address, unsigned value)
{
    // Five separate locked writes that stop at the first failure. A failure partway leaves the
    // earlier registers written, and other threads may reach the codec between steps.
    return write(DspAddressLowRegister, address & 0xFFFF) && write(DspAddressHighRegister, address >> 16)
           && write(DspDataRegister, value & 0xFFFF) && write(DspDataMirrorRegister, value & 0xFFFF)
           && write(DspTriggerRegister, 1);
}

unsigned R2ClibTransport::readMemory(unsigned address)
{
    unsigned value = 0;
    return readDspWord(address, value) ? value : 0;
}

bool R2ClibTransport::readMemory(unsigned address, unsigned& value)
{
    return readDspWord(address, value);
}

unsigned R2ClibTransport::readDsp32a32d(unsigned address)
{
    return readMemory(address);
}

unsigned R2ClibTransport::readDsp32a16d(unsigned address)
{
    // A failed read gives 0, and the mask keeps it 0.
    return readMemory(address) & 0xFFFF;
}

unsigned R2ClibTransport::readDspVid()
{
    // Only the low 16 bits carry the id that DeviceImpl compares with RealtekVendorId.
    return readMemory(DspVidAddress) & 0xFFFF;
}

unsigned R2ClibTransport::readHostDataAddr()
{
    return readMemory(HostDataPointerAddress);
}

bool R2ClibTransport::writeMemory(unsigned address, unsigned value)
{
    if (!m_client)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_client->writeRegisterDsp(CodecDevice, address, value, WordLength);
}

bool R2ClibTransport::writeDsp32a32d(unsigned address, unsigned value)
{
    return writeMemory(address, value);
}

bool R2ClibTransport::resetDsp()
{
    if (!m_client)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A 2-byte write, unlike the 4-byte word accesses elsewhere.
    return m_client->writeRegisterDsp(CodecDevice, DspResetAddress, DspResetValue, 2);
}

bool R2ClibTransport::readWnx7000FwVersion(unsigned& version)
{
    // Uses the checked read so a failed access is reported instead of becoming version 0.
    return readDspWord(Wnx7000FwVersionAddress, version);
}

bool R2ClibTransport::readAlc4042FwVersion(unsigned& version)
{
    return readDspWord(Alc4042FwVersionAddress, version);
}

} // namespace Devices
