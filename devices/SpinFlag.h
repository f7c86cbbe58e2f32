#pragma once

#include <atomic>
#include <thread>

namespace Devices {

// A one-byte lock for a few plain copies. Never held across device traffic,
// a log call or a signal: holders only copy values in or out.
class SpinFlag
{
public:
    void lock() noexcept
    {
        while (m_busy.exchange(true, std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlock() noexcept { m_busy.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_busy{false};
};

} // namespace Devices
