#include "TimerService.h"

#include "Replaceable.h"

namespace VoskLink::Sys {

TimerId TimerQueueBase::schedule(Duration delay, std::function<void()> fn, Duration repeat)
{
    if (delay.count() < 0)
        delay = Duration(0);
    if (repeat.count() < 0)
        repeat = Duration(0);
    TimerId id;
    bool earlier = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = nextId_++;
        entries_[id] = Entry{std::move(fn), repeat};
        const auto when = nowLocked() + delay;
        due_.emplace(when, id);
        // A timer due no earlier than the worker's wake-up waits for it: a
        // command timer re-armed for every request costs no thread switch.
        earlier = when < workerWakesAt_;
    }
    if (earlier)
        wake();
    return id;
}

bool TimerQueueBase::cancel(TimerId id)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const bool scheduled = entries_.erase(id) > 0;
    for (auto it = due_.begin(); it != due_.end(); ++it) {
        if (it->second == id) {
            due_.erase(it);
            break;
        }
    }
    if (running_ == id && runningThread_ != std::this_thread::get_id())
        changed_.wait(lock, [&] { return running_ != id; });
    // The worker needs no wake-up: at worst it wakes for nothing.
    return scheduled;
}

bool TimerQueueBase::isScheduled(TimerId id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(id) > 0;
}

size_t TimerQueueBase::pendingCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

bool TimerQueueBase::runOneDue(std::unique_lock<std::mutex>& lock, Clock::time_point limit)
{
    if (due_.empty() || due_.begin()->first > limit)
        return false;
    const auto when = due_.begin()->first;
    const TimerId id = due_.begin()->second;
    due_.erase(due_.begin());
    auto it = entries_.find(id);
    if (it == entries_.end())
        return true;
    auto fn = it->second.fn;
    if (it->second.repeat.count() > 0)
        due_.emplace(when + it->second.repeat, id);
    else
        entries_.erase(it);
    running_ = id;
    runningThread_ = std::this_thread::get_id();
    lock.unlock();
    try {
        fn();
    } catch (...) {
        // A failing callback must not stop the other timers.
    }
    lock.lock();
    running_ = 0;
    runningThread_ = {};
    changed_.notify_all();
    return true;
}

SteadyTimerService::SteadyTimerService()
    : thread_([this] { run(); })
{
}

SteadyTimerService::~SteadyTimerService()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void SteadyTimerService::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (runOneDue(lock, Clock::now()))
            continue;
        if (due_.empty()) {
            workerWakesAt_ = Clock::time_point::max();
            changed_.wait(lock);
        } else {
            // A copy: the entry may be cancelled while the lock is released.
            const auto next = due_.begin()->first;
            workerWakesAt_ = next;
            changed_.wait_until(lock, next);
        }
        // Awake: the worker looks at the due times before it sleeps again.
        workerWakesAt_ = Clock::time_point::min();
    }
}

TimerService::Clock::time_point ManualTimerService::now() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

size_t ManualTimerService::advance(Duration d)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto target = now_ + d;
    size_t ran = 0;
    while (!due_.empty() && due_.begin()->first <= target) {
        if (due_.begin()->first > now_)
            now_ = due_.begin()->first;
        if (runOneDue(lock, now_))
            ++ran;
    }
    now_ = target;
    return ran;
}

namespace {

Replaceable<TimerService>& serviceSlot()
{
    // Lives for the process: its thread may still run when static
    // destructors start.
    static auto* slot = new Replaceable<TimerService>([] { return std::make_shared<SteadyTimerService>(); });
    return *slot;
}

} // namespace

std::shared_ptr<TimerService> timerService()
{
    return serviceSlot().get();
}

void setTimerService(std::shared_ptr<TimerService> service)
{
    serviceSlot().set(std::move(service));
}

} // namespace VoskLink::Sys
