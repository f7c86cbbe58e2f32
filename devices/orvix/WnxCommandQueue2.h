#pragma once

#include "orvix/IDeviceData.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Devices {

// The DSP's command queue: word 0 is 0, then (id, value) pairs, then the end
// mark. Raising the queue flag is the caller's step.
class WnxCommandQueue2 : public IDeviceData
{
public:
    using Param = std::pair<uint32_t, uint32_t>;
    static constexpr uint32_t EndMark = 0xFFFFFFFF;

    WnxCommandQueue2(R2ClibTransport* transport, unsigned address, unsigned length);

    bool isValid() const override;

    // Needs a queue of at least four words.
    bool setParam(Param p);
    // Refused, with nothing written, unless the list leaves a spare word.
    bool setParams(const std::vector<Param>& params);

private:
    unsigned m_length;
};

} // namespace Devices
