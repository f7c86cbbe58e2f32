/*
 * Hands out process-wide unique ids from an atomic counter that starts at 1.
 */
#include "InstanceId.h"

#include <atomic>

namespace Devices {

uint64_t InstanceId::Create()
{
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace Devices
