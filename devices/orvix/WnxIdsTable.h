#pragma once

#include "orvix/IDeviceData.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Devices {

// The ids the DSP supports, read once at construction.
class WnxIdsTable : public IDeviceData
{
public:
    // A larger count than this is not a table the DSP publishes.
    static constexpr unsigned MaxCount = 256;

    WnxIdsTable(R2ClibTransport* transport, unsigned address, unsigned count);

    bool isValid() const override;
    // Not locked: one caller at a time.
    bool isSupported(unsigned id);

private:
    unsigned m_count;
    std::vector<uint32_t> m_ids;
    std::unordered_map<unsigned, bool> m_memo;
};

} // namespace Devices
