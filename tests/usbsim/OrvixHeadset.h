// The Orvix headset model shared by the test doubles: the microcontroller's
// super registers, the codec's 16-bit registers and the head-tracking DSP's
// memory, with a DSP thread that clears refresh flags and consumes the command
// queue. Plain C++ (no Qt), so the preloadable USB double can carry it.
// Thread-safe; no lock is held while calling out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace OrvixModel {

using Bytes = std::vector<uint8_t>;

class OrvixHeadset
{
public:
    // Register owners, by eight-bit I2C address.
    static constexpr unsigned McuDevice = 0x82;
    static constexpr unsigned CodecDevice = 0x5A;

    // Layout of the simulated DSP memory.
    static constexpr uint32_t HostPointerAddress = 0x18009070;
    static constexpr uint32_t HostAddress = 0x20000000;
    static constexpr uint32_t IdsAddress = 0x20001000;
    static constexpr uint32_t MetersAddress = 0x20002000;
    static constexpr uint32_t ParamsAddress = 0x20003000;
    static constexpr uint32_t QueueAddress = 0x20004000;
    static constexpr uint32_t QueueLength = 16;
    // "WHD2", the host record's first word.
    static constexpr uint32_t HostMagic = 0x32444857;

    // A working Orvix: valid ids, a valid host record with ids 9 to 11 and 13
    // to 16, firmware versions and a DSP that answers.
    OrvixHeadset();
    ~OrvixHeadset();
    OrvixHeadset(const OrvixHeadset&) = delete;
    OrvixHeadset& operator=(const OrvixHeadset&) = delete;

    // Register traffic. A codec register reads as two bytes, most
    // significant first; queued reads come before the register's value.
    Bytes readRegister(unsigned device, unsigned reg, unsigned length);
    void writeSuper(unsigned reg, const Bytes& data);
    void writeCodec(unsigned reg, uint16_t value);
    uint32_t readDsp(uint32_t address);
    // A 16-bit write replaces the low half of the word.
    void writeDsp(uint32_t address, uint32_t value, unsigned length);

    // State.
    void setSuper(unsigned reg, Bytes bytes);
    // The next reads of `reg` on `device` give these bytes, one per read.
    void queueReads(unsigned device, unsigned reg, std::vector<Bytes> reads);
    void setCodec(unsigned reg, uint16_t value);
    void setWord(uint32_t address, uint32_t value);
    uint32_t word(uint32_t address) const;
    void setIds(const std::vector<uint32_t>& ids);
    // Head orientation as the DSP publishes it in meters 13 to 16.
    void setHeadPosition(double scalar, double x, double y, double z);
    static uint32_t ToQ31(double v);

    // The DSP thread clears raised flags only while responding.
    void setDspResponding(bool on);
    // Queue pairs the DSP thread has applied, in order.
    std::vector<std::pair<uint32_t, uint32_t>> consumedParams() const;
    // Microcontroller commands with their first data byte, in order.
    std::vector<std::pair<unsigned, uint8_t>> superWrites() const;

private:
    void dspLoop();
    void serviceFlagsLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_dspResponding = true;
    std::map<unsigned, Bytes> m_super;
    std::map<std::pair<unsigned, unsigned>, std::vector<Bytes>> m_readQueue;
    std::map<unsigned, uint16_t> m_codec;
    std::map<uint32_t, uint32_t> m_memory;
    std::vector<std::pair<uint32_t, uint32_t>> m_consumed;
    std::vector<std::pair<unsigned, uint8_t>> m_superWrites;
    std::thread m_dsp;
};

} // namespace OrvixModel
