// The bridge manager without an accessory: what the link's events become
// for the delegate, the delegate hand-over, refusals and definitions.

#include "BridgeTestSupport.h"

#include "VoskBridgeLibrary.h"

#include <atomic>
#include <future>

using namespace BridgeTest;
namespace L = VoskLink;

namespace {

using ManagerTest = BridgeFixture;

// A link event raised on the bridge, and what the delegate should see.
struct EventCase {
    // Labels the case through SCOPED_TRACE, so a failed assertion names the event that caused it.
    const char* what;
    // Calls the link-side entry point on the manager directly, so the test itself plays the link.
    std::function<void(AccessoryManager&)> raise;
    // Runs while the recorder's mutex is held, so it reads the recorded vectors directly rather
    // than through copy().
    std::function<void(Recorder&)> check;
};

// Builds the link-side record used by the Ready and Modified cases. Its id 6, revision and Dual
// technology are checked again after conversion into the bridge's own record type.
std::shared_ptr<L::AccessoryInfo> linkRecord()
{
    auto r = std::make_shared<L::AccessoryInfo>();
    r->accessoryId = 6;
    r->firmwareRev = "2.0.5";
    r->fwTech = L::FWTech::Dual;
    return r;
}

} // namespace

TEST_F(ManagerTest, LinkEventsReachTheDelegateConverted)
{
    // One record is shared by two cases, so the Modified case can check that the forwarded pointer
    // is this very object.
    const auto record = linkRecord();
    // Each case raises exactly one event, and every check first asserts a single entry. An event
    // that is forwarded twice, or to the wrong callback list, therefore fails.
    const std::vector<EventCase> cases{
        {"AccessoryDisconnected carries the id",
         [](AccessoryManager& m) { m.adminEvent(L::AdminEvent::AccessoryDisconnected, L::Value(3u)); },
         [](Recorder& r) {
             ASSERT_EQ(r.admin.size(), 1u);
             // The delegate gets the event as a plain integer instead of the link enum, and the
             // value is compared whole after conversion to the bridge's Value.
             EXPECT_EQ(r.admin[0].event, 1);
             EXPECT_EQ(r.admin[0].value, Value(3u));
         }},
        {"TimeOut carries the id",
         [](AccessoryManager& m) { m.adminEvent(L::AdminEvent::TimeOut, L::Value(2u)); },
         [](Recorder& r) {
             ASSERT_EQ(r.admin.size(), 1u);
             EXPECT_EQ(r.admin[0].event, 5);
             EXPECT_EQ(r.admin[0].value.toUInt(), 2u);
         }},
        {"AccessoryConnected without a value carries nothing",
         [](AccessoryManager& m) { m.adminEvent(L::AdminEvent::AccessoryConnected, L::Value()); },
         [](Recorder& r) {
             ASSERT_EQ(r.admin.size(), 1u);
             EXPECT_EQ(r.admin[0].event, 0);
             // A null link value stays null after conversion and does not turn into zero.
             EXPECT_TRUE(r.admin[0].value.isNull());
         }},
        {"AccessoryReady carries a bridge record",
         [&](AccessoryManager& m) { m.adminEvent(L::AdminEvent::AccessoryReady, L::Value(record)); },
         [](Recorder& r) {
             ASSERT_EQ(r.admin.size(), 1u);
             EXPECT_EQ(r.admin[0].event, 2);
             // toAccessoryInfo yields the bridge record converted from the link record. A nullptr
             // here would mean no conversion took place.
             const auto info = r.admin[0].value.toAccessoryInfo();
             ASSERT_NE(info, nullptr);
             EXPECT_EQ(info->accessoryId(), 6);
             EXPECT_EQ(info->firmwareRev(), "2.0.5");
             EXPECT_EQ(info->fwTech(), FWTech::Dual);
         }},
        {"AccessoryNotReady without a record carries nothing",
         [](AccessoryManager& m) { m.adminEvent(L::AdminEvent::AccessoryNotReady, L::Value(4u)); },
         [](Recorder& r) {
             ASSERT_EQ(r.admin.size(), 1u);
             EXPECT_EQ(r.admin[0].event, 3);
             // The link sent 4u, but the delegate gets null: for NotReady an integer value is
             // dropped rather than forwarded.
             EXPECT_TRUE(r.admin[0].value.isNull());
         }},
        {"AccessoryModified carries VoskLink's record unconverted",
         [&](AccessoryManager& m) { m.adminEvent(L::AdminEvent::AccessoryModified, L::Value(record)); },
         [&](Recorder& r) {
             ASSERT_EQ(r.admin.size(), 1u);
             EXPECT_EQ(r.admin[0].event, 4);
             // Modified is not converted. The value is wrapped as a link object, and the record
             // inside must be the same pointer that was raised.
             ASSERT_TRUE(r.admin[0].value.isLinkObject());
             EXPECT_EQ(r.admin[0].value.toLinkObject()->value.toAccessoryInfo(), record);
         }},
        {"an admin event the bridge does not know is AccessoryNotReady",
         [](AccessoryManager& m) { m.adminEvent(static_cast<L::AdminEvent>(40), L::Value()); },
         [](Recorder& r) {
             // Casting 40 gives a value outside the known events. The bridge reports it with the
             // same integer as AccessoryNotReady.
             ASSERT_EQ(r.admin.size(), 1u);
             EXPECT_EQ(r.admin[0].event, 3);
         }},
        {"a response with one value",
         [](AccessoryManager& m) {
             // The empty name pairs with a single unnamed value, and the unsigned 87 must read
             // back as the int 87.
             m.receivedResponse("BatteryLevel", {{"", L::Value(87u)}}, L::Status::Success);
         },
         [](Recorder& r) {
             ASSERT_EQ(r.responses.size(), 1u);
             EXPECT_EQ(r.responses[0].command, "BatteryLevel");
             ASSERT_EQ(r.responses[0].values.size(), 1u);
             EXPECT_EQ(r.responses[0].values[0].first, "");
             EXPECT_EQ(r.responses[0].values[0].second.toInt(), 87);
             // Status::Success reaches the delegate as the integer 0.
             EXPECT_EQ(r.responses[0].status, 0);
         }},
        {"a response without values",
         [](AccessoryManager& m) { m.receivedResponse("SideTone", {}, L::Status::TimeOut); },
         [](Recorder& r) {
             ASSERT_EQ(r.responses.size(), 1u);
             EXPECT_TRUE(r.responses[0].values.empty());
             // An empty value list stays empty, and the TimeOut status arrives as 12.
             EXPECT_EQ(r.responses[0].status, 12);
         }},
        {"a push notification",
         [](AccessoryManager& m) {
             // The action and the status are both turned into integers, while the named value list
             // passes through with its single entry.
             m.receivedPushNotification(L::Action::Set, "Event", {{"Code", L::Value(1u)}},
                                        L::Status::Notification);
         },
         [](Recorder& r) {
             ASSERT_EQ(r.pushes.size(), 1u);
             EXPECT_EQ(r.pushes[0].action, 1);
             EXPECT_EQ(r.pushes[0].command, "Event");
             EXPECT_EQ(r.pushes[0].status, 11);
             EXPECT_EQ(r.pushes[0].values.size(), 1u);
         }},
        {"a status Message with its text",
         [](AccessoryManager& m) { m.receivedStatus(L::StatusEvent::Message, L::Value("CmdBuffer Busy: 2")); },
         [](Recorder& r) {
             ASSERT_EQ(r.statuses.size(), 1u);
             EXPECT_EQ(r.statuses[0].event, 8);
             // The message text becomes a text Value equal to the original string.
             EXPECT_EQ(r.statuses[0].value, Value("CmdBuffer Busy: 2"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the recorder before each case, so every check sees only its own event.
        recorder->clear();
        // The event is raised on the test thread, so the delegate call has finished before check
        // runs.
        c.raise(*manager);
        // The recorded vectors are read under the recorder's mutex for the whole check.
        std::lock_guard<std::mutex> lock(recorder->mutex);
        c.check(*recorder);
    }
}

TEST_F(ManagerTest, WithoutADelegateEventsAreDroppedAndTheManagerStaysUsable)
{
    // With a null delegate, each of the four link calls below must return without effect. The old
    // recorder staying at zero calls shows that nothing was delivered to it.
    manager->setDelegate(nullptr);
    EXPECT_EQ(manager->delegate(), nullptr);
    manager->adminEvent(L::AdminEvent::AccessoryReady, L::Value(linkRecord()));
    manager->receivedResponse("BatteryLevel", {{"", L::Value(87u)}}, L::Status::Success);
    manager->receivedStatus(L::StatusEvent::Message, L::Value("x"));
    manager->receivedPushNotification(L::Action::Get, "Event", {}, L::Status::Notification);
    EXPECT_EQ(recorder->calls(), 0u);

    // A new delegate takes effect at once: the next event reaches it, while the old recorder still
    // sees nothing.
    auto next = std::make_shared<Recorder>();
    manager->setDelegate(next);
    manager->receivedStatus(L::StatusEvent::Error, L::Value(1));
    EXPECT_EQ(next->calls(), 1u);
    EXPECT_EQ(recorder->calls(), 0u);
}

TEST_F(ManagerTest, ClearingTheDelegateWaitsForItsCallsOnOtherThreads)
{
    // The delegate blocks inside its call until setDelegate(nullptr) has swapped the pointer, and
    // only then sets returned. setDelegate must not return before that call has ended.
    std::promise<void> entered;
    std::atomic<bool> returned{false};
    // This callback runs on the link thread started below.
    recorder->setOnStatus([&](int64_t, const Value&) {
        // Tells the main thread that the delegate is now inside its call.
        entered.set_value();
        // Still inside the call when the delegate has been swapped out.
        eventually([&] { return manager->delegate() == nullptr; });
        returned = true;
    });
    // This thread stands in for the link raising a status event.
    std::thread link([&] { manager->receivedStatus(L::StatusEvent::Error, L::Value(1)); });
    // Waiting here makes setDelegate race against a call that is already in progress.
    entered.get_future().wait();
    // If setDelegate only swapped the pointer and did not wait, returned would still be false at
    // the check below.
    manager->setDelegate(nullptr);
    EXPECT_TRUE(returned) << "setDelegate returned while the delegate was still being called";
    // Joined after the check, because the link thread may still be returning from receivedStatus.
    link.join();
}

TEST_F(ManagerTest, ADelegateDetachesItselfFromInsideACall)
{
    std::promise<void> done;
    // The delegate clears itself from inside its own call. If setDelegate also waited for calls on
    // the calling thread, this would deadlock.
    recorder->setOnAdmin([&](int64_t, const Value&) {
        manager->setDelegate(nullptr);
        done.set_value();
    });
    // Running the event on another thread turns a deadlock into a timeout on the future instead of
    // a hung test.
    std::thread link([&] { manager->adminEvent(L::AdminEvent::TimeOut, L::Value(1u)); });
    auto f = done.get_future();
    // kLong bounds the wait, so a self-wait fails the assertion instead of blocking forever.
    ASSERT_EQ(f.wait_for(kLong), std::future_status::ready) << "the delegate waited for itself";
    link.join();
    // After detaching, a second event is dropped, and the recorder keeps only the first admin
    // entry.
    manager->adminEvent(L::AdminEvent::TimeOut, L::Value(1u));
    EXPECT_EQ(recorder->copy(recorder->admin).size(), 1u);
}

TEST_F(ManagerTest, SubclassReceivesTheLinkEvents)
{
    // Counting overrides one link entry point and then calls the base version, so both its counter
    // and the delegate see the event.
    class Counting : public AccessoryManager {
    public:
        // make<Counting>(10) supplies the Construct argument and forwards 10 as the starting
        // count.
        Counting(Construct c, int start) : AccessoryManager(c), seen(start) {}
        void receivedStatus(L::StatusEvent event, const L::Value& value) override
        {
            ++seen;
            // Without this base call the event would stop in the subclass, and the delegate's call
            // count would stay at zero.
            AccessoryManager::receivedStatus(event, value);
        }
        std::atomic<int> seen;
    };
    auto sub = AccessoryManager::make<Counting>(10);
    sub->setDelegate(recorder);
    sub->receivedStatus(L::StatusEvent::Message, L::Value("x"));
    // The start value 10 plus one status event gives 11.
    EXPECT_EQ(sub->seen, 11);
    EXPECT_EQ(recorder->calls(), 1u);
    sub->setDelegate(nullptr);
}

TEST_F(ManagerTest, InitialisationWithoutVendorIdFails)
{
    // With both arguments zero the manager has no vendor id, so initialisation fails even though
    // no command file name or data is given.
    manager->setWithVendorId(0, 0);
    const auto result = manager->initManagerWithCmdFile(std::nullopt, std::nullopt);
    // status() returns the raw integer, hence the comparison with rawValue.
    EXPECT_EQ(result->status(), rawValue(Status::Failed));
    // A failed result still carries its res text.
    EXPECT_EQ(result->res(), "MacOS-2.2.1");
}

TEST_F(ManagerTest, WithoutAnAccessoryNothingIsListedAndNothingSent)
{
    // start() readies the fixture's manager. No accessory is attached, so the current id is 0 and
    // the status is null.
    start();
    EXPECT_EQ(manager->getCurrentAccessoryId(), 0);
    EXPECT_EQ(manager->getAccessoryStatus(), nullptr);
    EXPECT_TRUE(manager->getAccessoryList().empty());
    EXPECT_TRUE(manager->getAccessories().empty());
    EXPECT_TRUE(manager->getRemoteListFor(0).empty());
    // connectAccessory with nothing to connect leaves the current id at 0.
    manager->connectAccessory();
    EXPECT_EQ(manager->getCurrentAccessoryId(), 0);

    // Every sendCommand overload (zero to five extra integers, the value-list form and the
    // optional-name form) returns NoActiveAccessory. The undefined command "X" gets the same
    // status, so the missing accessory is reported before the name is looked up.
    const int64_t none = rawValue(Status::NoActiveAccessory);
    EXPECT_EQ(manager->sendCommand(0, "BatteryLevel"), none);
    EXPECT_EQ(manager->sendCommand(1, "SideTone", 1), none);
    EXPECT_EQ(manager->sendCommand(0, "GrEqBandGains", 1, 10), none);
    EXPECT_EQ(manager->sendCommand(1, "GrEqSetGain", 1, 2, -3), none);
    EXPECT_EQ(manager->sendCommand(1, "X", 1, 2, 3, 4), none);
    EXPECT_EQ(manager->sendCommand(1, "X", 1, 2, 3, 4, 5), none);
    EXPECT_EQ(manager->sendCommand(0, std::string("Peek"), 0x100u, std::vector<Value>{Value(1)}, 0), none);
    EXPECT_EQ(manager->sendCommand(std::optional<std::string>("Peek"), 0, Value(1), 0, 0, true), none);
    EXPECT_EQ(manager->getFWInfo(), none);
    EXPECT_EQ(manager->setBundleWithVersion(3), none);
    EXPECT_EQ(manager->sendCommandWithCommand("UpdateImage", 0, Bytes{1}, 0, 2, false, 0, 0), none);
    // Not every refusal is the same: switching images answers NotSupported, selecting accessory 0
    // answers Failed, and aborting a command that was never sent answers NotFound.
    EXPECT_EQ(manager->switchImageToSet(1), rawValue(Status::NotSupported));
    EXPECT_EQ(manager->setCurrentWithAccessoryId(0), rawValue(Status::Failed));
    EXPECT_EQ(manager->abortCommand("SideTone"), rawValue(Status::NotFound));
    // Refused commands produce no response callback.
    EXPECT_TRUE(recorder->copy(recorder->responses).empty());
}

TEST_F(ManagerTest, CodesThatNameNoCaseAreRefused)
{
    start();
    // A format with one Bool input and no outputs. It gives the bad definitions below a valid
    // format, so only their codes are at fault.
    const auto format = std::make_shared<ParameterFormat>(std::vector<int64_t>{kBool}, std::vector<std::string>{},
                                                          std::vector<int64_t>{});
    const int64_t inputError = rawValue(Status::InputError);
    // These return InputError, not the NoActiveAccessory of the previous test. A code that names
    // no case is therefore rejected before the accessory check.
    EXPECT_EQ(manager->sendCommand(4, "SideTone", 1), inputError);
    EXPECT_EQ(manager->sendCommand(255, std::string("SideTone"), 0u, std::vector<Value>{}, 0), inputError);
    EXPECT_EQ(manager->sendCommand(std::optional<std::string>("SideTone"), 9, Value(1), 0, 0, false), inputError);
    EXPECT_EQ(manager->sendCommandWithCommand("UpdateImage", 0, Bytes{1}, 0, 5, false, 0, 0), inputError);
    EXPECT_EQ(manager->sendCommandWithCommand("ReuseImage", 0, -1, 0), inputError);
    EXPECT_EQ(manager->sendCommandWithCommand("ReadImage", 0, 0, 7, 0, 0), inputError);
    // Definitions whose type code names no case return false, with both the plain and the
    // module-taking overloads and with define2.
    EXPECT_FALSE(manager->defineWithCommand("Bad", 1, 1, 2, format));
    EXPECT_FALSE(manager->defineWithCommand("Bad", 0x43, 1, 1, -1, format));
    EXPECT_FALSE(manager->define2WithCommand("Bad", 1, 1, 9, std::make_shared<ParameterFormat2>(
                                                                 std::vector<int64_t>{}, std::map<std::string, int64_t>{})));
    // A buffered definition with a null set format is refused.
    EXPECT_FALSE(manager->defineWithCommand("NoSetFormat", 1, 1, rawValue(CommandType::Buffered), nullptr));
    // Refused definitions leave no name in the supported list.
    const auto names = manager->getSupportedCommandsForGroup(std::nullopt);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Bad"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "NoSetFormat"), 0);
}

TEST_F(ManagerTest, DefinitionsReachTheApplicationBank)
{
    start();
    // Builds a ParameterFormat from input types, output names and output types.
    auto pf = [](std::vector<int64_t> in, std::vector<std::string> names, std::vector<int64_t> out) {
        return std::make_shared<ParameterFormat>(std::move(in), std::move(names), std::move(out));
    };
    const int64_t buffered = rawValue(CommandType::Buffered);
    // Two output names against one output type is a count mismatch and refuses the definition. The
    // same check applies to the second (get) format in MismatchGet.
    EXPECT_FALSE(manager->defineWithCommand("Mismatch", 1, 1, buffered, pf({}, {"a", "b"}, {kInt32})));
    EXPECT_FALSE(manager->defineWithCommand("MismatchGet", 1, 2, buffered, pf({}, {}, {}), pf({}, {"a"}, {})));
    EXPECT_TRUE(manager->defineWithCommand("Level", 1, 3, buffered, pf({kByte}, {}, {}), pf({}, {""}, {kUInt32})));
    // The longer overload takes three more integers before the command type.
    EXPECT_TRUE(manager->defineWithCommand("Battery", 21, 0, 255, rawValue(CommandType::Direct), pf({}, {}, {}),
                                           pf({}, {""}, {kByte})));

    const auto names = manager->getSupportedCommandsForGroup(std::nullopt);
    for (const char* name : {"Level", "Battery"})
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    for (const char* name : {"Mismatch", "MismatchGet"})
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    // Listing without a group equals the AppBank listing, so the manager's definitions land in
    // that bank.
    EXPECT_EQ(manager->getSupportedCommandsForGroup(std::string("AppBank")), names);
}
