#include "OrvixSim.h"

#include "orvix/WnxHostData2.h"

#include <chrono>
#include <cmath>
#include <iomanip>

Access Access::rs(unsigned device, unsigned sub, unsigned width, unsigned reg, unsigned length)
{
    Access a;
    a.kind = ReadSuper;
    a.device = device;
    a.subDevice = sub;
    a.width = width;
    a.address = reg;
    a.length = length;
    return a;
}

Access Access::ws(unsigned device, unsigned sub, unsigned width, unsigned reg, QByteArray data)
{
    Access a;
    a.kind = WriteSuper;
    a.device = device;
    a.subDevice = sub;
    a.width = width;
    a.address = reg;
    a.length = static_cast<unsigned>(data.size());
    a.data = std::move(data);
    return a;
}

Access Access::rd(unsigned address, unsigned length, unsigned device)
{
    Access a;
    a.kind = ReadDsp;
    a.device = device;
    a.address = address;
    a.length = length;
    return a;
}

Access Access::wd(unsigned address, unsigned value, unsigned length, unsigned device)
{
    Access a;
    a.kind = WriteDsp;
    a.device = device;
    a.address = address;
    a.value = value;
    a.length = length;
    return a;
}

Access Access::codecWrite(unsigned reg, unsigned value)
{
    QByteArray bytes;
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
    return ws(0x5A, 0, 2, reg, bytes);
}

bool Access::operator==(const Access& o) const
{
    return kind == o.kind && device == o.device && subDevice == o.subDevice && width == o.width
           && address == o.address && length == o.length && data == o.data && value == o.value;
}

void PrintTo(const Access& a, std::ostream* os)
{
    static const char* names[] = {"readSuper", "writeSuper", "readDsp", "writeDsp"};
    *os << names[a.kind] << std::hex << "(dev 0x" << a.device;
    if (a.kind == Access::ReadSuper || a.kind == Access::WriteSuper)
        *os << ", sub " << a.subDevice << ", width " << a.width << ", reg 0x" << a.address;
    else
        *os << ", addr 0x" << a.address;
    *os << ", len " << std::dec << a.length;
    if (a.kind == Access::WriteSuper)
        *os << ", data " << a.data.toHex().constData();
    if (a.kind == Access::WriteDsp)
        *os << ", value 0x" << std::hex << a.value << std::dec;
    *os << ")";
}

OrvixSim::OrvixSim()
{
    m_codec[0xFE] = 0x0BDA;
    m_memory[0x1800C1FC] = 0x000010EC;
    m_memory[0x1800C528] = 0x0000001A; // DSP firmware 26
    m_memory[0x1800C544] = 0x00000107; // codec firmware, low byte 7
    m_super[0xC6] = QByteArray(1, char(12)); // GD32 firmware
    m_super[0xC3] = QByteArray(1, char(1));  // sound mode 2.0
    m_super[0xC5] = QByteArray(1, char(200)); // 80 %
    m_super[0xCB] = QByteArray(1, char(2));
    m_super[0xCD] = QByteArray(1, char(60));
    m_super[0xC7] = QByteArray(1, char(0));
    m_super[0xC8] = QByteArray(1, char(1));

    m_memory[0x18009070] = HostAddress;
    m_memory[HostAddress] = Devices::WnxHostData2::Magic;
    m_memory[HostAddress + 4 * 6] = ParamsAddress;
    m_memory[HostAddress + 4 * 10] = MetersAddress;
    m_memory[HostAddress + 4 * 12] = QueueLength;
    m_memory[HostAddress + 4 * 13] = QueueAddress;
    const std::vector<uint32_t> ids{9, 10, 11, 13, 14, 15, 16};
    m_memory[HostAddress + 4 * 8] = static_cast<uint32_t>(ids.size());
    m_memory[HostAddress + 4 * 9] = IdsAddress;
    for (size_t i = 0; i < ids.size(); ++i)
        m_memory[IdsAddress + 4 * static_cast<unsigned>(i)] = ids[i];
    m_memory[ParamsAddress + 4 * 10] = ToQ31(56.0 / 34300.0);
    m_memory[ParamsAddress + 4 * 9] = ToQ31(30.0 / 34300.0);
    m_memory[ParamsAddress + 4 * 11] = ToQ31(0.5);
    m_memory[MetersAddress + 4 * 13] = 0x7FFFFFFF;

    m_dsp = std::thread([this] { dspLoop(); });
}

OrvixSim::~OrvixSim()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_dsp.join();
}

uint32_t OrvixSim::ToQ31(double v)
{
    if (v >= 1.0)
        return 0x7FFFFFFF;
    return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 2147483648.0)));
}

bool OrvixSim::access(const Access& a, const std::function<void()>& apply)
{
    bool gone = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(a);
        if (!m_open)
            return false;
        if (m_failWhen && m_failWhen(a)) {
            m_failWhen = nullptr;
            m_open = false;
            gone = true;
        } else {
            apply();
        }
    }
    if (gone) {
        ++m_goneCount;
        emit deviceGone();
        return false;
    }
    m_wake.notify_all();
    return true;
}

bool OrvixSim::openDevice()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    return true;
}

bool OrvixSim::closeDevice()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open)
            return false;
        m_open = false;
    }
    ++m_goneCount;
    emit deviceGone();
    return true;
}

bool OrvixSim::readSuperRegister(unsigned char device, unsigned char subDevice, unsigned addressWidth, unsigned reg,
                                 unsigned length, QByteArray& out)
{
    QByteArray result;
    const bool ok = access(Access::rs(device, subDevice, addressWidth, reg, length), [&] {
        auto queued = m_readQueue.find({device, reg});
        if (queued != m_readQueue.end() && !queued->second.empty()) {
            result = queued->second.front();
            queued->second.erase(queued->second.begin());
        } else if (device == 0x5A) {
            const auto it = m_codec.find(reg);
            const uint16_t v = it == m_codec.end() ? 0 : it->second;
            result.append(char(v >> 8));
            result.append(char(v & 0xFF));
        } else {
            const auto it = m_super.find(reg);
            result = it == m_super.end() ? QByteArray(int(length), '\0') : it->second;
        }
    });
    if (ok)
        out = result;
    else
        out.clear();
    return ok;
}

bool OrvixSim::writeSuperRegister(unsigned char device, unsigned char subDevice, unsigned addressWidth, unsigned reg,
                                  QByteArray data)
{
    return access(Access::ws(device, subDevice, addressWidth, reg, data), [&] {
        if (device == 0x5A) {
            if (data.size() >= 2)
                m_codec[reg] = uint16_t((uint8_t(data[0]) << 8) | uint8_t(data[1]));
            return;
        }
        if (data.isEmpty())
            return;
        const auto b = static_cast<unsigned char>(data[0]);
        // The microcontroller's commands, as far as they show in its registers.
        if (reg == 2 && b != 0x5E)
            m_super[0xC8] = QByteArray(1, char(b));
        else if (reg == 3 && b <= 2)
            m_super[0xCB] = QByteArray(1, char(b));
        else if (reg == 3 && b == 4)
            m_super[0xCB] = QByteArray(1, char(3));
        else if (reg == 0x20 && b >= 8)
            m_super[0xC3] = QByteArray(1, char(b - 8));
    });
}

bool OrvixSim::readRegisterDsp(unsigned char device, unsigned address, unsigned& value, unsigned length)
{
    unsigned result = 0;
    const bool ok = access(Access::rd(address, length, device), [&] {
        const auto it = m_memory.find(address);
        result = it == m_memory.end() ? 0 : it->second;
    });
    if (ok)
        value = result;
    return ok;
}

bool OrvixSim::writeRegisterDsp(unsigned char device, unsigned address, unsigned value, unsigned length)
{
    return access(Access::wd(address, value, length, device), [&] { m_memory[address] = value; });
}

void OrvixSim::setSuper(unsigned reg, QByteArray bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_super[reg] = std::move(bytes);
}

void OrvixSim::queueReads(unsigned device, unsigned reg, std::vector<QByteArray> reads)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readQueue[{device, reg}] = std::move(reads);
}

void OrvixSim::setCodec(unsigned reg, uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_codec[reg] = value;
}

void OrvixSim::setWord(unsigned address, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_memory[address] = value;
}

uint32_t OrvixSim::word(unsigned address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_memory.find(address);
    return it == m_memory.end() ? 0 : it->second;
}

void OrvixSim::setIds(const std::vector<uint32_t>& ids)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_memory[HostAddress + 4 * 8] = static_cast<uint32_t>(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        m_memory[IdsAddress + 4 * static_cast<unsigned>(i)] = ids[i];
}

void OrvixSim::setHeadPosition(const QQuaternion& q)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_memory[MetersAddress + 4 * 13] = ToQ31(q.scalar());
    m_memory[MetersAddress + 4 * 14] = ToQ31(q.x());
    m_memory[MetersAddress + 4 * 16] = ToQ31(q.y());
    m_memory[MetersAddress + 4 * 15] = ToQ31(q.z());
}

bool OrvixSim::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

void OrvixSim::setDspResponding(bool on)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dspResponding = on;
    }
    m_wake.notify_all();
}

std::vector<std::pair<uint32_t, uint32_t>> OrvixSim::consumedParams() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_consumed;
}

void OrvixSim::failWhen(std::function<bool(const Access&)> pred)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failWhen = std::move(pred);
}

std::vector<Access> OrvixSim::log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

void OrvixSim::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

void OrvixSim::serviceFlagsLocked()
{
    auto at = [this](unsigned address) -> uint32_t& { return m_memory[address]; };
    const unsigned host = at(0x18009070);
    if (at(host) != Devices::WnxHostData2::Magic)
        return;
    // Meters and params are always current here; a raised flag is just cleared.
    for (unsigned field : {11u, 7u})
        if (at(host + 4 * field) != 0)
            at(host + 4 * field) = 0;
    const unsigned queueFlag = host + 4 * 14;
    if (at(queueFlag) == 0)
        return;
    const unsigned queue = at(host + 4 * 13);
    const unsigned length = at(host + 4 * 12);
    const unsigned params = at(host + 4 * 6);
    if (at(queue) == 0) {
        for (unsigned w = 1; w + 1 < length && at(queue + 4 * w) != 0xFFFFFFFF; w += 2) {
            const uint32_t id = at(queue + 4 * w);
            const uint32_t value = at(queue + 4 * (w + 1));
            at(params + 4 * id) = value;
            m_consumed.emplace_back(id, value);
        }
    }
    at(queueFlag) = 0;
}

void OrvixSim::dspLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        m_wake.wait_for(lock, std::chrono::milliseconds(2));
        if (m_dspResponding && !m_stop)
            serviceFlagsLocked();
    }
}
