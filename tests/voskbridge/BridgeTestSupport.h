/*
 * Gives each bridge test a fresh AccessoryManager from AccessoryManager::init, with a Recorder as
 * its delegate, after the base Vosk fixture and the simulated HID bus are reset. Recorder appends
 * every delegate call to one vector per kind under its mutex and then notifies `changed`, so
 * waitFor can block on any predicate over those vectors. Tests read the vectors either inside a
 * waitFor predicate, where the lock is held, or through copy. Hooks set with setOnAdmin and
 * setOnStatus run after the call is recorded, outside the lock. The manager does nothing on the
 * link until start is called; eventually polls conditions that no delegate call signals.
 */
#pragma once

// Fixture of the bridge tests: a recording delegate and a bridge manager
// whose link starts clean for every test.

#include "VoskManager.h"

#include "HidSim.h"
#include "VoskTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace BridgeTest {

using namespace std::chrono_literals;
using namespace VoskBridge;

// Default bound for waitFor and eventually; a condition that turns true sooner returns at once, so
// the length only costs time when a test is failing.
constexpr auto kLong = std::chrono::milliseconds(20000);

// What the delegate received, in order.
class Recorder : public Vosk2Protocol {
public:
    struct Admin {
        int64_t event;
        Value value;
    };
    struct Response {
        std::string command;
        std::vector<std::pair<std::string, Value>> values;
        int64_t status;
    };
    struct StatusCall {
        int64_t event;
        Value value;
        // The thread that made the call, so a test can tell a status delivered on its own thread
        // from one delivered on a link thread.
        std::thread::id thread;
    };
    struct Push {
        uint8_t action;
        std::string command;
        std::vector<std::pair<std::string, Value>> values;
        int64_t status;
    };

    void adminEvent(int64_t event, const Value& value) override
    {
        // The hook is fetched under the lock but called after it is released; std::mutex is not
        // recursive, so a hook that calls clear, copy or the setters would otherwise deadlock.
        record([&] { admin.push_back({event, value}); });
        if (auto hook = hookOf(onAdmin))
            hook(event, value);
    }
    void receivedResponse(const std::string& command, const OutputList& values, int64_t status) override
    {
        record([&] { responses.push_back({command, pairs(values), status}); });
    }
    void receivedStatus(int64_t event, const Value& value) override
    {
        record([&] { statuses.push_back({event, value, std::this_thread::get_id()}); });
        if (auto hook = hookOf(onStatus))
            hook(event, value);
    }
    void receivedPushNotification(uint8_t action, const std::string& command, const OutputList& values,
                                  int64_t status) override
    {
        record([&] { pushes.push_back({action, command, pairs(values), status}); });
    }

    // The predicate runs with `mutex` held, so it may read the vectors directly. Every record()
    // notifies, so the predicate is rechecked after each delegate call. Returns false if `limit`
    // passes first.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kLong)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, done);
    }

    // The first admin value of that event, once it has come.
    Value waitForAdmin(AdminEvent event)
    {
        // If the limit passes first, `found` keeps its default-constructed Value and no timeout is
        // reported.
        Value found;
        waitFor([&] {
            for (const auto& a : admin)
                if (a.event == rawValue(event)) {
                    found = a.value;
                    return true;
                }
            return false;
        });
        return found;
    }

    size_t calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return admin.size() + responses.size() + statuses.size() + pushes.size();
    }

    // Hands back a snapshot taken under the lock, so a test can iterate it while delegate calls
    // keep appending to the original.
    template <class T>
    T copy(const T& member)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return member;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        admin.clear();
        responses.clear();
        statuses.clear();
        pushes.clear();
    }

    using AdminHook = std::function<void(int64_t, const Value&)>;
    void setOnAdmin(AdminHook hook)
    {
        std::lock_guard<std::mutex> lock(mutex);
        onAdmin = std::move(hook);
    }
    void setOnStatus(AdminHook hook)
    {
        std::lock_guard<std::mutex> lock(mutex);
        onStatus = std::move(hook);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Admin> admin;
    std::vector<Response> responses;
    std::vector<StatusCall> statuses;
    std::vector<Push> pushes;

private:
    // Copies each output's name and value into plain pairs, so a record no longer depends on the
    // OutputList objects it came from.
    static std::vector<std::pair<std::string, Value>> pairs(const OutputList& values)
    {
        std::vector<std::pair<std::string, Value>> out;
        for (const auto& v : values)
            out.emplace_back(v->name(), v->value());
        return out;
    }
    // `add` runs under the lock; the notify comes after the lock is released, so woken waiters can
    // take the mutex at once.
    template <class F>
    void record(F add)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            add();
        }
        changed.notify_all();
    }
    // Returns a copy taken under the lock, so a concurrent setOnAdmin or setOnStatus cannot change
    // the function while it is being called.
    AdminHook hookOf(const AdminHook& hook)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return hook;
    }

    AdminHook onAdmin;
    AdminHook onStatus;
};

// A bridge manager with a recording delegate, not yet started.
class BridgeFixture : public VoskTest::VoskFixture {
protected:
    // Order matters: the HID bus is emptied before the manager is created, so no device from an
    // earlier test can be seen; the manager is only created here, not started.
    void SetUp() override
    {
        VoskFixture::SetUp();
        HidSim::Bus::instance().reset();
        manager = AccessoryManager::init();
        recorder = std::make_shared<Recorder>();
        manager->setDelegate(recorder);
    }

    // The delegate is detached before the manager is released, and the bus is reset only after the
    // manager is gone.
    void TearDown() override
    {
        if (manager)
            manager->setDelegate(nullptr);
        manager.reset();
        HidSim::Bus::instance().reset();
        VoskFixture::TearDown();
    }

    void start()
    {
        const auto result = manager->initManagerWithCmdFile(std::nullopt, std::nullopt);
        ASSERT_EQ(result->status(), rawValue(Status::Success));
    }

    std::shared_ptr<AccessoryManager> manager;
    std::shared_ptr<Recorder> recorder;
};

// Waits for a condition that no delegate call announces.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kLong)
{
    // `done` is checked at least once and then every 5 ms without any lock held, so it may only
    // read state that is safe to read from another thread.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace BridgeTest
