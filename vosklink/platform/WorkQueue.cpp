/*
 * Runs tasks on a pool of threads sharing one deque, on a one-thread serial queue built on that
 * pool, or by hand in tests. It also keeps a replaceable process-wide queue. Every queued task
 * goes through runGuarded, so an exception is swallowed and the thread goes on. Pool threads share
 * a heap block with the pool, so a thread left running after the pool dies still has its queue.
 */
#include "WorkQueue.h"

#include "Replaceable.h"

#include <algorithm>

namespace VoskLink::Sys {

namespace {

void runGuarded(const Task& task)
{
    try {
        task();
    } catch (...) {
        // A failing task must not take the worker thread down.
    }
}

} // namespace

void SerialQueue::sync(const Task& task)
{
    if (isCurrent()) {
        // The task runs directly because waiting on the queue's own thread would never end. An
        // exception thrown here reaches the caller.
        task();
        return;
    }
    // These live on the stack; the wait below keeps them alive until the task has signalled.
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    async([&] {
        runGuarded(task);
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        // Notifying under the lock keeps the waiter from returning and destroying doneCv before
        // this call ends.
        doneCv.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

WorkerPool::WorkerPool(size_t threads)
{
    threads = std::max<size_t>(threads, 1);
    // Each thread holds its own copy of shared_, which can outlive the pool.
    for (size_t i = 0; i < threads; ++i)
        threads_.emplace_back([shared = shared_] { run(shared); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->cv.notify_all();
    const auto self = std::this_thread::get_id();
    for (auto& t : threads_) {
        if (!t.joinable())
            continue;
        // A thread cannot join itself. Detached, it drains the queue and then ends.
        if (t.get_id() == self)
            t.detach();
        else
            t.join();
    }
}

void WorkerPool::async(Task task)
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->tasks.push_back(std::move(task));
    }
    shared_->cv.notify_one();
}

bool WorkerPool::onWorker() const
{
    const auto self = std::this_thread::get_id();
    return std::any_of(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == self; });
}

void WorkerPool::run(const std::shared_ptr<Shared>& shared)
{
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->cv.wait(lock, [&] { return shared->stopping || !shared->tasks.empty(); });
            // An empty queue here means stopping is set, so a worker ends only after the queue has
            // drained.
            if (shared->tasks.empty())
                return;
            task = std::move(shared->tasks.front());
            shared->tasks.pop_front();
        }
        runGuarded(task);
    }
}

void ManualQueue::async(Task task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
}

bool ManualQueue::runNext()
{
    Task task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty())
            return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    // The task runs outside the lock so that it may queue more work.
    runGuarded(task);
    return true;
}

size_t ManualQueue::runAll()
{
    size_t n = 0;
    while (runNext())
        ++n;
    return n;
}

size_t ManualQueue::pending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

namespace {

// hardware_concurrency() may report 0, so the default pool never has fewer than 2 threads.
Replaceable<DispatchQueue>& globalSlot()
{
    // The pool lives for the process: workers may still be running when
    // static destructors start.
    static auto* slot = new Replaceable<DispatchQueue>(
        [] { return std::make_shared<WorkerPool>(std::max(2u, std::thread::hardware_concurrency())); });
    return *slot;
}

} // namespace

std::shared_ptr<DispatchQueue> globalQueue()
{
    return globalSlot().get();
}

void setGlobalQueue(std::shared_ptr<DispatchQueue> queue)
{
    // An empty pointer installs a fresh default pool.
    globalSlot().set(std::move(queue));
}

} // namespace VoskLink::Sys
