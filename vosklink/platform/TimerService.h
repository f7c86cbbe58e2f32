#pragma once

// Timers on a steady clock. The real service runs callbacks on a thread of
// its own; the manual one runs them on the test's thread as the test moves
// its clock forward.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace VoskLink::Sys {

using TimerId = uint64_t; // 0 is never a timer

class TimerService {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::milliseconds;

    virtual ~TimerService() = default;
    virtual Clock::time_point now() const = 0;
    // Runs fn once after delay; with a non-zero repeat, again every repeat
    // until cancelled.
    virtual TimerId schedule(Duration delay, std::function<void()> fn, Duration repeat = Duration(0)) = 0;
    // Stops the timer. From another thread it waits for a callback of the
    // timer in progress; from the callback itself it returns at once.
    // True when the timer was still scheduled.
    virtual bool cancel(TimerId id) = 0;
    virtual bool isScheduled(TimerId id) const = 0;
};

// Shared bookkeeping of both services: due times in order, the running
// callback, cancellation.
class TimerQueueBase : public TimerService {
public:
    TimerId schedule(Duration delay, std::function<void()> fn, Duration repeat = Duration(0)) override;
    bool cancel(TimerId id) override;
    bool isScheduled(TimerId id) const override;
    size_t pendingCount() const;

protected:
    struct Entry {
        std::function<void()> fn;
        Duration repeat{0};
    };
    // Pops and runs the earliest timer due at or before `limit`; returns
    // false when none is due. Called with `lock` held; releases it around
    // the callback.
    bool runOneDue(std::unique_lock<std::mutex>& lock, Clock::time_point limit);
    virtual void wake() {}
    virtual Clock::time_point nowLocked() const = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, TimerId> due_;
    std::map<TimerId, Entry> entries_;
    TimerId nextId_ = 1;
    TimerId running_ = 0;
    std::thread::id runningThread_;
    // When the worker wakes by itself; min() while it is awake.
    Clock::time_point workerWakesAt_ = Clock::time_point::min();
};

// The real service: one worker thread, std::chrono::steady_clock.
class SteadyTimerService : public TimerQueueBase {
public:
    SteadyTimerService();
    ~SteadyTimerService() override;
    Clock::time_point now() const override { return Clock::now(); }

private:
    void run();
    void wake() override { changed_.notify_all(); }
    Clock::time_point nowLocked() const override { return Clock::now(); }

    bool stopping_ = false;
    std::thread thread_;
};

// The test double: time stands still until advance() moves it; due
// callbacks then run in time order on the caller's thread.
class ManualTimerService : public TimerQueueBase {
public:
    Clock::time_point now() const override;
    // Moves the clock forward by d, running every callback that falls due
    // on the way (at its own due time); returns how many ran.
    size_t advance(Duration d);

private:
    Clock::time_point nowLocked() const override { return now_; }
    Clock::time_point now_{};
};

// The process-wide timer service (a SteadyTimerService unless replaced).
std::shared_ptr<TimerService> timerService();
void setTimerService(std::shared_ptr<TimerService> service);

} // namespace VoskLink::Sys
