#pragma once

#include "orvix/WaitClock.h"

#include <functional>

// A hand-driven clock: sleeping advances the time and runs an optional hook,
// so a test can play the DSP at a chosen moment.
class ManualClock : public Devices::WaitClock
{
public:
    qint64 nowMs() const override { return now; }
    void sleepMs(int ms) const override
    {
        now += ms;
        ++sleeps;
        if (onSleep)
            onSleep(now);
    }

    mutable qint64 now = 1000;
    mutable int sleeps = 0;
    std::function<void(qint64)> onSleep;
};
