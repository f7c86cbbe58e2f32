// The platform layer: hand-driven and real timers, the notification
// centre's synchronous posting and observer removal, work queues, logs.

#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/TimerService.h"
#include "platform/WorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace VoskLink::Sys;
using namespace std::chrono_literals;

// Tests the platform layer. ManualTimerService only moves its clock when advance() is called, and
// it runs due callbacks in time order on the calling thread. SteadyTimerService fires callbacks on
// a thread of its own. NotificationCenter calls its observers synchronously on the posting thread,
// and an observer stays registered for as long as its ObserverToken lives. The serial queue, the
// worker pool and the manual queue are driven directly or through the swappable global queue, and
// the system log can be swapped for a capturing one. Tests that replace a process-wide default
// reset it to nullptr before they end.
TEST(VoskManualTimers, RunInTimeOrderAsTheClockMoves)
{
    ManualTimerService timers;
    const auto start = timers.now();
    std::vector<std::string> fired;
    std::vector<long long> at;
    // Each recorder keeps its own copy of the name and shares the vectors and the timer service by
    // reference. It stores the firing order and the elapsed milliseconds that the clock shows
    // while the callback runs.
    auto record = [&](const std::string& name) {
        return [&, name] {
            fired.push_back(name);
            at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(timers.now() - start).count());
        };
    };
    timers.schedule(10000ms, record("ten"));
    const TimerId five = timers.schedule(5000ms, record("five"));
    timers.schedule(5000ms, record("five-b"));
    EXPECT_TRUE(timers.isScheduled(five));

    // At 4999 ms nothing is due yet. advance() returns how many callbacks it ran.
    EXPECT_EQ(timers.advance(4999ms), 0u);
    EXPECT_TRUE(fired.empty());
    // One more millisecond reaches 5000 ms, so both 5000 ms timers fire in this single step.
    EXPECT_EQ(timers.advance(1ms), 2u);
    EXPECT_EQ(fired, (std::vector<std::string>{"five", "five-b"}));
    EXPECT_FALSE(timers.isScheduled(five));
    EXPECT_FALSE(timers.cancel(five)); // already fired

    // One 60000 ms step passes the 10000 ms deadline. The callback still sees now() at 10000 ms,
    // not at the end of the step, but afterwards the clock stands at 4999 + 1 + 60000 = 65000 ms.
    EXPECT_EQ(timers.advance(60000ms), 1u);
    EXPECT_EQ(fired.back(), "ten");
    EXPECT_EQ(at, (std::vector<long long>{5000, 5000, 10000}));
    EXPECT_EQ(timers.now() - start, 65000ms);
}

TEST(VoskManualTimers, RepeatCancelAndReArmFromACallback)
{
    ManualTimerService timers;
    int ticks = 0;
    TimerId repeating = 0;
    // The third argument is the repeat interval. The callback captures repeating by reference, so
    // it sees the id assigned after schedule() returns.
    repeating = timers.schedule(100ms, [&] {
        if (++ticks == 3)
            timers.cancel(repeating); // from its own callback: returns at once
    }, 100ms);
    // Without the cancel, 1000 ms would give ten ticks. Cancelling on the third tick stops the
    // repeats and leaves nothing pending.
    EXPECT_EQ(timers.advance(1000ms), 3u);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(timers.pendingCount(), 0u);

    // A watchdog that re-arms itself, as the command timer does.
    int expiries = 0;
    // The std::function captures itself by reference, which lets each expiry schedule the next.
    // The expiries fall at 5000, 15000 and 25000 ms, and the third one does not re-arm.
    std::function<void()> expire = [&] {
        if (++expiries < 3)
            timers.schedule(10000ms, expire);
    };
    timers.schedule(5000ms, expire);
    // At 14999 ms only the 5000 ms expiry has run. The re-armed one is due at 15000 ms.
    timers.advance(14999ms);
    EXPECT_EQ(expiries, 1);
    timers.advance(1ms);
    EXPECT_EQ(expiries, 2);
    timers.advance(10000ms);
    EXPECT_EQ(expiries, 3);

    // cancel() returns true for a timer that has not fired yet. The advance that follows proves
    // the callback was dropped.
    const TimerId never = timers.schedule(1ms, [&] { ADD_FAILURE() << "cancelled timer ran"; });
    EXPECT_TRUE(timers.cancel(never));
    timers.advance(10ms);
}

TEST(VoskSteadyTimers, FireOnTheirOwnThreadAndCancelWaitsForARunningCallback)
{
    SteadyTimerService timers;
    std::promise<std::thread::id> firedOn;
    timers.schedule(20ms, [&] { firedOn.set_value(std::this_thread::get_id()); });
    auto f = firedOn.get_future();
    // The wait is bounded at 10 s so that a timer thread that never fires fails the test instead
    // of hanging it.
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_NE(f.get(), std::this_thread::get_id());

    std::promise<void> started;
    std::atomic<bool> finished{false};
    // A 0 ms delay starts the slow callback at once. The test then calls cancel() while the
    // callback is still sleeping inside it.
    const TimerId slow = timers.schedule(0ms, [&] {
        started.set_value();
        std::this_thread::sleep_for(200ms);
        finished = true;
    });
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
    timers.cancel(slow);
    EXPECT_TRUE(finished); // cancel returned only after the callback
}

TEST(VoskNotifications, PostingIsSynchronousOnThePostingThread)
{
    auto center = std::make_shared<NotificationCenter>();
    std::thread::id seenOn;
    std::vector<uint8_t> seenData;
    // get<T> gives a pointer to the payload entry only when the key exists and holds a T.
    // Otherwise it gives nullptr.
    auto token = center->addObserver("HIDAccessoryDataReceived", [&](const Notification& n) {
        seenOn = std::this_thread::get_id();
        if (auto d = n.get<std::vector<uint8_t>>("PushedData"))
            seenData = *d;
        EXPECT_EQ(n.get<int>("PushedData"), nullptr); // wrong type: nothing
    });
    // The observer's thread id is compared inside the poster thread, right after post() returns.
    // This shows the callback ran there before post() came back.
    std::thread poster([&] {
        center->post("HIDAccessoryDataReceived", {{"PushedData", std::vector<uint8_t>{1, 2}}});
        EXPECT_EQ(seenOn, std::this_thread::get_id());
    });
    poster.join();
    EXPECT_EQ(seenData, (std::vector<uint8_t>{1, 2}));
    // A name that has no observers and carries no payload is accepted, and the existing
    // registration is unaffected.
    center->post("OtherName");
    EXPECT_EQ(center->observerCount("HIDAccessoryDataReceived"), 1u);
}

TEST(VoskNotifications, ObserversGoAwayWithTheirTokens)
{
    auto center = std::make_shared<NotificationCenter>();
    int calls = 0;
    {
        auto token = center->addObserver("StreamsDownNotification", [&](const Notification&) { ++calls; });
        center->post("StreamsDownNotification");
        // Moving the token keeps the observer registered. The moved-to token is destroyed at the
        // end of the block, which removes the observer, so only the two posts inside the block
        // count.
        ObserverToken moved = std::move(token);
        center->post("StreamsDownNotification");
    }
    center->post("StreamsDownNotification");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(center->observerCount("StreamsDownNotification"), 0u);

    // An observer may remove itself (and another one) while being called.
    ObserverToken self;
    ObserverToken other;
    int selfCalls = 0;
    int otherCalls = 0;
    // The observer that runs first resets both tokens. The second observer is therefore removed
    // before its turn comes, and the second post reaches no one.
    self = center->addObserver("N", [&](const Notification&) {
        ++selfCalls;
        self.reset();
        other.reset();
    });
    other = center->addObserver("N", [&](const Notification&) { ++otherCalls; });
    center->post("N");
    center->post("N");
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(otherCalls, 0);

    // A token outliving its centre is harmless.
    ObserverToken orphan = std::make_shared<NotificationCenter>()->addObserver("N", [](const Notification&) {});
    orphan.reset();
}

TEST(VoskNotifications, RemovalFromAnotherThreadWaitsForTheRunningObserver)
{
    auto center = std::make_shared<NotificationCenter>();
    std::promise<void> entered;
    std::atomic<bool> done{false};
    // The observer blocks for 200 ms on the poster thread. This gives the main thread time to
    // reset the token while the observer is still running.
    auto token = center->addObserver("Slow", [&](const Notification&) {
        entered.set_value();
        std::this_thread::sleep_for(200ms);
        done = true;
    });
    std::thread poster([&] { center->post("Slow"); });
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    token.reset();
    EXPECT_TRUE(done);
    poster.join();
}

TEST(VoskNotifications, RecordingCentreKeepsWhatWasPosted)
{
    // The recording centre still delivers to observers and also keeps every posted notification.
    // posted(name) filters by name, and posted() returns all of them.
    auto center = std::make_shared<RecordingNotificationCenter>();
    NotificationCenter::setDefaultCenter(center);
    int calls = 0;
    auto token = NotificationCenter::defaultCenter()->addObserver("HIDAccessoryConnected",
                                                                  [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter()->post("HIDAccessoryConnected", {{"Device", 7}});
    NotificationCenter::defaultCenter()->post("HIDAccessoryDisconnected");
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(center->posted("HIDAccessoryConnected").size(), 1u);
    EXPECT_EQ(*center->posted("HIDAccessoryConnected")[0].get<int>("Device"), 7);
    EXPECT_EQ(center->posted().size(), 2u);
    token.reset();
    // Passing nullptr replaces the recording centre with a different default centre.
    NotificationCenter::setDefaultCenter(nullptr);
    EXPECT_NE(NotificationCenter::defaultCenter(), center);
}

TEST(VoskWorkQueues, SerialQueueKeepsOrderAndSyncWaits)
{
    std::vector<int> order;
    {
        SerialQueue q("test");
        for (int i = 0; i < 100; ++i)
            q.async([&order, i] { order.push_back(i); });
        q.async([] { throw std::runtime_error("dropped"); });
        bool inside = false;
        q.sync([&] { inside = true; });
        EXPECT_TRUE(inside);
        EXPECT_EQ(order.size(), 100u);
        std::atomic<bool> nested{false};
        // A sync() issued from a task already running on the same queue runs without deadlocking,
        // and isCurrent() is true inside it.
        q.sync([&] { q.sync([&] { nested = q.isCurrent(); }); });
        EXPECT_TRUE(nested);
        EXPECT_FALSE(q.isCurrent());
    }
    // By now the queue's scope has ended, so every task has finished writing to order.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(VoskWorkQueues, PoolReleasedInsideItsOwnTaskEndsWithoutJoiningThatThread)
{
    struct Signals {
        std::promise<void> go, released;
    };
    // The signals live in a shared_ptr held by the task, so they stay valid however the pool is
    // torn down.
    auto signals = std::make_shared<Signals>();
    auto go = signals->go.get_future();
    auto released = signals->released.get_future();
    auto owner = std::make_shared<WorkerPool>(2);
    owner->async([&owner, &go, signals] {
        // The task waits for the go signal before dropping the last reference. This makes sure
        // async() has already returned on the test thread first.
        go.wait();
        owner.reset(); // the last reference: the pool ends on this worker
        signals->released.set_value();
    });
    signals->go.set_value();
    // released is set only if destroying the pool on its own worker thread finishes instead of
    // blocking on that thread.
    EXPECT_EQ(released.wait_for(10s), std::future_status::ready);
}

TEST(VoskWorkQueues, PoolRunsEverythingAndManualQueueWaitsForTheTest)
{
    auto pool = std::make_shared<WorkerPool>(3);
    std::atomic<int> count{0};
    std::promise<void> all;
    for (int i = 0; i < 50; ++i)
        pool->async([&] {
            // Only the increment that reaches exactly 50 fulfils the promise, so it is set once.
            if (++count == 50)
                all.set_value();
        });
    ASSERT_EQ(all.get_future().wait_for(10s), std::future_status::ready);

    auto manual = std::make_shared<ManualQueue>();
    // While the ManualQueue is the global queue, tasks sent through globalQueue() only run when
    // the test calls runAll().
    setGlobalQueue(manual);
    int ran = 0;
    globalQueue()->async([&] {
        ++ran;
        globalQueue()->async([&] { ++ran; });
    });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(manual->pending(), 1u);
    // runAll() also runs the task that was queued while it was running, so it counts 2.
    EXPECT_EQ(manual->runAll(), 2u);
    EXPECT_EQ(ran, 2);
    setGlobalQueue(nullptr);
    EXPECT_NE(globalQueue(), manual);
}

TEST(VoskSystemLog, LinesCanBeCaptured)
{
    auto captured = std::make_shared<CapturingSystemLog>();
    // sysLog() writes to whatever log was installed last. Resetting it to nullptr sends later
    // lines to the real system log, so the capture stays at one line.
    setSystemLog(captured);
    sysLog("🔲 Notification: USB Accessory Connected");
    EXPECT_TRUE(captured->contains("USB Accessory Connected"));
    EXPECT_EQ(captured->lines().size(), 1u);
    setSystemLog(nullptr);
    sysLog("to syslog"); // the real log takes it without complaint
    EXPECT_EQ(captured->lines().size(), 1u);
}
