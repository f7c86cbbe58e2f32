/*
 * Drives TimersThread with a hand-set clock and checks its scheduling rules: the three reschedule
 * modes, first-run delays, repeat counts, id allocation, stopping from inside and outside a
 * callback, awaited calls, destruction with work pending, and clock wrap and rebasing. Most tests
 * pass a FakeClock, set its value, then call Drain so every timer due by that value has run before
 * results are read. Callbacks record into Recorder or atomics because they run on the worker
 * thread while the test thread reads them. A Latch holds a callback mid-run so the test can act
 * while the worker is busy.
 */
#include "TimersThread.h"
#include "PollUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Utils::TimersThread;
using namespace std::chrono_literals;

namespace {

constexpr auto Patience = 10s; // generous: sanitizers and a busy machine

// Polls pred until it holds or the timeout passes, and returns whether it held; the bound only
// turns a broken timer into a failure instead of a hang.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = Patience)
{
    return QuarnelTest::pollUntil(pred, timeout);
}

// One-shot gate: wait blocks until open has been called, and it stays open afterwards. The flag is
// read under the mutex, so an open that comes before wait is not lost.
class Latch
{
public:
    void open()
    {
        std::lock_guard<std::mutex> g(m_);
        open_ = true;
        cv_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Append-only log shared by the worker and the test thread; every access holds the mutex, and
// items returns a copy so the caller reads it without the lock.
template <typename T>
class Recorder
{
public:
    void add(T v)
    {
        std::lock_guard<std::mutex> g(m_);
        items_.push_back(std::move(v));
    }
    std::vector<T> items() const
    {
        std::lock_guard<std::mutex> g(m_);
        return items_;
    }
    size_t size() const { return items().size(); }

private:
    mutable std::mutex m_;
    std::vector<T> items_;
};

// Hand-driven clock; the worker polls it.
struct FakeClock
{
    std::atomic<uint32_t> now{0};
    // The returned clock reads now on every call, so it must not outlive this FakeClock.
    TimersThread::RawClock fn()
    {
        return [this] { return now.load(); };
    }
    // Unsigned subtraction keeps this right across the wrap: with start 0xFFFFFF00 and now set to
    // start + 350, now reads 94, and 94 - start is 350 modulo 2^32.
    uint32_t rel(uint32_t start) const { return now.load() - start; }
};

// Short local names for the reschedule modes so the table rows stay readable.
constexpr TimersThread::Mode FixedRate = TimersThread::FixedRate;
constexpr TimersThread::Mode FromRunStart = TimersThread::FromRunStart;
constexpr TimersThread::Mode FromRunEnd = TimersThread::FromRunEnd;

// Sets only the fields the tests vary; id InvalidId asks startTimer to allocate one, any other id
// asks for exactly that id.
TimersThread::StartParams Params(TimersThread::Mode mode, bool hasDelay = false, uint32_t delayMs = 0,
                                 TimersThread::TimerId id = TimersThread::InvalidId)
{
    TimersThread::StartParams p;
    p.mode = mode;
    p.hasDelay = hasDelay;
    p.delayMs = delayMs;
    p.id = id;
    return p;
}

// Returns once every timer due by the current time has run.
void Drain(TimersThread& timers)
{
    // performAwaitDue returns true once its empty call has run after every timer due by the
    // clock's current value, so the worker has caught up.
    ASSERT_TRUE(timers.performAwaitDue([] {}));
}

// Counts this process's threads as the entries of /proc/self/task other than . and ..; gives 0 if
// the directory cannot be opened.
size_t ThreadCount()
{
    size_t n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.')
                ++n;
        }
        closedir(dir);
    }
    return n;
}

} // namespace

TEST(TimersThread, ModesRescheduleFromDueTimeRunStartOrRunEnd)
{
    // A period of 100 with a first run that takes 250: mode 0 catches up at
    // once, mode 1 counts from the start of the slow run, mode 2 from its end.
    struct Step
    {
        uint32_t setClock;
        std::vector<uint32_t> runsAfter;
    };
    // FixedRate keeps due times 100, 200, 300, 400, so at 350 the overdue 200 and 300 both run and
    // 400 runs at 449. FromRunStart counts from the run that started at 350, giving 450.
    // FromRunEnd counts from the first run's end at 350, giving 450.
    const std::vector<std::pair<TimersThread::Mode, std::vector<Step>>> table = {
        {FixedRate, {{100, {100, 350, 350}}, {449, {100, 350, 350, 449}}, {450, {100, 350, 350, 449}}}},
        {FromRunStart, {{100, {100, 350}}, {449, {100, 350}}, {450, {100, 350, 450}}}},
        {FromRunEnd, {{100, {100}}, {449, {100}}, {450, {100, 450}}}},
    };
    for (const auto& [mode, steps] : table) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        FakeClock clock;
        const uint32_t start = 0xFFFFFF00; // the raw clock wraps during the run
        clock.now = start;
        TimersThread timers(4, clock.fn());
        Recorder<uint32_t> runs;
        std::atomic<int> count{0};
        // Count 0: the timer keeps repeating, as the four FixedRate runs show; only its first run
        // pushes the clock 250 past its due time.
        ASSERT_NE(timers.startTimer(0, 100,
                                    [&] {
                                        runs.add(clock.rel(start));
                                        if (count++ == 0)
                                            clock.now += 250;
                                    },
                                    Params(mode)),
                  TimersThread::InvalidId);
        // WaitFor lets the expected number of runs happen, then Drain makes sure nothing more was
        // due, so a step expecting no new run also catches one that came too early.
        for (const Step& step : steps) {
            clock.now = start + step.setClock;
            ASSERT_TRUE(WaitFor([&] { return runs.size() >= step.runsAfter.size(); }));
            Drain(timers);
            EXPECT_EQ(runs.items(), step.runsAfter) << "after setting the clock to " << step.setClock;
        }
    }
}

TEST(TimersThread, FirstRunComesAfterDelayOrOnePeriod)
{
    FakeClock clock;
    TimersThread timers(4, clock.fn());
    Recorder<std::string> runs;
    // Count 1 and period 50 for all three: a delay of 0 runs at once, a delay of 20 is first due
    // at 20 and runs when the clock reaches 49, and no delay waits a full period, to 50.
    timers.startTimer(1, 50, [&] { runs.add("delayed0@" + std::to_string(clock.now)); }, Params(FixedRate, true, 0));
    timers.startTimer(1, 50, [&] { runs.add("period@" + std::to_string(clock.now)); }, Params(FixedRate));
    timers.startTimer(1, 50, [&] { runs.add("delayed20@" + std::to_string(clock.now)); }, Params(FixedRate, true, 20));
    Drain(timers);
    EXPECT_EQ(runs.items(), std::vector<std::string>{"delayed0@0"});
    clock.now = 49;
    Drain(timers);
    EXPECT_EQ(runs.items(), (std::vector<std::string>{"delayed0@0", "delayed20@49"}));
    clock.now = 50;
    Drain(timers);
    EXPECT_EQ(runs.items(), (std::vector<std::string>{"delayed0@0", "delayed20@49", "period@50"}));
}

TEST(TimersThread, RepeatsCountEvenWhenTheCallbackThrows)
{
    FakeClock clock;
    TimersThread timers(4, clock.fn());
    std::atomic<int> runs{0};
    // Three runs of period 10; each run throws, and the worker still counts it and keeps going.
    TimersThread::TimerId id = timers.startTimer(3, 10,
                                                 [&] {
                                                     ++runs;
                                                     throw std::runtime_error("swallowed");
                                                 },
                                                 Params(FixedRate));
    ASSERT_NE(id, TimersThread::InvalidId);
    clock.now = 10;
    Drain(timers);
    unsigned long left = 0;
    bool running = true;
    // After the first run at 10, two runs are left and nothing is running.
    EXPECT_TRUE(timers.isActive(id, &left, &running));
    EXPECT_EQ(left, 2u);
    EXPECT_FALSE(running);
    // Runs at 20 and 30 use up the count; 40 and 50 show no fourth run follows.
    for (uint32_t t : {20u, 30u, 40u, 50u}) {
        clock.now = t;
        Drain(timers);
    }
    EXPECT_EQ(runs.load(), 3);
    // isActive on an ended timer returns false and clears the id passed to it, which is why id
    // reads InvalidId afterwards.
    EXPECT_FALSE(timers.isActive(id, nullptr, nullptr));
    EXPECT_EQ(id, TimersThread::InvalidId);

    // An empty callback counts as a run too and does not stop the worker.
    timers.startTimer(1, 0, std::function<void()>(), Params(FixedRate, true, 0));
    Drain(timers);
}

TEST(TimersThread, EqualDueTimesRunInOrderAddedBeyondCapacity)
{
    FakeClock clock;
    // Capacity 2 but six timers, all due at 10 with modes cycling through all three; they must
    // still be accepted and run in the order added.
    TimersThread timers(2, clock.fn());
    Recorder<int> order;
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(timers.startTimer(1, 10, [&order, i] { order.add(i); }, Params(TimersThread::Mode(i % 3))),
                  TimersThread::InvalidId);
    clock.now = 10;
    Drain(timers);
    EXPECT_EQ(order.items(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(TimersThread, PeriodLimitAndIdRules)
{
    {
        // Built without a clock. A period or a delay of 0x40000000 is refused, and the unchanged
        // thread count shows a refused start creates no worker thread.
        TimersThread idle(4);
        const size_t threadsBefore = ThreadCount();
        EXPECT_EQ(idle.startTimer(0, 0x40000000, [] {}), TimersThread::InvalidId);
        EXPECT_EQ(idle.startTimer(0, 10, [] {}, Params(FixedRate, true, 0x40000000)), TimersThread::InvalidId);
        EXPECT_EQ(ThreadCount(), threadsBefore);
        EXPECT_FALSE(idle.isInThread());
    }

    FakeClock clock;
    TimersThread timers(4, clock.fn());
    // Takes id 0.
    EXPECT_NE(timers.startTimer(0, TimersThread::MaxPeriodMs, [] {}, Params(FixedRate)), TimersThread::InvalidId);
    // A free explicit id is granted as asked; asking for it again while it is in use fails.
    EXPECT_EQ(timers.startTimer(0, 10, [] {}, Params(FixedRate, false, 0, 2)), 2u);
    EXPECT_EQ(timers.startTimer(0, 10, [] {}, Params(FixedRate, false, 0, 2)), TimersThread::InvalidId);
    // Allocated ids skip the one taken explicitly.
    EXPECT_EQ(timers.startTimer(0, 10, [] {}, Params(FixedRate)), 1u);
    EXPECT_EQ(timers.startTimer(0, 10, [] {}, Params(FixedRate)), 3u);
    EXPECT_EQ(timers.generateId(), 4u);

    // stopTimer and isActive take the id by reference and reset it to InvalidId whether or not the
    // timer existed.
    TimersThread::TimerId unknown = 42;
    EXPECT_FALSE(timers.stopTimer(unknown));
    EXPECT_EQ(unknown, TimersThread::InvalidId);
    unknown = 42;
    EXPECT_FALSE(timers.isActive(unknown, nullptr, nullptr));
    EXPECT_EQ(unknown, TimersThread::InvalidId);
    TimersThread::TimerId two = 2;
    EXPECT_TRUE(timers.stopTimer(two));
    EXPECT_EQ(two, TimersThread::InvalidId);
    // A stopped id is free again for an explicit request.
    EXPECT_EQ(timers.startTimer(0, 10, [] {}, Params(FixedRate, false, 0, 2)), 2u);
}

TEST(TimersThread, StopFromOwnCallbackReturnsAtOnceAndEndsTheTimer)
{
    FakeClock clock;
    TimersThread timers(4, clock.fn());
    std::atomic<int> runs{0};
    std::atomic<bool> stopResult{false};
    std::atomic<bool> runningInside{false};
    TimersThread::TimerId id = TimersThread::InvalidId;
    TimersThread::TimerId idForCallback = TimersThread::InvalidId;
    id = timers.startTimer(0, 10,
                           [&] {
                               ++runs;
                               // isActive and stopTimer reset the id they are given, so copies
                               // keep idForCallback intact.
                               TimersThread::TimerId probe = idForCallback;
                               bool running = false;
                               timers.isActive(probe, nullptr, &running);
                               runningInside = running && timers.isInThread();
                               TimersThread::TimerId own = idForCallback;
                               // Stopping its own timer from the callback must return at once;
                               // waiting for the running callback here would mean the worker
                               // waiting on itself.
                               stopResult = timers.stopTimer(own);
                           },
                           Params(FixedRate));
    // Set while the clock is still 0, so the first run, due at 10, always sees the real id.
    idForCallback = id;
    clock.now = 10;
    Drain(timers);
    clock.now = 100;
    Drain(timers);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(stopResult.load());
    EXPECT_TRUE(runningInside.load());
    EXPECT_FALSE(timers.isActive(id, nullptr, nullptr));
}

TEST(TimersThread, StopFromAnotherThreadWaitsForTheRunningCallback)
{
    FakeClock clock;
    TimersThread timers(4, clock.fn());
    Latch release;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<int> runs{0};
    TimersThread::TimerId id = timers.startTimer(0, 10,
                                                 [&] {
                                                     ++runs;
                                                     started = true;
                                                     release.wait();
                                                     finished = true;
                                                 },
                                                 Params(FixedRate));
    clock.now = 10;
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));

    std::atomic<bool> stopReturned{false};
    bool finishedWhenStopReturned = false;
    bool stopResult = false;
    // Stops from a third thread while the callback is held by the latch; stopTimer must block
    // until that run has finished.
    std::thread stopper([&] {
        stopResult = timers.stopTimer(id);
        finishedWhenStopReturned = finished.load();
        stopReturned = true;
    });
    // The pause only gives a wrong early return the chance to show; it cannot prove the call
    // blocks.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(stopReturned.load());
    release.open();
    stopper.join();
    EXPECT_TRUE(stopResult);
    // finished was already set when stopTimer returned, so the run was complete before the stop
    // reported success.
    EXPECT_TRUE(finishedWhenStopReturned);

    clock.now = 100;
    Drain(timers);
    EXPECT_EQ(runs.load(), 1);
}

TEST(TimersThread, StopNoWaitReturnsAtOnceAndEndsAfterTheCurrentRun)
{
    FakeClock clock;
    TimersThread timers(4, clock.fn());
    Latch release;
    std::atomic<bool> started{false};
    std::atomic<int> runs{0};
    const TimersThread::TimerId original = timers.startTimer(0, 10,
                                                             [&] {
                                                                 ++runs;
                                                                 started = true;
                                                                 release.wait();
                                                             },
                                                             Params(FixedRate));
    clock.now = 10;
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));

    TimersThread::TimerId id = original;
    // Run on its own thread so a blocking stopTimerNoWait shows up as a timeout instead of hanging
    // the test.
    auto stop = std::async(std::launch::async, [&] { return timers.stopTimerNoWait(id); });
    const bool returnedWhileRunning = stop.wait_for(Patience) == std::future_status::ready;
    EXPECT_TRUE(returnedWhileRunning);
    TimersThread::TimerId probe = original;
    unsigned long left = 0;
    bool running = false;
    // After the no-wait stop the timer is still active with its callback running, and one run is
    // reported left.
    EXPECT_TRUE(timers.isActive(probe, &left, &running));
    EXPECT_TRUE(running);
    EXPECT_EQ(left, 1u);
    release.open();
    EXPECT_TRUE(stop.get());
    EXPECT_EQ(id, TimersThread::InvalidId);

    // Many periods later the held run is still the only one.
    clock.now = 100;
    Drain(timers);
    EXPECT_EQ(runs.load(), 1);
    probe = original;
    EXPECT_FALSE(timers.isActive(probe, nullptr, nullptr));
}

TEST(TimersThread, PerformAwaitNowRunsBeforeDueTimersAndInlineOnTheWorker)
{
    FakeClock clock;
    TimersThread timers(4, clock.fn());
    Recorder<std::string> order;
    Latch release;
    std::atomic<bool> started{false};
    // Count 1, period 10: this run holds the worker on the latch.
    timers.startTimer(1, 10,
                      [&] {
                          started = true;
                          release.wait();
                          order.add("slow");
                      },
                      Params(FixedRate));
    timers.startTimer(1, 20, [&] { order.add("due"); }, Params(FixedRate));
    clock.now = 10;
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    clock.now = 20; // "due" is now due, behind the running callback

    // The awaited call takes the next id, which tells when it is queued.
    const TimersThread::TimerId awaitedId = timers.generateId() + 1;
    std::atomic<bool> awaitReturned{false};
    bool ran = false;
    std::thread caller([&] {
        ran = timers.performAwaitNow([&] { order.add("awaited"); });
        awaitReturned = true;
    });
    // Once the awaited call's id is active, the call is queued, so its place against the already
    // due timer is fixed before the worker is let go; the order then shows it runs first.
    ASSERT_TRUE(WaitFor([&] {
        TimersThread::TimerId probe = awaitedId;
        return timers.isActive(probe, nullptr, nullptr);
    }));
    EXPECT_FALSE(awaitReturned.load());
    release.open();
    caller.join();
    EXPECT_TRUE(ran);
    Drain(timers);
    EXPECT_EQ(order.items(), (std::vector<std::string>{"slow", "awaited", "due"}));

    // On the worker itself the function runs inline, before the call returns.
    Recorder<std::string> inlineOrder;
    std::atomic<bool> inlineResult{false};
    // Count 1 with delay 0, so it runs on the next Drain; the nested call must not wait for the
    // worker it is already running on.
    timers.startTimer(1, 0,
                      [&] {
                          inlineResult = timers.performAwaitNow([&] { inlineOrder.add("inline"); });
                          inlineOrder.add("after");
                      },
                      Params(FixedRate, true, 0));
    Drain(timers);
    EXPECT_TRUE(inlineResult.load());
    EXPECT_EQ(inlineOrder.items(), (std::vector<std::string>{"inline", "after"}));
}

TEST(TimersThread, PerformAwaitDueRunsAfterEveryTimerDueByNow)
{
    FakeClock clock;
    TimersThread timers(4, clock.fn());
    Recorder<std::string> order;
    // Due times: battery at 200 from its delay, status at 1000, later at 40000.
    timers.startTimer(0, 1000, [&] { order.add("status"); }, Params(FromRunEnd));
    timers.startTimer(0, 30000, [&] { order.add("battery"); }, Params(FromRunStart, true, 200));
    timers.startTimer(0, 40000, [&] { order.add("later"); }, Params(FromRunStart));
    // A hand clock jumped past both short periods: each due timer runs once,
    // then the awaited call; the one not yet due stays put.
    clock.now = 31000;
    // At 31000, battery (due 200) then status (due 1000) run once each in due order; battery's
    // next due counts from its run start, 61000, and status's from its run end, 32000, so neither
    // runs again before the awaited call.
    EXPECT_TRUE(timers.performAwaitDue([&] { order.add("awaited"); }));
    EXPECT_EQ(order.items(), (std::vector<std::string>{"battery", "status", "awaited"}));

    // On the worker itself it runs inline.
    Recorder<std::string> inlineOrder;
    // Same inline rule as performAwaitNow: the nested call finishes before the callback goes on.
    timers.startTimer(1, 0,
                      [&] {
                          timers.performAwaitDue([&] { inlineOrder.add("inline"); });
                          inlineOrder.add("after");
                      },
                      Params(FixedRate, true, 0));
    Drain(timers);
    EXPECT_EQ(inlineOrder.items(), (std::vector<std::string>{"inline", "after"}));
}

TEST(TimersThread, DestructionReleasesPendingAwaitedCalls)
{
    FakeClock clock;
    auto timers = std::make_unique<TimersThread>(4, clock.fn());
    TimersThread* raw = timers.get();
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    // Busy until the destructor has begun: starting a timer then fails.
    raw->startTimer(1, 10,
                    [&] {
                        started = true;
                        for (;;) {
                            // A fixed id with the longest period, stopped at once while starts
                            // succeed; the first refused start ends the loop.
                            TimersThread::TimerId probe =
                                raw->startTimer(1, TimersThread::MaxPeriodMs, [] {}, Params(FixedRate, false, 0, 1000));
                            if (probe == TimersThread::InvalidId)
                                break;
                            raw->stopTimer(probe);
                            std::this_thread::sleep_for(1ms);
                        }
                        finished = true;
                    },
                    Params(FixedRate));
    clock.now = 10;
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));

    // generateId takes one id, so the awaited call queued next gets the following one.
    const TimersThread::TimerId awaitedId = raw->generateId() + 1;
    std::atomic<bool> fnRan{false};
    auto awaited = std::async(std::launch::async, [&] { return raw->performAwaitNow([&] { fnRan = true; }); });
    ASSERT_TRUE(WaitFor([&] {
        TimersThread::TimerId probe = awaitedId;
        return raw->isActive(probe, nullptr, nullptr);
    }));

    // Destroys the object while its worker is inside the callback and an awaited call waits behind
    // it.
    timers.reset();
    EXPECT_TRUE(finished.load()); // the destructor waited for the running callback
    ASSERT_EQ(awaited.wait_for(Patience), std::future_status::ready);
    // The queued call is dropped: performAwaitNow returns false and its function never runs.
    EXPECT_FALSE(awaited.get());
    EXPECT_FALSE(fnRan.load());
}

TEST(TimersThread, DestructionFromItsOwnWorkerDoesNotJoinItself)
{
    FakeClock clock;
    auto timers = std::make_unique<TimersThread>(4, clock.fn());
    TimersThread* raw = timers.get();
    Latch release;
    std::atomic<bool> started{false};
    std::atomic<bool> callbackReturned{false};
    // Owned only by a pending timer: its callback is destroyed unrun.
    struct Signal
    {
        std::promise<void> destroyed;
        // Fulfils the promise when the last owner lets go, which shows when the pending timer's
        // callback is destroyed.
        ~Signal() { destroyed.set_value(); }
    };
    auto signal = std::make_shared<Signal>();
    auto pendingDestroyedFuture = signal->destroyed.get_future();
    // Period 1000 is never reached because the clock stops at 10, so this callback is only ever
    // destroyed.
    raw->startTimer(0, 1000, [signal] {}, Params(FixedRate));
    // Leaves the timer's lambda as the only owner of the signal.
    signal.reset();

    raw->startTimer(1, 10,
                    [&] {
                        started = true;
                        release.wait();
                        // Destroys the TimersThread on its own worker; the destructor must finish
                        // without joining the thread it runs on.
                        timers.reset();
                        callbackReturned = true;
                    },
                    Params(FixedRate));
    clock.now = 10;
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    const TimersThread::TimerId awaitedId = raw->generateId() + 1;
    auto awaited = std::async(std::launch::async, [&] { return raw->performAwaitNow([] {}); });
    ASSERT_TRUE(WaitFor([&] {
        TimersThread::TimerId probe = awaitedId;
        return raw->isActive(probe, nullptr, nullptr);
    }));
    release.open();

    // The queued awaited call is released with false, the callback gets past the reset, and the
    // pending callback's captures are freed.
    ASSERT_EQ(awaited.wait_for(Patience), std::future_status::ready);
    EXPECT_FALSE(awaited.get());
    EXPECT_TRUE(callbackReturned.load());
    EXPECT_EQ(pendingDestroyedFuture.wait_for(Patience), std::future_status::ready);
}

TEST(TimersThread, LongRunsRebaseWithoutDelayingAwaitedCallsOrNewTimers)
{
    FakeClock clock;
    const uint32_t start = 0xFFFF0000; // the raw clock wraps before the first run
    clock.now = start;
    TimersThread timers(4, clock.fn());
    const uint32_t period = TimersThread::MaxPeriodMs;
    std::atomic<int> longRuns{0};
    timers.startTimer(0, period, [&] { ++longRuns; }, Params(FixedRate));

    // Each step sits one tick before or exactly at a due time P or 2P, with P the largest accepted
    // period.
    const std::vector<std::pair<uint32_t, int>> steps = {
        {period - 1, 0}, {period, 1}, {2 * period - 1, 1}, {2 * period, 2}};
    for (const auto& [at, expected] : steps) {
        clock.now = start + at;
        Drain(timers);
        EXPECT_EQ(longRuns.load(), expected) << "at " << at;
    }

    // The next due time lies past 2^31 ms of relative time, so the worker
    // rebases; with the clock standing still an awaited call must still run.
    auto awaited = std::async(std::launch::async, [&] { return timers.performAwaitNow([] {}); });
    ASSERT_EQ(awaited.wait_for(Patience), std::future_status::ready);
    EXPECT_TRUE(awaited.get());

    std::atomic<bool> shortRan{false};
    // A short timer added after the rebase must still fire 10 later, without causing an extra long
    // run.
    timers.startTimer(1, 10, [&] { shortRan = true; }, Params(FixedRate));
    clock.now = start + 2 * period + 10;
    EXPECT_TRUE(WaitFor([&] { return shortRan.load(); }));
    EXPECT_EQ(longRuns.load(), 2);

    // The long timer keeps its fixed-rate cadence through the rebase: next due at 3P, not before.
    clock.now = start + 3 * period - 1;
    Drain(timers);
    EXPECT_EQ(longRuns.load(), 2);
    clock.now = start + 3 * period;
    Drain(timers);
    EXPECT_EQ(longRuns.load(), 3);
}

TEST(TimersThread, RealClockRunsRepeatingTimer)
{
    // No clock passed, so the timer runs on real time; startTimer is called without StartParams.
    TimersThread timers(4);
    std::atomic<int> runs{0};
    const auto begin = std::chrono::steady_clock::now();
    TimersThread::TimerId id = timers.startTimer(3, 20, [&] { ++runs; });
    ASSERT_TRUE(WaitFor([&] { return runs.load() == 3; }));
    // Never early: three periods must have passed.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 55ms); // ms truncation may shave a little
    // After its third run the timer ends by itself, and no fourth run follows.
    EXPECT_TRUE(WaitFor([&] {
        TimersThread::TimerId probe = id;
        return !timers.isActive(probe, nullptr, nullptr);
    }));
    EXPECT_EQ(runs.load(), 3);
}
