#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Utils {

// One worker thread running any number of millisecond timers. Callbacks run
// one at a time on the worker, never under the object's lock, so they may
// start and stop timers themselves.
class TimersThread
{
public:
    using TimerId = uint32_t;
    static constexpr TimerId InvalidId = ~TimerId(0);
    // Longest accepted period (and first delay), in milliseconds.
    static constexpr unsigned MaxPeriodMs = 0x3FFFFFFF;

    // Where the period after each run counts from.
    enum Mode : uint32_t
    {
        FixedRate = 0,    // the previous due time
        FromRunStart = 1, // the start of the worker pass that ran the timer
        FromRunEnd = 2,   // the end of the run: slow runs never pile up
    };

    struct StartParams
    {
        uint32_t mode = FixedRate;
        // First run after delayMs instead of one period after the start.
        bool hasDelay = false;
        uint32_t delayMs = 0;
        // InvalidId: allocate a new id; otherwise use this one.
        TimerId id = InvalidId;
    };

    // Reads a monotonic clock in whole milliseconds, wrapping at 32 bits.
    // Only tests replace the steady clock; the worker then polls the clock
    // every few milliseconds instead of sleeping until the next due time.
    using RawClock = std::function<uint32_t()>;

    explicit TimersThread(size_t capacity);
    TimersThread(size_t capacity, RawClock clock);
    // Joins the worker (waiting for a running callback) and drops the pending
    // timers unrun; callers blocked in performAwaitNow are released with false.
    // Called from the worker itself it cannot join: the worker is detached
    // and ends after the callback that destroyed the object returns.
    ~TimersThread();

    TimersThread(const TimersThread&) = delete;
    TimersThread& operator=(const TimersThread&) = delete;

    // repeats 0 runs until stopped. Returns InvalidId when the period or
    // first delay is too long, the given id is in use or ids are exhausted.
    TimerId startTimer(size_t repeats, unsigned periodMs, std::function<void()>&& callback,
                       const StartParams& params);
    // FixedRate, first run one period after the start, new id.
    TimerId startTimer(size_t repeats, unsigned periodMs, std::function<void()>&& callback);
    // Removes the timer; from another thread, also waits until a running
    // callback of it has returned. Sets id to InvalidId.
    bool stopTimer(TimerId& id);
    // As stopTimer, but a running timer only ends after its current run.
    bool stopTimerNoWait(TimerId& id);
    bool isActive(TimerId& id, unsigned long* repeatsLeft = nullptr, bool* runningNow = nullptr) const;
    // Runs fn on the worker ahead of any due timer and waits for it; inline
    // when called on the worker. False when the object was destroyed before
    // fn could run.
    bool performAwaitNow(std::function<void()>&& fn);
    // As performAwaitNow, but fn runs after every timer due by now has had
    // its run: a hand-driven clock moved past a period, then this, shows
    // what the timers did with that period.
    bool performAwaitDue(std::function<void()>&& fn);
    bool isInThread() const;
    TimerId generateId();

    class Pimpl;

private:
    bool performAwait(std::function<void()>&& fn, bool afterDue);

    std::unique_ptr<Pimpl> d;
};

} // namespace Utils
