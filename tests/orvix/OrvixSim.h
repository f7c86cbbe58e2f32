#pragma once

#include "orvix/R2ClibAPIClient.h"

#include <QQuaternion>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

// One client access as the headset saw it.
struct Access
{
    enum Kind
    {
        ReadSuper,
        WriteSuper,
        ReadDsp,
        WriteDsp,
    };

    Kind kind = ReadSuper;
    unsigned device = 0;
    unsigned subDevice = 0;
    unsigned width = 0;
    unsigned address = 0; // register, command or DSP address
    unsigned length = 0;
    QByteArray data;      // super-register writes
    unsigned value = 0;   // DSP writes

    static Access rs(unsigned device, unsigned sub, unsigned width, unsigned reg, unsigned length);
    static Access ws(unsigned device, unsigned sub, unsigned width, unsigned reg, QByteArray data);
    static Access rd(unsigned address, unsigned length = 4, unsigned device = 0x5A);
    static Access wd(unsigned address, unsigned value, unsigned length = 4, unsigned device = 0x5A);
    // Shorthands of the microcontroller and codec accesses.
    static Access mcuRead(unsigned reg) { return rs(0x82, 2, 1, reg, 1); }
    static Access mcuCommand(unsigned cmd, unsigned char data) { return ws(0x82, 2, 1, cmd, QByteArray(1, char(data))); }
    static Access codecRead(unsigned reg) { return rs(0x5A, 0, 2, reg, 2); }
    static Access codecWrite(unsigned reg, unsigned value);

    bool operator==(const Access& o) const;
};

void PrintTo(const Access& a, std::ostream* os);

// An Orvix as its codec client sees it: the microcontroller's super
// registers, 16-bit codec registers and DSP memory, with a DSP thread that
// clears refresh flags and consumes the command queue. Accesses are logged;
// failures can be injected; a failure closes the device like the real client.
class OrvixSim : public Platform::R2ClibAPIClient
{
    Q_OBJECT
public:
    // Layout of the simulated DSP memory.
    static constexpr unsigned HostAddress = 0x20000000;
    static constexpr unsigned IdsAddress = 0x20001000;
    static constexpr unsigned MetersAddress = 0x20002000;
    static constexpr unsigned ParamsAddress = 0x20003000;
    static constexpr unsigned QueueAddress = 0x20004000;
    static constexpr unsigned QueueLength = 16;

    // A working Orvix: valid ids, a valid host record with ids 9 to 11 and 13
    // to 16, firmware versions and a DSP that answers.
    OrvixSim();
    ~OrvixSim() override;

    bool openDevice() override;
    bool closeDevice() override;
    bool readSuperRegister(unsigned char device, unsigned char subDevice, unsigned addressWidth, unsigned reg,
                           unsigned length, QByteArray& out) override;
    bool writeSuperRegister(unsigned char device, unsigned char subDevice, unsigned addressWidth, unsigned reg,
                            QByteArray data) override;
    bool readRegisterDsp(unsigned char device, unsigned address, unsigned& value, unsigned length) override;
    bool writeRegisterDsp(unsigned char device, unsigned address, unsigned value, unsigned length) override;

    // State.
    void setSuper(unsigned reg, QByteArray bytes);
    void setSuper(unsigned reg, unsigned char byte) { setSuper(reg, QByteArray(1, char(byte))); }
    // The next reads of `reg` on `device` give these bytes, one per read,
    // before the register's own value again.
    void queueReads(unsigned device, unsigned reg, std::vector<QByteArray> reads);
    void queueSuperReads(unsigned reg, std::vector<QByteArray> reads) { queueReads(0x82, reg, std::move(reads)); }
    void setCodec(unsigned reg, uint16_t value);
    void setWord(unsigned address, uint32_t value);
    uint32_t word(unsigned address) const;
    void setParamWord(unsigned id, uint32_t value) { setWord(ParamsAddress + 4 * id, value); }
    uint32_t paramWord(unsigned id) const { return word(ParamsAddress + 4 * id); }
    void setMeterWord(unsigned id, uint32_t value) { setWord(MetersAddress + 4 * id, value); }
    void setHostField(unsigned field, uint32_t value) { setWord(HostAddress + 4 * field, value); }
    // Rewrites the id table.
    void setIds(const std::vector<uint32_t>& ids);
    // Head orientation as the DSP publishes it in meters 13 to 16.
    void setHeadPosition(const QQuaternion& q);
    static uint32_t ToQ31(double v);

    bool isOpen() const;
    int deviceGoneCount() const { return m_goneCount.load(); }

    // The DSP thread clears raised flags only while responding.
    void setDspResponding(bool on);
    // Queue pairs the DSP thread has applied, in order.
    std::vector<std::pair<uint32_t, uint32_t>> consumedParams() const;

    // The next access for which `pred` is true fails (and closes the device);
    // the predicate is then dropped.
    void failWhen(std::function<bool(const Access&)> pred);

    std::vector<Access> log() const;
    void clearLog();

private:
    bool access(const Access& a, const std::function<void()>& apply);
    void dspLoop();
    void serviceFlagsLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = true;
    bool m_stop = false;
    bool m_dspResponding = true;
    std::map<unsigned, QByteArray> m_super;
    std::map<std::pair<unsigned, unsigned>, std::vector<QByteArray>> m_readQueue;
    std::map<unsigned, uint16_t> m_codec;
    std::map<unsigned, uint32_t> m_memory;
    std::vector<Access> m_log;
    std::vector<std::pair<uint32_t, uint32_t>> m_consumed;
    std::function<bool(const Access&)> m_failWhen;
    std::atomic<int> m_goneCount{0};
    std::thread m_dsp;
};
