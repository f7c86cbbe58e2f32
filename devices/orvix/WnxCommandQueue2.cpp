/*
 * Writes parameters into the DSP's command queue as 0, an id and value word per pair, then
 * EndMark; a failed word write stops the rest and leaves earlier words written.
 */
#include "orvix/WnxCommandQueue2.h"

namespace Devices {

WnxCommandQueue2::WnxCommandQueue2(R2ClibTransport* transport, unsigned address, unsigned length)
    : IDeviceData(transport, address), m_length(length)
{
}

bool WnxCommandQueue2::isValid() const
{
    return m_base != 0 && m_length != 0 && FitsInMemory(m_base, m_length);
}

bool WnxCommandQueue2::setParam(Param p)
{
    // Four words would run past a shorter queue into other DSP memory.
    if (m_length < 4)
        return false;
    return writeField(0, 0) && writeField(1, p.first) && writeField(2, p.second) && writeField(3, EndMark);
}

bool WnxCommandQueue2::setParams(const std::vector<Param>& params)
{
    const unsigned long long n = params.size();
    // n is 64-bit so 2 * n cannot wrap; e.g. length 8 takes two pairs (six words) but refuses
    // three.
    if (2 * n + 2 >= m_length)
        return false;
    if (!writeField(0, 0))
        return false;
    unsigned word = 1;
    for (const Param& p : params) {
        if (!writeField(word, p.first) || !writeField(word + 1, p.second))
            return false;
        word += 2;
    }
    return writeField(word, EndMark);
}

} // namespace Devices
