/*
 * Tests the AccessoryManager's command queue, driven through its public calls and a recorder
 * delegate. With accessory 5 active and ready and Volume defined, the head of the queue goes to
 * the session and later entries wait. Each response given to receivedAccResponse is reported to
 * the command's callback or to the delegate, and the next entry is then started. Other tests cover
 * aborting, preemptible image reads, image padding and version parsing, input checks,
 * disconnection, framework and status events, and queued SetCurrent. The free-standing tests swap
 * the global state and put it back.
 */
#include "EngineTestSupport.h"

#include <algorithm>

using namespace VoskTest;

namespace {

// Every test starts with Volume defined and accessory 5 active and ready.
class ManagerQueueTest : public ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        defineVolume();
        activeReadyAccessory();
    }
};

using Names = std::vector<std::string>;

} // namespace

// Vendor id 0 makes initManager fail, yet it still returns the version text and shares the global
// state object, and no engine is created. The earlier global state is put back, so later tests
// keep theirs.
TEST(ManagerStartTest, VendorIdZeroFailsAndStartsNothing)
{
    auto previous = state();
    setState(std::make_shared<Globals>());
    AccessoryManager m;
    m.set(0, 0);
    const auto [status, version] = m.initManager();
    EXPECT_EQ(status, Status::Failed);
    EXPECT_EQ(version, "MacOS-2.2.1");
    EXPECT_EQ(state(), m.settings());
    EXPECT_EQ(engine(), nullptr);
    setState(previous);
}

// With no active accessory, commands answer NoActiveAccessory. With id 5 active but not set ready,
// as this bare fixture leaves it, both kinds of command answer Failed and nothing is queued.
TEST_F(ManagerFixture, CommandsNeedAnActiveAccessoryAndReadiness)
{
    defineVolume();
    EXPECT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::NoActiveAccessory);
    EXPECT_EQ(manager->getFWInfo(), Status::NoActiveAccessory);
    mgrState()->activeAccessory = 5;
    EXPECT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Failed);
    EXPECT_EQ(manager->sendDataCommand(Action::Get, {Value("Volume")}), Status::Failed);
    EXPECT_TRUE(manager->queuedCommands().empty());
}

// The busy message counts the whole queue, here 2, and only the head reaches the session.
TEST_F(ManagerQueueTest, SecondCommandWaitsAndStartsWhenTheFirstIsAnswered)
{
    EXPECT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Queued);
    EXPECT_EQ(session().taskCount(), 1u);
    EXPECT_EQ(manager->sendCommand(Action::Set, {Value("Volume"), Value(9)}), Status::Queued);
    EXPECT_EQ(recorder->messages(), Names{"CmdBuffer Busy: 2"});
    EXPECT_EQ(session().taskCount(), 1u) << "the second command waits in the manager's queue";

    // Answering the head reports its values to the delegate and in the same call builds the Set.
    // In that packet, bits 0 to 2 of byte 6 hold the action and byte 16 holds the first input, 9.
    // The Set is now the only entry left.
    manager->receivedAccResponse("Volume", {{"Level", Value(7u)}}, Status::Success);
    auto responses = recorder->responseCalls();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].command, "Volume");
    EXPECT_EQ(responses[0].values, (NamedValues{{"Level", Value(7u)}}));
    EXPECT_EQ(responses[0].status, Status::Success);
    // The Set went to the session in the same call, with its value.
    ASSERT_EQ(session().taskCount(), 2u);
    const Bytes set = session().queuedPackets()[1];
    EXPECT_EQ(set[6] & 0x07, rawValue(Action::Set));
    EXPECT_EQ(set[16], 9);
    EXPECT_EQ(manager->queuedCommands(), Names{"Volume"});
}

TEST_F(ManagerQueueTest, RefusedCommandIsReportedToTheDelegateAtOnce)
{
    // An unknown name still returns Queued, but the delegate hears NotFound at once and no session
    // task is made.
    EXPECT_EQ(manager->sendCommand(Action::Get, {Value("NoSuchCommand")}), Status::Queued);
    auto responses = recorder->responseCalls();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].command, "NoSuchCommand");
    EXPECT_TRUE(responses[0].values.empty());
    EXPECT_EQ(responses[0].status, Status::NotFound);
    EXPECT_TRUE(manager->queuedCommands().empty());
    EXPECT_EQ(session().taskCount(), 0u);

    // A refusal behind a running command is reported when it is started.
    ASSERT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Queued);
    ASSERT_EQ(manager->sendCommand(Action::Get, {Value("Bogus")}), Status::Queued);
    // Response 0 is NoSuchCommand and response 1 is Volume. Bogus is refused only when its turn
    // comes, after the head is answered.
    manager->receivedAccResponse("Volume", {}, Status::Success);
    responses = recorder->responseCalls();
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[2].command, "Bogus");
    EXPECT_EQ(responses[2].status, Status::NotFound);
    EXPECT_TRUE(manager->queuedCommands().empty());
}

TEST_F(ManagerQueueTest, MalformedByNameSendsAreRefused)
{
    // An empty argument list, or a first argument that is not a name, gives InputError. A target
    // id that is not one of accessory 5's remotes gives Error.
    EXPECT_EQ(manager->sendCommand(Action::Get, std::vector<Value>{}), Status::InputError);
    EXPECT_EQ(manager->sendCommand(Action::Get, {Value(3)}), Status::InputError);
    EXPECT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}, 77), Status::Error) << "77 is no remote of 5";
    EXPECT_TRUE(manager->queuedCommands().empty());
}

TEST_F(ManagerQueueTest, AbortWaitingRunningImageAndUnknown)
{
    ASSERT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Queued);
    ASSERT_EQ(manager->sendCommand(Action::Get, {Value("Peek")}), Status::Queued);

    // A waiting entry is removed at once and a name that is not queued gives NotFound.
    EXPECT_EQ(manager->abortCommand("Peek"), Status::Success);
    EXPECT_EQ(manager->queuedCommands(), Names{"Volume"});
    EXPECT_EQ(manager->abortCommand("Missing"), Status::NotFound);

    // The running head cannot be pulled out, so the answer is Pending. Its later response is
    // reported as Aborted, not Success, and the entry is then removed.
    EXPECT_EQ(manager->abortCommand("Volume"), Status::Pending);
    manager->receivedAccResponse("Volume", {{"Level", Value(1u)}}, Status::Success);
    auto responses = recorder->responseCalls();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, Status::Aborted);
    EXPECT_TRUE(manager->queuedCommands().empty());

    CmdBuffer write;
    write.name = "UpdateImage";
    write.active = true;
    write.preemptible = true;
    // An active image write at the head, even one marked preemptible, cannot be aborted.
    manager->queueNewCommand(write, true);
    EXPECT_EQ(manager->abortCommand("UpdateImage"), Status::NotSupported);
    EXPECT_EQ(manager->abortCommand("Nothing"), Status::NotFound);
}

TEST_F(ManagerQueueTest, NotificationKeepsTheEntryAndCompletionReplacesTheDelegate)
{
    std::vector<std::pair<std::string, Status>> completed;
    ASSERT_EQ(manager->sendCommand(
                  Action::Get, {Value("Volume")},
                  [&](const std::string& name, const NamedValues&, Status s) { completed.emplace_back(name, s); }),
              Status::Queued);
    // A Notification keeps the entry queued and the completion removes it. The callback receives
    // both and the delegate receives neither.
    manager->receivedAccResponse("Volume", {}, Status::Notification);
    EXPECT_EQ(manager->queuedCommands(), Names{"Volume"});
    manager->receivedAccResponse("Volume", {}, Status::Success);
    EXPECT_TRUE(manager->queuedCommands().empty());
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(completed[0].second, Status::Notification);
    EXPECT_EQ(completed[1].second, Status::Success);
    EXPECT_TRUE(recorder->responseCalls().empty());

    // A response that matches no head goes to the delegate unchanged.
    manager->receivedAccResponse("Stray", {}, Status::Failed);
    ASSERT_EQ(recorder->responseCalls().size(), 1u);
    EXPECT_EQ(recorder->responseCalls()[0].status, Status::Failed);
}

// "CmdBuffer Busy" tells a caller that its command waits; a run of the
// queue that an event starts tells nobody.
TEST_F(ManagerQueueTest, OnlyAWaitingNewCommandIsReportedBusy)
{
    ASSERT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Queued);
    manager->adminEvent(adminEvent::QueuesEmpty, 5, Dest::Framework);
    manager->receivedAccResponse("Unrelated", {}, Status::Success);
    EXPECT_TRUE(recorder->messages().empty()) << "nothing waits behind the running command";

    ASSERT_EQ(manager->sendCommand(Action::Set, {Value("Volume"), Value(2)}), Status::Queued);
    manager->adminEvent(adminEvent::QueuesEmpty, 5, Dest::Framework);
    EXPECT_EQ(recorder->messages(), Names{"CmdBuffer Busy: 2"});
}

TEST_F(ManagerQueueTest, CommandOvertakesARunningPreemptibleEntry)
{
    // An image read of a given region: preemptible.
    ASSERT_EQ(manager->sendCommand("Peek", 0x10, 2, ImageType::None, 0, 0), Status::Queued);
    EXPECT_EQ(session().taskCount(), 1u);
    ASSERT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Queued);
    EXPECT_EQ(manager->queuedCommands(), (Names{"Volume", "Peek"}));
    EXPECT_EQ(session().taskCount(), 2u) << "sent at once, in front of the running read";
    EXPECT_TRUE(recorder->messages().empty());

    // An ordinary head is not overtaken.
    ASSERT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Queued);
    EXPECT_EQ(manager->queuedCommands(), (Names{"Volume", "Peek", "Volume"}));
    EXPECT_EQ(recorder->messages(), Names{"CmdBuffer Busy: 3"});

    // A read with no region and no image type is refused.
    EXPECT_EQ(manager->sendCommand("Peek", 0, 0, ImageType::None, 0, 0), Status::Failed);
}

TEST_F(ManagerQueueTest, ImageReadTakesItsRegionFromTheImageMap)
{
    auto rec = findAccessory(5)->accessory;
    rec->imageMap1->firmwareAddress = 0x80; // one byte on the wire
    rec->imageMap1->firmwareSize = 3;
    // For a firmware read of set 1, the region comes from imageMap1. The address is taken as it
    // is, and the size counts 4096-byte units, so 3 becomes 12288. The type field is 2.
    ASSERT_EQ(manager->sendCommand("Peek", 0, 0, ImageType::Firmware, 1, 0), Status::Queued);
    // If something was reported, the status is printed to explain the failure.
    ASSERT_TRUE(recorder->responseCalls().empty()) << toString(recorder->responseCalls()[0].status);
    const Bytes packet = session().queuedPackets().at(0);
    // Inputs: type, set, address, size (UInt32 each, from byte 16).
    EXPECT_EQ(getLE32(packet, 16), 2u);
    EXPECT_EQ(getLE32(packet, 20), 1u);
    EXPECT_EQ(getLE32(packet, 24), 0x80u);
    EXPECT_EQ(getLE32(packet, 28), 3u * 4096);
}

TEST(ManagerImageTest, PaddingAndVersion)
{
    // Sizes 5000 and 4097 both grow to 8192 with 0xFF filler after the data, and 8192 stays
    // unchanged.
    const Bytes padded = AccessoryManager::padImage(Bytes(5000, 0x11));
    ASSERT_EQ(padded.size(), 8192u);
    EXPECT_TRUE(std::all_of(padded.begin() + 5000, padded.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(padded[4999], 0x11);
    EXPECT_EQ(AccessoryManager::padImage(Bytes(8192, 1)), Bytes(8192, 1));
    EXPECT_EQ(AccessoryManager::padImage(Bytes(4097, 0)).size(), 8192u);

    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    const struct {
        std::string image;
        uint32_t given;
        uint32_t expected;
    } cases[] = {
        {"..{\"appversion\": \"205\"}..", 0, 0x030500},
        {"\"appversion\": \"7\"", 0, 0x010700},
        {"\"appversion\": \"205\"", 0x42, 0x42},
        {"no marker here", 0, 0},
        {"\"appversion\": \"2x5\"", 0, 0},
        {"\"appversion\": \"205", 0, 0},
    };
    // A non-zero given version is returned unchanged. A missing marker, a non-digit or a missing
    // closing quote gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(AccessoryManager::get(c.given, text(c.image)), c.expected) << c.image;
}

TEST_F(ManagerQueueTest, ImageWriteChecksItsInput)
{
    // Empty data gives InputError, and so does the value 256 in that argument position. Neither
    // attempt is queued.
    EXPECT_EQ(manager->sendCommand("UpdateImage", 0, Bytes{}, 0, ImageType::Firmware, false, 0, 0),
              Status::InputError);
    EXPECT_EQ(manager->sendCommand("UpdateImage", 0, Bytes(10, 1), 0, ImageType::Firmware, false, 256, 0),
              Status::InputError);
    EXPECT_TRUE(manager->queuedCommands().empty());
}

TEST_F(ManagerQueueTest, DefineChecksCountsAndSetEnvSwitches)
{
    // Two names with one type, or response names with no types, are refused, and a refused name
    // does not appear among the supported commands. A bank that does not exist lists nothing.
    EXPECT_FALSE(manager->define("Bad", 1, 9, CommandType::Buffered,
                                 FormatTriple{{}, {"a", "b"}, {ParamType::Byte}}, std::nullopt));
    EXPECT_FALSE(manager->define("Bad", 1, 9, CommandType::Buffered, FormatTriple{},
                                 FormatTriple{{}, {"a"}, {}}));
    const auto names = manager->getSupportedCommands();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Bad"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Volume"), 1);
    EXPECT_TRUE(manager->getSupportedCommands(std::string("NoBank")).empty());

    // LowBusSpeed switches the chunk size between 64 and 128. An active id of 0 means there is no
    // current accessory.
    manager->setEnv(Settings::LowBusSpeed, true);
    EXPECT_EQ(mgrState()->chunkSize, 64u);
    manager->setEnv(Settings::LowBusSpeed, false);
    EXPECT_EQ(mgrState()->chunkSize, 128u);
    EXPECT_EQ(manager->getCurrentAccessoryId(), std::optional<uint8_t>(5));
    mgrState()->activeAccessory = 0;
    EXPECT_EQ(manager->getCurrentAccessoryId(), std::nullopt);
}

TEST_F(ManagerQueueTest, DisconnectionOfTheActiveAccessoryKeepsOnlyRequiredEntries)
{
    for (const char* name : {"Enumerate", "FWInfo", "setActive"}) {
        CmdBuffer e;
        e.name = name;
        manager->queueNewCommand(e, true);
    }
    addAccessory(9, std::make_shared<InternalAccessory>());
    // Disconnecting accessory 9, which is not active, removes its record but leaves the queue as
    // it is.
    manager->adminEvent(adminEvent::AccessoryDisconnected, 9, Dest::App);
    EXPECT_EQ(manager->queuedCommands(), (Names{"Enumerate", "FWInfo", "setActive"}));
    EXPECT_EQ(findAccessory(9), nullptr);

    // Disconnecting the active accessory drops FWInfo but keeps Enumerate and setActive. It is the
    // second admin call, carrying id 5, because disconnecting 9 was reported first. The state
    // becomes Down only when 5 is disconnected again.
    manager->adminEvent(adminEvent::AccessoryDisconnected, 5, Dest::App);
    EXPECT_EQ(manager->queuedCommands(), (Names{"Enumerate", "setActive"}));
    const auto admin = recorder->adminCalls();
    ASSERT_EQ(admin.size(), 2u);
    EXPECT_EQ(admin[1].event, AdminEvent::AccessoryDisconnected);
    EXPECT_EQ(admin[1].value, Value(5u));
    EXPECT_EQ(manager->operatingState(), OperatingState::Ready) << "the registry was not empty yet";
    manager->adminEvent(adminEvent::AccessoryDisconnected, 5, Dest::App);
    EXPECT_EQ(manager->operatingState(), OperatingState::Down);
}

TEST_F(ManagerQueueTest, FrameworkEvents)
{
    // From the framework, AccessoryReady is passed on to the app as AccessoryConnected.
    manager->adminEvent(adminEvent::AccessoryReady, 5, Dest::Framework);
    auto admin = recorder->adminCalls();
    ASSERT_EQ(admin.size(), 1u);
    EXPECT_EQ(admin[0].event, AdminEvent::AccessoryConnected);
    EXPECT_EQ(admin[0].value, Value(5u));

    ASSERT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Queued);
    // A Resetting event empties the queue, including the running command.
    manager->adminEvent(adminEvent::Resetting, 5, Dest::Framework);
    EXPECT_TRUE(manager->queuedCommands().empty());

    // The enumeration entry saves the active id and gives it back at the end.
    manager->adminEvent(adminEvent::PendingEnumeration, 0, Dest::Framework);
    EXPECT_EQ(manager->queuedCommands(), Names{"Enumerate"});
    EXPECT_EQ(mgrState()->saveAccId, 5);
    mgrState()->activeAccessory = 0;
    // EndIncoming ends the Enumerate entry and restores the saved id 5, even though the active id
    // was cleared, and it adds no admin call.
    manager->receivedStatus(FrmWrkStatusEvent::EndIncoming, Value());
    EXPECT_TRUE(manager->queuedCommands().empty());
    EXPECT_EQ(mgrState()->activeAccessory, 5);
    EXPECT_EQ(recorder->adminCalls().size(), 1u);
}

TEST_F(ManagerQueueTest, ReadyEventsCarryTheLiveRecord)
{
    // App-bound Ready events carry the record from the registry, and an id without a record sends
    // nothing.
    manager->adminEvent(adminEvent::AccessoryReady, 5, Dest::App);
    manager->adminEvent(adminEvent::AccessoryNotReady, 42, Dest::App); // no record: nothing
    manager->adminEvent(adminEvent::TimeOut, 5, Dest::App);
    const auto admin = recorder->adminCalls();
    ASSERT_EQ(admin.size(), 2u);
    EXPECT_EQ(admin[0].event, AdminEvent::AccessoryReady);
    EXPECT_EQ(admin[0].value.toAccessoryInfo(), findAccessory(5)->accessory);
    EXPECT_EQ(admin[1].event, AdminEvent::TimeOut);
}

TEST_F(ManagerQueueTest, StatusEventsMapToThePublicCodes)
{
    const struct {
        FrmWrkStatusEvent in;
        StatusEvent out;
    } cases[] = {
        {FrmWrkStatusEvent::EraseProgress, StatusEvent::EraseProgress},
        {FrmWrkStatusEvent::Progress, StatusEvent::UpdateProgress},
        {FrmWrkStatusEvent::ImageUpdateComplete, StatusEvent::UpdateProgress},
        {FrmWrkStatusEvent::ImageCommit, StatusEvent::ImageUpdateComplete},
        {FrmWrkStatusEvent::ImageUpdateError, StatusEvent::ImageUpdateError},
        {FrmWrkStatusEvent::AbortActiveFWOverwrite, StatusEvent::AbortActiveFWOverwrite},
        {FrmWrkStatusEvent::InvalidImage, StatusEvent::InvalidImage},
        {FrmWrkStatusEvent::CyclePlugin, StatusEvent::CyclePlugin},
    };
    // Both Progress and ImageUpdateComplete map to UpdateProgress, while ImageCommit maps to
    // ImageUpdateComplete. The value is always passed on unchanged.
    for (const auto& c : cases) {
        recorder->clear();
        manager->receivedStatus(c.in, Value(33));
        const auto got = recorder->nonMessageStatuses();
        ASSERT_EQ(got.size(), 1u) << static_cast<int>(c.in);
        EXPECT_EQ(got[0].event, c.out) << static_cast<int>(c.in);
        EXPECT_EQ(got[0].value, Value(33));
    }

    recorder->clear();
    // Debug text reaches the delegate only while the debug flag is set.
    manager->receivedStatus(FrmWrkStatusEvent::Debug, Value("quiet"));
    EXPECT_TRUE(recorder->messages().empty());
    mgrState()->debug = true;
    manager->receivedStatus(FrmWrkStatusEvent::Debug, Value("CmdBuffer loud"));
    mgrState()->debug = false;
    EXPECT_EQ(recorder->messages(), Names{"CmdBuffer loud"});
}

TEST_F(ManagerQueueTest, CommitConfigEndsTheImageWriteAtTheHead)
{
    CmdBuffer write;
    write.name = "UpdateImage";
    write.active = true;
    manager->queueNewCommand(write, true);
    // A successful CommitConfig first sends the message CmdBuffer: 0 and then ImageUpdateFinalize,
    // and removes the write from the queue. The recorder's mutex is held while its status list is
    // read directly.
    manager->receivedStatus(FrmWrkStatusEvent::CommitConfig, Value(static_cast<int>(Status::Success)));
    std::lock_guard<std::mutex> lock(recorder->mutex);
    ASSERT_EQ(recorder->statuses.size(), 2u);
    EXPECT_EQ(recorder->statuses[0].event, StatusEvent::Message);
    EXPECT_EQ(recorder->statuses[0].value, Value("CmdBuffer: 0"));
    EXPECT_EQ(recorder->statuses[1].event, StatusEvent::ImageUpdateFinalize);
    EXPECT_TRUE(manager->queuedCommands().empty());
}

TEST_F(ManagerQueueTest, QueuedSetCurrentAnswersThroughTheQueue)
{
    // With queueSetCurrent on, id 0 is refused directly. Id 42 returns Pending, while the queued
    // internal command reports Failed with the value 42 through the delegate and leaves the queue
    // empty.
    mgrState()->queueSetCurrent = true;
    EXPECT_EQ(manager->setCurrent(0), Status::Failed);
    // Id 42 is not registered: the internal command answers Failed at once.
    EXPECT_EQ(manager->setCurrent(42), Status::Pending);
    const auto responses = recorder->responseCalls();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].command, "SetCurrent");
    EXPECT_EQ(responses[0].values, (NamedValues{{"SetCurrent", Value(42u)}}));
    EXPECT_EQ(responses[0].status, Status::Failed);
    EXPECT_TRUE(manager->queuedCommands().empty());
    EXPECT_TRUE(log->contains("✳️ SetCurrent: Mgr: 42: Pending"));
}
