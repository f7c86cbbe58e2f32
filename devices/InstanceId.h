#pragma once

#include <cstdint>

namespace Devices {

// Identity of a device object: two handles name the same device exactly when
// their ids are equal.
class InstanceId
{
public:
    // Next id of the process-wide counter; the first is 1, none is reused.
    static uint64_t Create();
};

} // namespace Devices
