#pragma once

#include <QtGlobal>

namespace Devices {

// Time source of the DSP handshakes; tests substitute a hand-driven one.
class WaitClock
{
public:
    virtual ~WaitClock() = default;
    virtual qint64 nowMs() const = 0;
    virtual void sleepMs(int ms) const = 0;

    // The steady clock and a real sleep; shared, stateless.
    static const WaitClock& System();
};

} // namespace Devices
