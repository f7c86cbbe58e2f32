#include "TimersThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Utils {

namespace {

// Owned by the thread blocked in performAwaitNow.
struct Waiter
{
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
    bool ran = false;
};

void ReleaseWaiter(Waiter* waiter, bool ran)
{
    // Notify under the waiter's mutex: once it sees done, the waiting thread
    // returns and its waiter is gone.
    std::lock_guard<std::mutex> guard(waiter->mutex);
    waiter->ran = ran;
    waiter->done = true;
    waiter->cond.notify_all();
}

// A hand-driven clock gives no deadline to sleep until, so it is polled.
constexpr std::chrono::milliseconds PolledClockStep(1);

} // namespace

class TimersThread::Pimpl
{
public:
    struct Entry
    {
        TimerId id;
        std::function<void()> callback;
        uint32_t period;
        uint64_t repeats;
        uint32_t due;
        uint32_t mode;
        Waiter* waiter;
        // Tells the running entry apart from any other, even one that reuses
        // its id after it was stopped mid-run.
        uint64_t serial;
    };

    Pimpl(size_t capacity, RawClock rawClock)
        : clock(std::move(rawClock))
    {
        entries.reserve(capacity);
    }

    std::thread worker;
    std::thread::id workerId;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::condition_variable stopCondition;
    std::vector<Entry> entries;
    TimerId nextId = 0;
    uint32_t baseTime = 0;
    bool threadStarted = false;
    bool wakeRequested = false;
    bool stopRequested = false;
    TimerId currentId = InvalidId;
    uint32_t loopTime = 0;

    uint64_t currentSerial = 0; // 0: no callback runs
    uint64_t nextSerial = 1;
    // Set when the object was destroyed from its own worker, which then
    // owns this and deletes it on the way out.
    bool orphaned = false;
    RawClock clock;

    static uint32_t GetRawTime()
    {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch()).count();
        return static_cast<uint32_t>(static_cast<uint64_t>(ns) / 1000000u);
    }

    uint32_t nowUnsafe() const { return clock ? clock() : GetRawTime(); }
    uint32_t getTimeUnsafe() const { return nowUnsafe() - baseTime; }

    bool inWorkerUnsafe() const { return threadStarted && std::this_thread::get_id() == workerId; }

    std::vector<Entry>::iterator findUnsafe(TimerId id)
    {
        return std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    }

    bool lazyRunThreadUnsafe()
    {
        if (entries.empty())
            baseTime = nowUnsafe();
        if (threadStarted)
            return true;
        try {
            worker = std::thread(&Pimpl::RunWorker, this);
        } catch (const std::system_error&) {
            return false;
        }
        workerId = worker.get_id();
        threadStarted = true;
        return true;
    }

    // Next free id, skipping ids that explicit starts have taken, so that
    // stopping one timer can never hit another. InvalidId when exhausted.
    TimerId takeNextIdUnsafe()
    {
        while (nextId != InvalidId && findUnsafe(nextId) != entries.end())
            ++nextId;
        if (nextId == InvalidId)
            return InvalidId;
        return nextId++;
    }

    TimerId maybeGenerateIdUnsafe(const StartParams* params)
    {
        if (!params || params->id == InvalidId)
            return takeNextIdUnsafe();
        return findUnsafe(params->id) == entries.end() ? params->id : InvalidId;
    }

    // Picks the nearest entry (earlier in the list on a tie) and takes the
    // loop time. Rebasing keeps relative times small on long runs; it never
    // moves the base past now, so "now" and every due time stay >= 0 and an
    // awaited call (due 0) is always due at once.
    size_t getNearestTimeUnsafe(uint32_t& due, int32_t& distance)
    {
        size_t nearest = 0;
        for (size_t i = 1; i < entries.size(); ++i) {
            if (entries[i].due < entries[nearest].due)
                nearest = i;
        }
        if (static_cast<int32_t>(entries[nearest].due) < 0) {
            const uint32_t shift = std::min(entries[nearest].due, getTimeUnsafe());
            baseTime += shift;
            for (Entry& e : entries)
                e.due -= shift;
        }
        loopTime = getTimeUnsafe();
        due = entries[nearest].due;
        distance = static_cast<int32_t>(due - loopTime);
        return nearest;
    }

    // After a run. Returns the callback of an entry that ended, for the
    // caller to destroy outside the lock.
    std::function<void()> rescheduleCurrentUnsafe()
    {
        const uint64_t serial = currentSerial;
        currentId = InvalidId;
        currentSerial = 0;
        stopCondition.notify_all();
        auto it = std::find_if(entries.begin(), entries.end(),
                               [serial](const Entry& e) { return e.serial == serial; });
        if (it == entries.end())
            return {};
        if (it->repeats == 1) {
            std::function<void()> ended = std::move(it->callback);
            entries.erase(it);
            return ended;
        }
        switch (it->mode) {
        case FixedRate:
            it->due += it->period;
            break;
        case FromRunStart:
            it->due = loopTime + it->period;
            break;
        case FromRunEnd:
            it->due = getTimeUnsafe() + it->period;
            break;
        default:
            break;
        }
        if (it->repeats != 0)
            --it->repeats;
        return {};
    }

    bool stopTimer(TimerId& id, bool noWait)
    {
        if (id == InvalidId)
            return false;
        std::unique_lock<std::mutex> guard(lock);
        auto it = findUnsafe(id);
        id = InvalidId;
        if (it == entries.end())
            return false;

        const bool running = currentSerial != 0 && it->serial == currentSerial;
        if (running && noWait) {
            it->repeats = 1;
            return true;
        }
        std::function<void()> dropped = std::move(it->callback);
        // A running awaited call is released by the worker after the run.
        Waiter* unrunWaiter = running ? nullptr : it->waiter;
        const uint64_t serial = it->serial;
        entries.erase(it);
        if (running && !inWorkerUnsafe())
            stopCondition.wait(guard, [&] { return currentSerial != serial; });
        guard.unlock();
        dropped = nullptr;
        if (unrunWaiter)
            ReleaseWaiter(unrunWaiter, false);
        return true;
    }

    void runEntryUnsafe(std::unique_lock<std::mutex>& guard, size_t index)
    {
        Entry& entry = entries[index];
        currentId = entry.id;
        currentSerial = entry.serial;
        std::function<void()> callback = entry.callback;
        Waiter* waiter = entry.waiter;
        guard.unlock();
        try {
            callback();
        } catch (...) {
            // A failing callback must not end the worker; it counts as a run.
        }
        guard.lock();
        std::function<void()> ended = rescheduleCurrentUnsafe();
        guard.unlock();
        callback = nullptr;
        ended = nullptr;
        if (waiter)
            ReleaseWaiter(waiter, true);
        guard.lock();
    }

    void ThreadFunction()
    {
        std::unique_lock<std::mutex> guard(lock);
        while (!stopRequested) {
            if (entries.empty()) {
                wake.wait(guard, [this] { return wakeRequested || stopRequested; });
            } else {
                uint32_t due = 0;
                int32_t distance = 0;
                const size_t nearest = getNearestTimeUnsafe(due, distance);
                if (distance < 1) {
                    runEntryUnsafe(guard, nearest);
                } else {
                    std::chrono::milliseconds wait(distance);
                    if (clock)
                        wait = std::min(wait, PolledClockStep);
                    wake.wait_until(guard, std::chrono::steady_clock::now() + wait,
                                    [this] { return wakeRequested || stopRequested; });
                }
            }
            wakeRequested = false;
        }
    }

    static void RunWorker(Pimpl* self)
    {
        self->ThreadFunction();
        // Only the worker itself can have set this, so no lock is needed.
        if (self->orphaned) {
            self->dropEntries();
            delete self;
        }
    }

    // Destroys the remaining entries unrun and releases their waiters.
    void dropEntries()
    {
        std::vector<Entry> dropped;
        {
            std::lock_guard<std::mutex> guard(lock);
            dropped.swap(entries);
        }
        std::vector<Waiter*> waiters;
        for (Entry& e : dropped) {
            if (e.waiter)
                waiters.push_back(e.waiter);
        }
        dropped.clear();
        for (Waiter* w : waiters)
            ReleaseWaiter(w, false);
    }
};

TimersThread::TimersThread(size_t capacity)
    : d(new Pimpl(capacity, RawClock()))
{
}

TimersThread::TimersThread(size_t capacity, RawClock clock)
    : d(new Pimpl(capacity, std::move(clock)))
{
}

TimersThread::~TimersThread()
{
    std::unique_lock<std::mutex> guard(d->lock);
    d->stopRequested = true;
    d->wake.notify_all();
    if (d->inWorkerUnsafe()) {
        // Joining ourselves would deadlock: let the worker finish the running
        // callback, drop the rest and free the private part.
        d->orphaned = true;
        d->worker.detach();
        guard.unlock();
        Pimpl* handedOver = d.release();
        (void)handedOver;
        return;
    }
    guard.unlock();
    if (d->worker.joinable())
        d->worker.join();
    d->dropEntries();
}

TimersThread::TimerId TimersThread::startTimer(size_t repeats, unsigned periodMs,
                                               std::function<void()>&& callback,
                                               const StartParams& params)
{
    // Longer spans would not survive the 32-bit relative time arithmetic.
    if (periodMs > MaxPeriodMs || (params.hasDelay && params.delayMs > MaxPeriodMs))
        return InvalidId;
    std::lock_guard<std::mutex> guard(d->lock);
    // A timer added while the object is being destroyed would never run.
    if (d->stopRequested)
        return InvalidId;
    const TimerId id = d->maybeGenerateIdUnsafe(&params);
    if (id == InvalidId)
        return InvalidId;
    if (!d->lazyRunThreadUnsafe())
        return InvalidId;
    const uint32_t firstDelay = params.hasDelay ? params.delayMs : periodMs;
    const uint32_t due = d->getTimeUnsafe() + firstDelay;
    d->entries.push_back(Pimpl::Entry{id, std::move(callback), periodMs, static_cast<uint64_t>(repeats), due,
                                      params.mode, nullptr, d->nextSerial++});
    d->wakeRequested = true;
    d->wake.notify_one();
    return id;
}

TimersThread::TimerId TimersThread::startTimer(size_t repeats, unsigned periodMs, std::function<void()>&& callback)
{
    return startTimer(repeats, periodMs, std::move(callback), StartParams());
}

bool TimersThread::stopTimer(TimerId& id)
{
    return d->stopTimer(id, false);
}

bool TimersThread::stopTimerNoWait(TimerId& id)
{
    return d->stopTimer(id, true);
}

bool TimersThread::isActive(TimerId& id, unsigned long* repeatsLeft, bool* runningNow) const
{
    std::lock_guard<std::mutex> guard(d->lock);
    auto it = d->findUnsafe(id);
    if (id == InvalidId || it == d->entries.end()) {
        id = InvalidId;
        return false;
    }
    if (repeatsLeft)
        *repeatsLeft = static_cast<unsigned long>(it->repeats);
    if (runningNow)
        *runningNow = d->currentSerial != 0 && it->serial == d->currentSerial;
    return true;
}

bool TimersThread::performAwaitNow(std::function<void()>&& fn)
{
    return performAwait(std::move(fn), false);
}

bool TimersThread::performAwaitDue(std::function<void()>&& fn)
{
    return performAwait(std::move(fn), true);
}

bool TimersThread::performAwait(std::function<void()>&& fn, bool afterDue)
{
    if (isInThread()) {
        try {
            fn();
        } catch (...) {
        }
        return true;
    }
    Waiter waiter;
    {
        std::lock_guard<std::mutex> guard(d->lock);
        if (d->stopRequested || !d->lazyRunThreadUnsafe())
            return false;
        // With ids exhausted the entry still runs; it is found by its serial.
        const TimerId id = d->takeNextIdUnsafe();
        if (afterDue) {
            // Due now and last in the list: the nearest-first pick runs every
            // entry due earlier, or as early, before it.
            d->entries.push_back(
                Pimpl::Entry{id, std::move(fn), 0, 1, d->getTimeUnsafe(), 0, &waiter, d->nextSerial++});
        } else {
            d->entries.insert(d->entries.begin(),
                              Pimpl::Entry{id, std::move(fn), 0, 1, 0, 0, &waiter, d->nextSerial++});
        }
        d->wakeRequested = true;
        d->wake.notify_one();
    }
    // Nothing of the object may be touched past this point: the destructor
    // may release us and free it.
    std::unique_lock<std::mutex> guard(waiter.mutex);
    waiter.cond.wait(guard, [&waiter] { return waiter.done; });
    return waiter.ran;
}

bool TimersThread::isInThread() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->inWorkerUnsafe();
}

TimersThread::TimerId TimersThread::generateId()
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->takeNextIdUnsafe();
}

} // namespace Utils
