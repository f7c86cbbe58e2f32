/*
 * Keeps a simulated headset in memory behind one mutex: byte-string registers for the
 * microcontroller, 16-bit codec registers, 32-bit DSP words, and per-register queues of canned
 * replies. A background thread started in the constructor sleeps on a condition variable.
 * writeDsp, setWord and setDspResponding wake it, and on each wake, while responding, it runs
 * serviceFlagsLocked to clear refresh flags and apply queued id/value pairs to the params block.
 * The destructor raises the stop flag under the lock before notifying and joining.
 */
#include "OrvixHeadset.h"

#include <cmath>
#include <pthread.h>

namespace OrvixModel {

OrvixHeadset::OrvixHeadset()
{
    m_codec[0xFE] = 0x0BDA;
    m_memory[0x1800C1FC] = 0x000010EC;
    m_memory[0x1800C528] = 0x0000001A; // DSP firmware 26
    m_memory[0x1800C544] = 0x00000107; // codec firmware, low byte 7
    m_super[0xC6] = Bytes{12};  // GD32 firmware
    m_super[0xC3] = Bytes{1};   // sound mode 2.0
    m_super[0xC5] = Bytes{200}; // 80 %
    m_super[0xCB] = Bytes{2};
    m_super[0xCD] = Bytes{60};
    m_super[0xC7] = Bytes{0};
    m_super[0xC8] = Bytes{1};

    // Builds the record the DSP loop checks. The pointer word leads to a record whose first word
    // must be HostMagic, and record words 6, 8, 9, 10, 12 and 13 hold the params address, id
    // count, ids address, meters address, queue length and queue address.
    m_memory[HostPointerAddress] = HostAddress;
    m_memory[HostAddress] = HostMagic;
    m_memory[HostAddress + 4 * 6] = ParamsAddress;
    m_memory[HostAddress + 4 * 10] = MetersAddress;
    m_memory[HostAddress + 4 * 12] = QueueLength;
    m_memory[HostAddress + 4 * 13] = QueueAddress;
    const std::vector<uint32_t> ids{9, 10, 11, 13, 14, 15, 16};
    m_memory[HostAddress + 4 * 8] = static_cast<uint32_t>(ids.size());
    m_memory[HostAddress + 4 * 9] = IdsAddress;
    for (size_t i = 0; i < ids.size(); ++i)
        m_memory[IdsAddress + 4 * static_cast<uint32_t>(i)] = ids[i];
    m_memory[ParamsAddress + 4 * 10] = ToQ31(56.0 / 34300.0);
    m_memory[ParamsAddress + 4 * 9] = ToQ31(30.0 / 34300.0);
    m_memory[ParamsAddress + 4 * 11] = ToQ31(0.5);
    // Meters words 14 to 16 stay unset and read as zero until setHeadPosition writes them.
    m_memory[MetersAddress + 4 * 13] = 0x7FFFFFFF;

    // The thread starts only after the memory above is filled in, and it takes m_mutex before
    // touching anything.
    m_dsp = std::thread([this] { dspLoop(); });
    // The start-up benchmark leaves the headset's own work out of the
    // program's by this name.
    pthread_setname_np(m_dsp.native_handle(), "usbsim-dsp");
}

OrvixHeadset::~OrvixHeadset()
{
    {
        // m_stop is set under the mutex, and the loop checks it while holding that lock, so the
        // notify below cannot fall between the loop's check and its wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_dsp.join();
}

// Scales by 2^31 and rounds: 0.5 gives 0x40000000 and -1.0 gives 0x80000000. 1.0 and above
// saturate, because 2^31 does not fit in int32.
uint32_t OrvixHeadset::ToQ31(double v)
{
    if (v >= 1.0)
        return 0x7FFFFFFF;
    return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 2147483648.0)));
}

// A queued reply for the (device, register) pair is used first and removed. Once the queue is
// empty, reads fall through to stored state. Codec reads ignore length and give two bytes, so
// 0x0BDA reads as 0x0B 0xDA. Any other device reads the super map, whose stored bytes come back at
// their own length. An unset super register gives `length` zero bytes.
Bytes OrvixHeadset::readRegister(unsigned device, unsigned reg, unsigned length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto queued = m_readQueue.find({device, reg});
    if (queued != m_readQueue.end() && !queued->second.empty()) {
        Bytes result = std::move(queued->second.front());
        queued->second.erase(queued->second.begin());
        return result;
    }
    if (device == CodecDevice) {
        const auto it = m_codec.find(reg);
        const uint16_t v = it == m_codec.end() ? 0 : it->second;
        return Bytes{uint8_t(v >> 8), uint8_t(v & 0xFF)};
    }
    const auto it = m_super.find(reg);
    return it == m_super.end() ? Bytes(length, 0) : it->second;
}

void OrvixHeadset::writeSuper(unsigned reg, const Bytes& data)
{
    // An empty write is dropped before logging. Otherwise only the first byte is logged and acted
    // on: 0x0A on register 0x20 makes 0xC3 read 2, and 4 on register 3 makes 0xCB read 3.
    if (data.empty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint8_t b = data[0];
    m_superWrites.emplace_back(reg, b);
    // The microcontroller's commands, as far as they show in its registers.
    if (reg == 2 && b != 0x5E)
        m_super[0xC8] = Bytes{b};
    else if (reg == 3 && b <= 2)
        m_super[0xCB] = Bytes{b};
    else if (reg == 3 && b == 4)
        m_super[0xCB] = Bytes{3};
    else if (reg == 0x20 && b >= 8)
        m_super[0xC3] = Bytes{uint8_t(b - 8)};
}

void OrvixHeadset::writeCodec(unsigned reg, uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_codec[reg] = value;
}

uint32_t OrvixHeadset::readDsp(uint32_t address)
{
    return word(address);
}

// Any length other than 2 stores the whole value. A 2-byte write of 0x1234 over 0xAABBCCDD leaves
// 0xAABB1234. The notify comes after unlocking so the DSP thread can check any flag the write
// raised.
void OrvixHeadset::writeDsp(uint32_t address, uint32_t value, unsigned length)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        uint32_t& stored = m_memory[address];
        stored = length == 2 ? (stored & 0xFFFF0000u) | (value & 0xFFFFu) : value;
    }
    m_wake.notify_all();
}

void OrvixHeadset::setSuper(unsigned reg, Bytes bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_super[reg] = std::move(bytes);
}

void OrvixHeadset::queueReads(unsigned device, unsigned reg, std::vector<Bytes> reads)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readQueue[{device, reg}] = std::move(reads);
}

void OrvixHeadset::setCodec(unsigned reg, uint16_t value)
{
    writeCodec(reg, value);
}

// Wakes the DSP thread like writeDsp; setIds and setHeadPosition do not notify.
void OrvixHeadset::setWord(uint32_t address, uint32_t value)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_memory[address] = value;
    }
    m_wake.notify_all();
}

// Unwritten addresses read as zero without being inserted, unlike the lookups in
// serviceFlagsLocked, which create zero entries.
uint32_t OrvixHeadset::word(uint32_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_memory.find(address);
    return it == m_memory.end() ? 0 : it->second;
}

void OrvixHeadset::setIds(const std::vector<uint32_t>& ids)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_memory[HostAddress + 4 * 8] = static_cast<uint32_t>(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        m_memory[IdsAddress + 4 * static_cast<uint32_t>(i)] = ids[i];
}

void OrvixHeadset::setHeadPosition(double scalar, double x, double y, double z)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // y is stored in meters word 16 and z in word 15.
    m_memory[MetersAddress + 4 * 13] = ToQ31(scalar);
    m_memory[MetersAddress + 4 * 14] = ToQ31(x);
    m_memory[MetersAddress + 4 * 16] = ToQ31(y);
    m_memory[MetersAddress + 4 * 15] = ToQ31(z);
}

void OrvixHeadset::setDspResponding(bool on)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dspResponding = on;
    }
    m_wake.notify_all();
}

std::vector<std::pair<uint32_t, uint32_t>> OrvixHeadset::consumedParams() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_consumed;
}

std::vector<std::pair<unsigned, uint8_t>> OrvixHeadset::superWrites() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_superWrites;
}

// Runs with m_mutex held. It follows the host pointer and does nothing unless that record starts
// with HostMagic. Queue pairs are applied only when flag word 14 is raised.
void OrvixHeadset::serviceFlagsLocked()
{
    auto at = [this](uint32_t address) -> uint32_t& { return m_memory[address]; };
    const uint32_t host = at(HostPointerAddress);
    if (at(host) != HostMagic)
        return;
    // Meters and params are always current here; a raised flag is just cleared.
    for (uint32_t field : {11u, 7u})
        if (at(host + 4 * field) != 0)
            at(host + 4 * field) = 0;
    const uint32_t queueFlag = host + 4 * 14;
    if (at(queueFlag) == 0)
        return;
    const uint32_t queue = at(host + 4 * 13);
    const uint32_t length = at(host + 4 * 12);
    const uint32_t params = at(host + 4 * 6);
    // Pairs are applied only when the queue's first word is zero. Starting at word 1, they are
    // read as (id, value), and each value is stored at params + 4 * id, stopping at a 0xFFFFFFFF
    // id or at the queue length. With length 16, w runs 1, 3 … 13, so at most 7 pairs are applied.
    if (at(queue) == 0) {
        for (uint32_t w = 1; w + 1 < length && at(queue + 4 * w) != 0xFFFFFFFF; w += 2) {
            const uint32_t id = at(queue + 4 * w);
            const uint32_t value = at(queue + 4 * (w + 1));
            at(params + 4 * id) = value;
            m_consumed.emplace_back(id, value);
        }
    }
    // Cleared even when the head word was non-zero and nothing was applied.
    at(queueFlag) = 0;
}

// Every write that may raise a flag wakes the loop, so an idle headset
// costs its program nothing: a benchmark of the program runs it too.
void OrvixHeadset::dspLoop()
{
    // Services once at start, then once per wake. The wait has no predicate, so a spurious wakeup
    // just runs another pass. While the DSP is not responding, raised flags stay set until
    // setDspResponding(true) wakes the loop.
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_dspResponding)
            serviceFlagsLocked();
        m_wake.wait(lock);
    }
}

} // namespace OrvixModel
