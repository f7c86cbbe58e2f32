/*
 * Copies a DSP id table into m_ids once at construction, when valid, and answers membership with a
 * linear search memoised per queried id, so each distinct id is searched only once.
 */
#include "orvix/WnxIdsTable.h"

#include <algorithm>

namespace Devices {

WnxIdsTable::WnxIdsTable(R2ClibTransport* transport, unsigned address, unsigned count)
    : IDeviceData(transport, address), m_count(count)
{
    if (!isValid())
        return;
    m_ids.reserve(m_count);
    for (unsigned i = 0; i < m_count; ++i)
        m_ids.push_back(readField(i));
    m_memo.reserve(m_count);
}

bool WnxIdsTable::isValid() const
{
    return m_transport && m_base != 0 && m_count != 0 && m_count <= MaxCount && FitsInMemory(m_base, m_count);
}

bool WnxIdsTable::isSupported(unsigned id)
{
    const auto memo = m_memo.find(id);
    if (memo != m_memo.end())
        return memo->second;
    const bool supported = std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
    // The memo keeps every distinct id asked about, unsupported ones included.
    m_memo.emplace(id, supported);
    return supported;
}

} // namespace Devices
