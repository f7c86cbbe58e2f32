/*
 * Reads and writes 32-bit fields of a DSP memory record through the transport, checking that each
 * field lies inside the 32-bit address space.
 */
#include "orvix/IDeviceData.h"

#include "orvix/R2ClibTransport.h"

namespace Devices {

IDeviceData::IDeviceData(R2ClibTransport* transport, unsigned base) : m_transport(transport), m_base(base) {}

IDeviceData::~IDeviceData() = default;

unsigned IDeviceData::readField(unsigned i)
{
    unsigned value = 0;
    return readField(i, value) ? value : 0;
}

bool IDeviceData::readField(unsigned i, unsigned& value)
{
    // 1ull + i avoids wrapping at i = UINT_MAX; with base 0xFFFFFFF8, field 1 passes and field 2
    // fails.
    return m_transport && FitsInMemory(m_base, 1ull + i) && m_transport->readMemory(m_base + 4 * i, value);
}

bool IDeviceData::writeField(unsigned i, unsigned v)
{
    return m_transport && FitsInMemory(m_base, 1ull + i) && m_transport->writeMemory(m_base + 4 * i, v);
}

bool IDeviceData::FitsInMemory(unsigned base, unsigned long long words)
{
    return static_cast<unsigned long long>(base) + 4ull * words <= 0x100000000ull;
}

} // namespace Devices
