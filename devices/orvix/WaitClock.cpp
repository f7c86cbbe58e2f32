/*
 * Provides the default WaitClock, which measures milliseconds on the monotonic steady clock and
 * sleeps the calling thread.
 */
#include "orvix/WaitClock.h"

#include <chrono>
#include <thread>

namespace Devices {

namespace {

class SystemWaitClock : public WaitClock
{
public:
    qint64 nowMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepMs(int ms) const override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

} // namespace

const WaitClock& WaitClock::System()
{
    // Built once, thread-safely, on the first call.
    static const SystemWaitClock clock;
    return clock;
}

} // namespace Devices
