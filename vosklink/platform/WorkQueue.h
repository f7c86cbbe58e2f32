#pragma once

// Work queues in place of dispatch queues: a serial queue with its own
// thread, a shared pool of workers, and a hand-run queue for tests.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VoskLink::Sys {

using Task = std::function<void()>;

class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;
    // Runs the task later on one of the queue's threads. A task that throws
    // is dropped; the queue goes on.
    virtual void async(Task task) = 0;
};

// A fixed set of worker threads sharing one queue; tasks may run in
// parallel and in any order. The destructor runs what is already queued
// and joins the threads; run on one of them (a task released the pool's
// last owner), that thread ends once its task has returned.
class WorkerPool : public DispatchQueue {
public:
    explicit WorkerPool(size_t threads);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void async(Task task) override;

protected:
    bool onWorker() const;

private:
    // Held by the threads too, so that one may outlive the pool.
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Task> tasks;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::vector<std::thread> threads_;
};

// One thread, tasks in submission order.
class SerialQueue : public WorkerPool {
public:
    explicit SerialQueue(std::string label = {}) : WorkerPool(1), label_(std::move(label)) {}

    // Runs the task on the queue and waits for it; from the queue's own
    // thread it runs at once.
    void sync(const Task& task);
    bool isCurrent() const { return onWorker(); }
    const std::string& label() const { return label_; }

private:
    std::string label_;
};

// Keeps tasks until the test runs them, on the test's thread.
class ManualQueue : public DispatchQueue {
public:
    void async(Task task) override;
    bool runNext();
    // Runs until empty, including tasks queued by the tasks run; returns
    // how many ran.
    size_t runAll();
    size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
};

// The process-wide worker queue that carries transfers and replies (a
// shared pool unless replaced, e.g. by a ManualQueue in tests).
std::shared_ptr<DispatchQueue> globalQueue();
void setGlobalQueue(std::shared_ptr<DispatchQueue> queue);

} // namespace VoskLink::Sys
