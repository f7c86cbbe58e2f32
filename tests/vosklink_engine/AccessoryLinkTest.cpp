// The whole library over the simulated HID bus: a client delegate sees an
// accessory arrive, become ready, answer commands, push and leave.

#include "EngineTestSupport.h"

#include "PollUntil.h"
#include "VoskAccessorySim.h"

#include <condition_variable>
#include <future>
#include <thread>

using namespace VoskTest;
using HidSim::VoskAccessorySim;

namespace {

// Module 0x40 opcodes that AppModeAccessory answers itself instead of leaving them to the base
// simulator.
constexpr uint8_t kExecMode = 0x20;
constexpr uint8_t kImageInfo = 0x29;

// An accessory in application mode, single firmware, whose three images
// lie at 0x1000, 0x2000 and 0x3000.
class AppModeAccessory : public VoskAccessorySim {
public:
    using VoskAccessorySim::VoskAccessorySim;

    // Holds replies to "Volume" until released.
    void holdVolume(bool hold)
    {
        // Notifying only on release wakes any answer() call blocked on a Volume request so that it
        // re-checks hold_.
        std::lock_guard<std::mutex> lock(holdMutex_);
        hold_ = hold;
        if (!hold)
            released_.notify_all();
    }

protected:
    // Replies to module 0x40's exec-mode and image-info requests, blocks Volume requests while
    // held, and passes everything else to the base simulator.
    std::optional<Reply> answer(const Request& r) override
    {
        // Status 0 with first data byte 1. The ready record later reports appActive.
        if (r.module() == 0x40 && r.opcode() == kExecMode)
            return Reply{0, {0x01, 0, 0, 0}};
        if (r.module() == 0x40 && r.opcode() == kImageInfo) {
            const uint8_t section = r.group() & 0x03; // byte 10 names the section
            Bytes data(11, 0);
            // Section 2 gives address 0x2000 and size 2, which the first test reads back as
            // firmwareAddress and firmwareSize. Section 1 gives the paramsAddress 0x1000.
            putLE32(data, 0, 0x1000u * section);
            putLE32(data, 4, section);     // size in 4096-byte units
            data[8] = 2;                   // version 2.0.<section>
            data[10] = section;
            return Reply{0, data};
        }
        // Module 0x43, group 1, opcode 2 is "Volume" as defineVolume defines it. The reply waits
        // here, on the simulator's side, until holdVolume(false).
        if (r.module() == 0x43 && r.group() == 1 && r.opcode() == 2) {
            std::unique_lock<std::mutex> lock(holdMutex_);
            released_.wait(lock, [this] { return !hold_; });
        }
        // Everything not handled above gets the base simulator's reply.
        return VoskAccessorySim::answer(r);
    }

private:
    // Guards hold_. released_ wakes the Volume replies waiting on it.
    std::mutex holdMutex_;
    std::condition_variable released_;
    bool hold_ = false;
};

class AccessoryLinkTest : public ManagerFixture {
protected:
    void SetUp() override
    {
        // The fixture starts the manager first, then "Volume", "Peek" and "Event" (group 0, id
        // 0xC1, one Byte output "Code", used by pushes) are defined on top.
        ManagerFixture::SetUp();
        defineVolume();
        ASSERT_TRUE(manager->define("Event", 0, 0xC1, CommandType::Buffered, FormatTriple{},
                                    FormatTriple{{}, {"Code"}, {ParamType::Byte}}));
    }

    void TearDown() override
    {
        // Releases a held Volume reply before the manager is torn down, so that no reply stays
        // blocked in answer().
        if (sim)
            sim->holdVolume(false);
        ManagerFixture::TearDown();
    }

    // Plugs the accessory and waits for it to be reported ready.
    std::shared_ptr<AccessoryInfo> plugAndWaitReady()
    {
        // Plugging onto the simulated bus starts the manager's connect, identify and ready
        // sequence on VoskLink's threads.
        sim = std::make_shared<AppModeAccessory>();
        HidSim::Bus::instance().plug(sim);
        // The predicate reads recorder->admin directly because waitFor already holds the
        // recorder's lock. The default limit is 5 seconds.
        const bool ready = recorder->waitFor([&] {
            for (const auto& a : recorder->admin)
                if (a.event == AdminEvent::AccessoryReady)
                    return true;
            return false;
        });
        if (!ready)
            return nullptr;
        // Returns the record carried by the first AccessoryReady event, or nullptr if none arrives
        // within the limit.
        for (const auto& a : recorder->adminCalls())
            if (a.event == AdminEvent::AccessoryReady)
                return a.value.toAccessoryInfo();
        return nullptr;
    }

    // The manager's queue drains on VoskLink's threads; a loaded machine can
    // still be working through an earlier entry when the test goes on.
    bool waitForIdleQueue()
    {
        // Returns false if the queue does not empty before pollUntil gives up.
        return QuarnelTest::pollUntil([&] { return manager->queuedCommands().empty(); });
    }

    bool waitForResponses(size_t n)
    {
        // Counts every response since the last clear, not only new ones.
        return recorder->waitFor([&] { return recorder->responses.size() >= n; });
    }

    // Kept so that TearDown can release a held reply, and so that tests can unplug the accessory
    // or push from it.
    std::shared_ptr<AppModeAccessory> sim;
};

} // namespace

TEST_F(AccessoryLinkTest, NewAccessoryIsConnectedIdentifiedReadyAndLeaves)
{
    auto info = plugAndWaitReady();
    ASSERT_NE(info, nullptr);

    const auto admin = recorder->adminCalls();
    ASSERT_GE(admin.size(), 2u);
    EXPECT_EQ(admin[0].event, AdminEvent::AccessoryConnected);
    // The id is carried by the connect event and must lie in 1..253.
    const uint64_t id = admin[0].value.toUInt();
    EXPECT_GE(id, 1u);
    EXPECT_LE(id, 253u);
    EXPECT_EQ(admin[1].event, AdminEvent::AccessoryReady);

    EXPECT_EQ(info->accessoryId, id);
    // The USB device id and the accessory id are the same number.
    EXPECT_EQ(info->usbDeviceId, id);
    EXPECT_TRUE(info->connected);
    EXPECT_TRUE(info->ready);
    EXPECT_EQ(info->manufacturer, "Tessaly");
    EXPECT_EQ(info->name, "Lumora");
    EXPECT_EQ(info->serialNumber, "SN0042");
    EXPECT_EQ(info->firmwareRev, "2.0.5");
    EXPECT_EQ(info->fwTech, FWTech::Single);
    EXPECT_TRUE(info->fwInfo->appActive);
    EXPECT_EQ(info->imageMap0->paramsAddress, 0x1000u);
    EXPECT_EQ(info->imageMap0->firmwareAddress, 0x2000u);
    EXPECT_EQ(info->imageMap0->firmwareSize, 2u);
    // Section 3 puts 2 at byte 8 and 3 at byte 10, which reads back as data version 0x020003.
    EXPECT_EQ(info->imageMap0->dataVersion, 0x020003u);
    ASSERT_TRUE(info->HwDetails.has_value());
    EXPECT_EQ(std::get<UsbHWDetails>(*info->HwDetails).VID, 0x170Du);
    EXPECT_EQ(usbDevIdSet().count(static_cast<uint8_t>(id)), 1u) << "the id is recorded as taken";
    // Once the accessory is ready, no id is still being enumerated.
    EXPECT_EQ(enumeratingAccId(), 0);

    // Unplugging must produce a disconnect with the same id and free both the registry entry and
    // the USB id.
    HidSim::Bus::instance().unplug(sim);
    ASSERT_TRUE(recorder->waitFor([&] {
        return recorder->admin.size() >= 3 && recorder->admin.back().event == AdminEvent::AccessoryDisconnected;
    }));
    EXPECT_EQ(recorder->adminCalls().back().value.toUInt(), id);
    EXPECT_EQ(findAccessory(static_cast<uint8_t>(id)), nullptr);
    EXPECT_EQ(usbDevIdSet().count(static_cast<uint8_t>(id)), 0u);
}

TEST_F(AccessoryLinkTest, DelegateSelectsTheAccessoryAndAsksForFirmwareInfoFromInsideReady)
{
    std::promise<std::pair<Status, Status>> inside;
    // Calls the manager from inside the delegate's ready callback. The promise carries both
    // statuses back to the test thread.
    recorder->onAdmin = [&](AdminEvent event, const Value& value) {
        if (event != AdminEvent::AccessoryReady)
            return;
        const auto rec = value.toAccessoryInfo();
        const Status selected = manager->setCurrent(rec->accessoryId);
        const Status fw = manager->getFWInfo();
        inside.set_value({selected, fw});
    };
    ASSERT_NE(plugAndWaitReady(), nullptr);
    auto future = inside.get_future();
    // If the calls inside the delegate block, the future stays unset and the test fails after 5
    // seconds instead of hanging.
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready) << "deadlock inside the delegate";
    const auto [selected, fw] = future.get();
    EXPECT_EQ(selected, Status::Success);
    EXPECT_EQ(fw, Status::Success);
    ASSERT_TRUE(waitForResponses(1));
    const auto responses = recorder->responseCalls();
    EXPECT_EQ(responses[0].command, "FWInfo");
    EXPECT_EQ(responses[0].status, Status::Success);
    // The FWInfo reply ends with AppActive set to true, matching the exec-mode reply byte.
    EXPECT_EQ(responses[0].values.back(), (NamedValue{"AppActive", Value(true)}));
    EXPECT_NE(manager->getCurrentAccessoryId(), std::nullopt);
    // With one accessory plugged, the status of the current accessory equals the only entry in the
    // list.
    EXPECT_EQ(manager->getAccessoryStatus(), manager->getAccessoryList().at(0));
}

TEST_F(AccessoryLinkTest, SetGetAndPushByName)
{
    auto info = plugAndWaitReady();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(manager->setCurrent(info->accessoryId), Status::Success);

    // Commands only queue, and their results arrive later through receivedResponse, hence the
    // waits.
    EXPECT_EQ(manager->sendCommand(Action::Set, {Value("Volume"), Value(9)}), Status::Queued);
    ASSERT_TRUE(waitForResponses(1));
    EXPECT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Queued);
    ASSERT_TRUE(waitForResponses(2));
    const auto responses = recorder->responseCalls();
    EXPECT_EQ(responses[0].command, "Volume");
    EXPECT_EQ(responses[0].status, Status::Success);
    EXPECT_EQ(responses[1].status, Status::Success);
    // The test expects the Get to read back the 9 that the Set wrote.
    EXPECT_EQ(responses[1].values, (NamedValues{{"Level", Value(9u)}}));

    // A pushed packet: module 0x43, Get, group 0, id 0xC1, one value byte.
    Bytes body(12, 0);
    body[0] = 0x08;
    body[1] = 0x43;
    body[2] = 0x01;
    body[7] = 0xC1;
    // Byte 8 holds the value length 1. The value 0x2A is appended as byte 12.
    body[8] = 1;
    body.push_back(0x2A);
    sim->pushBody(body);
    ASSERT_TRUE(recorder->waitFor([&] { return !recorder->pushes.empty(); }));
    const auto push = recorder->pushCalls()[0];
    EXPECT_EQ(push.command, "Event");
    EXPECT_EQ(push.status, Status::Notification);
    ASSERT_EQ(push.values.size(), 2u);
    EXPECT_EQ(push.values[0], (NamedValue{"Code", Value(0x2Au)}));
    // The decoder appends PushDevice, naming the id of the accessory that pushed.
    EXPECT_EQ(push.values[1], (NamedValue{"PushDevice", Value(static_cast<unsigned>(info->accessoryId))}));
}

TEST_F(AccessoryLinkTest, BusyQueueAbortAndUnknownName)
{
    auto info = plugAndWaitReady();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(manager->setCurrent(info->accessoryId), Status::Success);
    // The ready event may still be running the queue, so the test waits for it to drain before
    // counting responses.
    ASSERT_TRUE(waitForIdleQueue());

    // Even an unknown name is queued: the refusal arrives later as a response with status
    // NotFound.
    EXPECT_EQ(manager->sendCommand(Action::Get, {Value("NoSuchThing")}), Status::Queued);
    // Refused when it is started: by this call, or by a run of the queue
    // that an engine event started on VoskLink's thread meanwhile.
    ASSERT_TRUE(waitForResponses(1));
    auto responses = recorder->responseCalls();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].command, "NoSuchThing");
    EXPECT_EQ(responses[0].status, Status::NotFound);
    ASSERT_TRUE(waitForIdleQueue());

    sim->holdVolume(true);
    // The Get blocks in the simulator and the Set queues behind it. The manager reports the buffer
    // as busy with two entries, exactly once.
    EXPECT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Queued);
    EXPECT_EQ(manager->sendCommand(Action::Set, {Value("Volume"), Value(3)}), Status::Queued);
    EXPECT_EQ(recorder->messages(), std::vector<std::string>{"CmdBuffer Busy: 2"});

    EXPECT_EQ(manager->abortCommand("Volume"), Status::Pending) << "the running one";
    sim->holdVolume(false);
    ASSERT_TRUE(waitForResponses(3));
    responses = recorder->responseCalls();
    EXPECT_EQ(responses[1].command, "Volume");
    // The held Get is answered as Aborted once it is released.
    EXPECT_EQ(responses[1].status, Status::Aborted);
    EXPECT_EQ(responses[2].command, "Volume");
    EXPECT_EQ(responses[2].status, Status::Success) << "the queued Set ran after the aborted one";
    EXPECT_TRUE(manager->queuedCommands().empty());
}

// Inputs without an encoding (byte strings, texts) name what a Get asks
// for; the Get goes out without them. A Set would lose its value and is
// refused before anything is sent.
TEST_F(AccessoryLinkTest, GetWithUnencodedInputsGoesOutAndSuchASetIsRefused)
{
    // Each case defines a group 2 command with the given inputs and a Byte output "Answer", sends
    // it and checks both the outcome and what reached the wire.
    const struct {
        const char* name;
        std::vector<ParamType> inputs;
        Action action;
        std::vector<Value> values;
        Status outcome;
        std::optional<uint8_t> byte16; // first payload byte (packet byte 16) on the wire
    } cases[] = {
        {"MakerName", {ParamType::String}, Action::Get, {Value("")}, Status::Success, std::nullopt},
        {"Challenge", {ParamType::Byte16}, Action::Get, {Value(Bytes(16, 0))}, Status::Success, std::nullopt},
        {"Wide", {ParamType::Byte32, ParamType::Byte64, ParamType::Byte192}, Action::Get,
         {Value(Bytes{}), Value(Bytes{}), Value(Bytes{})}, Status::Success, std::nullopt},
        {"Pair", {ParamType::Int16, ParamType::Byte}, Action::Get, {Value(0), Value(7)}, Status::Success, 7},
        {"SetText", {ParamType::String}, Action::Set, {Value("x")}, Status::InputError, std::nullopt},
        {"SetPair", {ParamType::Int16, ParamType::Byte}, Action::Set, {Value(1), Value(2)}, Status::InputError,
         std::nullopt},
    };

    auto info = plugAndWaitReady();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(manager->setCurrent(info->accessoryId), Status::Success);
    ASSERT_TRUE(waitForIdleQueue());
    // Each case gets its own opcode, starting at 0x60, so that requests from earlier cases are
    // never counted.
    uint8_t id = 0x60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t opcode = id++;
        const FormatTriple format{c.inputs, {"Answer"}, {ParamType::Byte}};
        ASSERT_TRUE(manager->define(c.name, 2, opcode, CommandType::Buffered, format, format));
        // Answers only this case's opcode, with status 0 and byte 0x2A. Other opcodes get nullopt.
        sim->setHandler([opcode](const VoskAccessorySim::Request& r) -> std::optional<VoskAccessorySim::Reply> {
            if (r.opcode() != opcode)
                return std::nullopt;
            return VoskAccessorySim::Reply{0, {0x2A}};
        });
        // Only requests that arrive after this count belong to the case.
        const size_t requestsBefore = sim->requests().size();
        // Cleared so that response 0 is this case's.
        recorder->clear();

        // The command name goes first in the values, followed by the case's inputs.
        std::vector<Value> values{Value(c.name)};
        values.insert(values.end(), c.values.begin(), c.values.end());
        EXPECT_EQ(manager->sendCommand(c.action, values), Status::Queued);
        ASSERT_TRUE(waitForResponses(1));
        const auto response = recorder->responseCalls().at(0);
        EXPECT_EQ(response.command, c.name);
        EXPECT_EQ(response.status, c.outcome);
        ASSERT_TRUE(waitForIdleQueue());

        std::vector<VoskAccessorySim::Request> sent;
        const auto requests = sim->requests();
        for (size_t i = requestsBefore; i < requests.size(); ++i)
            if (requests[i].opcode() == opcode)
                sent.push_back(requests[i]);
        // For a refused case, no request with its opcode may have reached the simulator.
        if (c.outcome != Status::Success) {
            EXPECT_TRUE(sent.empty()) << "a refused Set sends nothing";
            continue;
        }
        EXPECT_EQ(response.values, (NamedValues{{"Answer", Value(0x2Au)}}));
        ASSERT_EQ(sent.size(), 1u);
        // The low three bits of the action byte must say Get, for every case that succeeds.
        EXPECT_EQ(sent[0].action() & 0x07, rawValue(Action::Get));
        if (c.byte16) {
            // A buffered request's payload travels in its own report.
            const uint8_t first = sent[0].payload.empty() ? sent[0].at(12) : sent[0].payload.at(0);
            EXPECT_EQ(first, *c.byte16) << "the Int16 input took no room";
        }
    }
    // Later requests fall back to AppModeAccessory's own replies.
    sim->setHandler(nullptr);
}
