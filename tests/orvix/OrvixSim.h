#pragma once

#include "OrvixHeadset.h"
#include "orvix/R2ClibAPIClient.h"

#include <QQuaternion>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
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

// An Orvix as its codec client sees it: the shared headset model behind a
// client that logs every access and fails on demand; a failure closes the
// device like the real client.
class OrvixSim : public Platform::R2ClibAPIClient
{
    Q_OBJECT
public:
    using Model = OrvixModel::OrvixHeadset;
    static constexpr unsigned HostAddress = Model::HostAddress;
    static constexpr unsigned IdsAddress = Model::IdsAddress;
    static constexpr unsigned MetersAddress = Model::MetersAddress;
    static constexpr unsigned ParamsAddress = Model::ParamsAddress;
    static constexpr unsigned QueueAddress = Model::QueueAddress;
    static constexpr unsigned QueueLength = Model::QueueLength;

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

    Model& headset() { return m_headset; }

    // State.
    void setSuper(unsigned reg, QByteArray bytes);
    void setSuper(unsigned reg, unsigned char byte) { setSuper(reg, QByteArray(1, char(byte))); }
    // The next reads of `reg` on `device` give these bytes, one per read,
    // before the register's own value again.
    void queueReads(unsigned device, unsigned reg, std::vector<QByteArray> reads);
    void queueSuperReads(unsigned reg, std::vector<QByteArray> reads) { queueReads(0x82, reg, std::move(reads)); }
    void setCodec(unsigned reg, uint16_t value) { m_headset.setCodec(reg, value); }
    void setWord(unsigned address, uint32_t value) { m_headset.setWord(address, value); }
    uint32_t word(unsigned address) const { return m_headset.word(address); }
    void setParamWord(unsigned id, uint32_t value) { setWord(ParamsAddress + 4 * id, value); }
    uint32_t paramWord(unsigned id) const { return word(ParamsAddress + 4 * id); }
    void setMeterWord(unsigned id, uint32_t value) { setWord(MetersAddress + 4 * id, value); }
    void setHostField(unsigned field, uint32_t value) { setWord(HostAddress + 4 * field, value); }
    // Rewrites the id table.
    void setIds(const std::vector<uint32_t>& ids) { m_headset.setIds(ids); }
    // Head orientation as the DSP publishes it in meters 13 to 16.
    void setHeadPosition(const QQuaternion& q) { m_headset.setHeadPosition(q.scalar(), q.x(), q.y(), q.z()); }
    static uint32_t ToQ31(double v) { return Model::ToQ31(v); }

    bool isOpen() const;
    int deviceGoneCount() const { return m_goneCount.load(); }

    // The DSP thread clears raised flags only while responding.
    void setDspResponding(bool on) { m_headset.setDspResponding(on); }
    // Queue pairs the DSP thread has applied, in order.
    std::vector<std::pair<uint32_t, uint32_t>> consumedParams() const { return m_headset.consumedParams(); }

    // The next access for which `pred` is true fails (and closes the device);
    // the predicate is then dropped.
    void failWhen(std::function<bool(const Access&)> pred);

    std::vector<Access> log() const;
    void clearLog();

private:
    // Logs the access and decides whether it reaches the headset.
    bool admit(const Access& a);

    Model m_headset;
    mutable std::mutex m_mutex;
    bool m_open = true;
    std::vector<Access> m_log;
    std::function<bool(const Access&)> m_failWhen;
    std::atomic<int> m_goneCount{0};
};
