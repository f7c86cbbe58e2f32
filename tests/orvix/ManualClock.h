#pragma once

#include "orvix/WaitClock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// A hand-driven clock: sleeping advances the time and runs an optional hook,
// so a test can play the DSP at a chosen moment. With `yieldMs` each sleep
// also gives other threads (the simulated DSP) that much real time.
class ManualClock : public Devices::WaitClock
{
public:
    qint64 nowMs() const override { return now; }
    void sleepMs(int ms) const override
    {
        now += ms;
        ++sleeps;
        if (yieldMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(yieldMs));
        if (onSleep)
            onSleep(now);
    }

    mutable std::atomic<qint64> now{1000};
    mutable std::atomic<int> sleeps{0};
    int yieldMs = 0;
    std::function<void(qint64)> onSleep;
};
