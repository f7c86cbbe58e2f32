#pragma once

// Fixture of the engine and manager tests: a recording client delegate and
// a started manager (its USB side watching the simulated bus).

#include "VoskTestSupport.h"

#include "AccessoryEngine.h"
#include "AccessoryManager.h"
#include "HidSim.h"
#include "SessionController.h"
#include "platform/SystemLog.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace VoskTest {

using namespace std::chrono_literals;
using namespace VoskLink;

// What the client's delegate received, in order.
class Recorder : public Vosk2Protocol {
public:
    struct Admin {
        AdminEvent event;
        Value value;
    };
    struct Response {
        std::string command;
        NamedValues values;
        Status status;
    };
    struct StatusCall {
        StatusEvent event;
        Value value;
    };
    struct Push {
        Action action;
        std::string command;
        NamedValues values;
        Status status;
    };

    void adminEvent(AdminEvent event, const Value& value) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            admin.push_back({event, value});
        }
        if (onAdmin)
            onAdmin(event, value);
        changed.notify_all();
    }
    void receivedResponse(const std::string& command, const NamedValues& values, Status status) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            responses.push_back({command, values, status});
        }
        changed.notify_all();
    }
    void receivedStatus(StatusEvent event, const Value& value) override
    {
        std::function<void(StatusEvent, const Value&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex);
            statuses.push_back({event, value});
            hook = onStatus;
        }
        if (hook)
            hook(event, value);
        changed.notify_all();
    }
    void receivedPushNotification(Action action, const std::string& command, const NamedValues& values,
                                  Status status) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pushes.push_back({action, command, values, status});
        }
        changed.notify_all();
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, done);
    }

    std::vector<Admin> adminCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return admin;
    }
    std::vector<Response> responseCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return responses;
    }
    std::vector<Push> pushCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pushes;
    }
    // The texts of the manager's own queue messages ("CmdBuffer..."); the
    // engine's progress chatter is left out.
    std::vector<std::string> messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (const auto& s : statuses)
            if (s.event == StatusEvent::Message && s.value.toText().rfind("CmdBuffer", 0) == 0)
                out.push_back(s.value.toText());
        return out;
    }
    // Status events other than the engine's chatter (Message events).
    std::vector<StatusCall> nonMessageStatuses()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<StatusCall> out;
        for (const auto& s : statuses)
            if (s.event != StatusEvent::Message)
                out.push_back(s);
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        admin.clear();
        responses.clear();
        statuses.clear();
        pushes.clear();
    }

    // Runs on VoskLink's thread inside adminEvent, without the recorder's lock.
    std::function<void(AdminEvent, const Value&)> onAdmin;
    // Runs inside receivedStatus, without the recorder's lock; may be set
    // while events arrive.
    void setOnStatus(std::function<void(StatusEvent, const Value&)> hook)
    {
        std::lock_guard<std::mutex> lock(mutex);
        onStatus = std::move(hook);
    }
    std::function<void(StatusEvent, const Value&)> onStatus;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Admin> admin;
    std::vector<Response> responses;
    std::vector<StatusCall> statuses;
    std::vector<Push> pushes;
};

// A started manager with a recording delegate. The simulated bus is empty
// unless a test plugs an accessory.
class ManagerFixture : public VoskFixture {
protected:
    void SetUp() override
    {
        VoskFixture::SetUp();
        HidSim::Bus::instance().reset();
        manager = std::make_unique<AccessoryManager>();
        recorder = std::make_shared<Recorder>();
        manager->setDelegate(recorder);
        const auto [status, version] = manager->initManager();
        ASSERT_EQ(status, Status::Success);
        ASSERT_EQ(version, "MacOS-2.2.1");
    }

    void TearDown() override
    {
        manager->setDelegate(nullptr);
        manager.reset();
        HidSim::Bus::instance().reset();
        VoskFixture::TearDown();
    }

    AccessoryEngine& engine() { return manager->accessoryEngine(); }
    SessionController& session() { return *engine().sessionController(); }
    GlobalsPtr mgrState() { return manager->settings(); }

    // A registered accessory with a record, made active; the manager is made
    // ready by the connection event.
    void activeReadyAccessory(uint8_t id = 5)
    {
        auto entry = std::make_shared<InternalAccessory>();
        entry->transport = Transport::Usb;
        entry->accessory = std::make_shared<AccessoryInfo>();
        entry->accessory->accessoryId = id;
        entry->primaryLink = id;
        addAccessory(id, entry);
        mgrState()->activeAccessory = id;
        manager->adminEvent(adminEvent::AccessoryConnected, id, Dest::App);
        recorder->clear();
    }

    // "Volume" (group 1, id 2, buffered) with a Byte input and a Byte
    // output named "Level", and "Peek" (group 1, id 3).
    void defineVolume()
    {
        ASSERT_TRUE(manager->define("Volume", 1, 2, CommandType::Buffered,
                                    FormatTriple{{ParamType::Byte}, {"Level"}, {ParamType::Byte}},
                                    FormatTriple{{}, {"Level"}, {ParamType::Byte}}));
        ASSERT_TRUE(manager->define("Peek", 1, 3, CommandType::Buffered,
                                    FormatTriple{{ParamType::UInt32, ParamType::UInt32, ParamType::UInt32,
                                                  ParamType::UInt32},
                                                 {},
                                                 {}},
                                    FormatTriple{{ParamType::UInt32, ParamType::UInt32, ParamType::UInt32,
                                                  ParamType::UInt32},
                                                 {"Data"},
                                                 {ParamType::Byte16}}));
    }

    // A reply packet: buffered layout (group at 10, id at 11, value from
    // 16) for Get/Set, direct layout (id at 8, group at 9, value from 12)
    // otherwise.
    static Bytes reply(uint8_t module, uint8_t group, uint8_t id, Action action, const Bytes& value,
                       uint8_t accId = 5)
    {
        const bool buffered = action == Action::Get || action == Action::Set;
        Bytes p(buffered ? 16 : 12, 0);
        p[1] = accId;
        p[5] = module;
        p[6] = rawValue(action);
        if (buffered) {
            p[10] = group;
            p[11] = id;
            p[12] = static_cast<uint8_t>(value.size());
        } else {
            p[8] = id;
            p[9] = group;
        }
        p.insert(p.end(), value.begin(), value.end());
        return p;
    }

    std::unique_ptr<AccessoryManager> manager;
    std::shared_ptr<Recorder> recorder;
};

} // namespace VoskTest
