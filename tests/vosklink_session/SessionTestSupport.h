/*
 * Gives each session test a SessionController whose transmitter hands every request to an
 * in-memory VoskFlashModel instead of a bus. A model reply gets four zero bytes in front and waits
 * in a deque until pump() passes it to accessoryDataReceived. That pass can send the next request,
 * so one pump can run a whole multi-step transfer, and a test can still stop after any reply.
 * RecordingEngine, the session delegate, and Outcomes, the completion sink, store every call under
 * their own mutexes, so tests can inspect them even when worker threads made the calls. startWrite
 * only prepares and queues a flash write, and the caller runs it with pump.
 */
#pragma once

// Fixture of the session tests: fresh settings with the built-in command
// banks, a hand-driven clock, a recording engine stand-in, and a transport
// that hands each request to the simulated accessory and keeps its reply
// until the test delivers it.

#include "AccessoryEngine.h"
#include "InternalCommands.h"
#include "SessionController.h"
#include "VoskFlashAccessorySim.h"
#include "VoskTestSupport.h"
#include "platform/TimerService.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace SessionTest {

using VoskLink::Bytes;
using VoskLink::Status;

// Holds one statusEvent call. The value is stored as given and converted only when read back.
struct StatusRecord {
    VoskLink::FrmWrkStatusEvent event;
    VoskLink::Value value;
};

// Records every report of the session.
class RecordingEngine : public VoskLink::SessionProtocol {
public:
    // Every callback takes the mutex, because in the bus tests the session reports from worker
    // threads as well as from the test thread.
    void adminEvent(VoskLink::adminEvent event, std::shared_ptr<VoskLink::HidAccessory>) override
    {
        std::lock_guard<std::mutex> g(mutex);
        admin.push_back(event);
    }
    void statusEvent(VoskLink::FrmWrkStatusEvent event, const VoskLink::Value& value) override
    {
        std::lock_guard<std::mutex> g(mutex);
        statuses.push_back({event, value});
    }
    // Answers every execFunc call with runningOperation, whatever function is asked for. That is
    // nullopt unless a test sets it.
    std::optional<VoskLink::Operations> execFunc(VoskLink::Func, const VoskLink::Value&) override
    {
        std::lock_guard<std::mutex> g(mutex);
        return runningOperation;
    }
    void publicStatusEvent(VoskLink::StatusEvent event, const VoskLink::Value& value) override
    {
        std::lock_guard<std::mutex> g(mutex);
        publicStatuses.emplace_back(event, value);
    }

    std::vector<VoskLink::adminEvent> adminEvents()
    {
        std::lock_guard<std::mutex> g(mutex);
        return admin;
    }
    // Values of one kind of status event, as numbers.
    std::vector<uint64_t> values(VoskLink::FrmWrkStatusEvent e)
    {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<uint64_t> out;
        for (const auto& s : statuses)
            if (s.event == e)
                out.push_back(s.value.toUInt());
        return out;
    }
    std::vector<std::string> messages()
    {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<std::string> out;
        for (const auto& s : statuses)
            if (s.event == VoskLink::FrmWrkStatusEvent::Message)
                out.push_back(s.value.toText());
        return out;
    }
    std::vector<VoskLink::StatusEvent> publicEvents()
    {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<VoskLink::StatusEvent> out;
        for (const auto& p : publicStatuses)
            out.push_back(p.first);
        return out;
    }

    std::mutex mutex;
    std::vector<VoskLink::adminEvent> admin;
    std::vector<StatusRecord> statuses;
    std::vector<std::pair<VoskLink::StatusEvent, VoskLink::Value>> publicStatuses;
    // Tests set this to make the session see an operation in progress, as the disconnect test does
    // with FinalizeUpdate.
    std::optional<VoskLink::Operations> runningOperation;
};

// One call of a completion.
struct Outcome {
    Bytes reply;
    Status status;
};

// Completions may run on other threads, so list_ is guarded and list() returns a copy.
class Outcomes {
public:
    VoskLink::Completion completion()
    {
        // The lambda captures this, so the Outcomes object must outlive every completion handed to
        // the session.
        return [this](const Bytes& r, Status s) {
            std::lock_guard<std::mutex> g(mutex_);
            list_.push_back({r, s});
        };
    }
    std::vector<Outcome> list()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return list_;
    }
    // Takes the lock through list() and counts the copy.
    size_t size() { return list().size(); }
    void clear()
    {
        std::lock_guard<std::mutex> g(mutex_);
        list_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<Outcome> list_;
};

// The same seed always gives the same bytes: each byte is mt19937 output cut to its low 8 bits.
inline Bytes randomImage(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(gen());
    return b;
}

// Prepares a section and queues the operation step that erases and writes
// it; the caller runs the transfers.
inline void startWrite(VoskLink::SessionController& session, const Bytes& image, uint32_t address,
                       VoskLink::Completion erased, VoskLink::Completion written)
{
    VoskLink::ImageMetadata img;
    img.address = address;
    img.imageType = VoskLink::ImageType::Firmware;
    img.image = image;
    // The erase completion goes to setup, and setup's third completion is a no-op.
    session.setup(img, std::move(erased), [](const Bytes&, Status) {});
    VoskLink::OperationStep step;
    step.action = VoskLink::Action::Set;
    step.name = "FlashWrite";
    step.completion = std::move(written);
    session.send({step}, true);
}

// Copies n bytes of the model's flash starting at address minus the model's base, so address is
// absolute.
inline Bytes flashAt(const HidSim::VoskFlashModel& model, uint32_t address, size_t n)
{
    const Bytes f = model.flash();
    const size_t at = address - model.base();
    return Bytes(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Holds the arguments of one transmit call: the body as handed over, the destination, and the
// reply and keep-alive flags.
struct Sent {
    Bytes body;
    uint8_t to;
    bool reply;
    bool keepAlive;
};

class SessionFixture : public VoskTest::VoskFixture {
protected:
    static constexpr uint32_t kFlashBase = 0x100000;
    static constexpr uint32_t kFlashSize = 0x80000;

    void SetUp() override
    {
        VoskTest::VoskFixture::SetUp();
        clock = std::make_shared<VoskLink::Sys::ManualTimerService>();
        VoskLink::Sys::setTimerService(clock);
        engine = std::make_unique<VoskLink::AccessoryEngine>(settings);
        VoskLink::setEngine(engine.get());
        VoskLink::defineVosk2Commands(*engine, *settings);
        recorder = std::make_shared<RecordingEngine>();
        accessory = std::make_shared<HidSim::VoskFlashModel>(kFlashBase, kFlashSize);
        session = std::make_shared<VoskLink::SessionController>();
        // The transmitter captures this. TearDown releases the session before anything else it
        // frees.
        session->setTransmitter([this](const Bytes& body, uint8_t to, bool reply, bool keepAlive) {
            return transmit(body, to, reply, keepAlive);
        });
        session->initSessionController(settings);
        session->setDelegate(recorder);
        // Ready is set last, so queued commands go out at once unless a test changes the state.
        session->setOperatingState(VoskLink::OperatingState::Ready);
    }

    void TearDown() override
    {
        session.reset();
        VoskLink::Sys::setTimerService(nullptr);
        VoskLink::setEngine(nullptr);
        engine.reset();
        VoskTest::VoskFixture::TearDown();
    }

    // Records the call even when refusing. Otherwise the model handles the body, and any reply it
    // gives is queued with four zero bytes in front.
    bool transmit(const Bytes& body, uint8_t to, bool reply, bool keepAlive)
    {
        std::lock_guard<std::mutex> g(mutex);
        sent.push_back({body, to, reply, keepAlive});
        if (refuse)
            return false;
        if (auto r = accessory->handle(body))
            pending.push_back(VoskTest::cat(VoskTest::zeros(4), *r));
        return true;
    }

    // Delivers replies, including those of requests sent meanwhile, until
    // none is left; returns how many.
    size_t pump(size_t limit = 100000)
    {
        size_t n = 0;
        for (; n < limit; ++n) {
            Bytes next;
            {
                std::lock_guard<std::mutex> g(mutex);
                if (pending.empty())
                    break;
                next = pending.front();
                pending.pop_front();
            }
            session->accessoryDataReceived(next);
        }
        return n;
    }

    std::vector<Sent> sentList()
    {
        std::lock_guard<std::mutex> g(mutex);
        return sent;
    }

    // A plain direct command of the application module with that opcode.
    static Bytes directPacket(uint8_t opcode, uint8_t action = 4)
    {
        // Bytes 0 to 3 stay zero, the action goes to byte 6 and the opcode to byte 8. Transmitted
        // bodies start at byte 4, so body[4] is the opcode.
        Bytes p(16, 0);
        p[4] = 0x08;
        p[5] = 0x40;
        p[6] = action;
        p[8] = opcode;
        return p;
    }

    void queue(const Bytes& packet, bool preempt, Outcomes& out, bool execute = true, uint8_t to = 0)
    {
        // Exposes preempt, execute and destination. The other send arguments stay fixed.
        session->send(packet, 0, false, preempt, out.completion(), execute, false, to);
    }

    std::shared_ptr<VoskLink::Sys::ManualTimerService> clock;
    std::unique_ptr<VoskLink::AccessoryEngine> engine;
    std::shared_ptr<RecordingEngine> recorder;
    std::shared_ptr<HidSim::VoskFlashModel> accessory;
    std::shared_ptr<VoskLink::SessionController> session;

    // Guards sent and pending, which both transmit and pump touch.
    std::mutex mutex;
    std::vector<Sent> sent;
    std::deque<Bytes> pending;
    bool refuse = false;
};

} // namespace SessionTest
