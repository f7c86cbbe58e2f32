/*
 * Tests the engine's sequence buffer and operation list against a session whose queued packets can
 * be inspected and cleared. A loaded sequence entry expands into a list of operations, and in the
 * GetVersionsApp run each operation queues one packet. The TaskBufferReady admin event drops the
 * finished head and starts the next operation, and the entry leaves the buffer once its list is
 * empty. The fixture connects a ready accessory first so the engine accepts work. Other tests
 * cover insertion behind the running operation, missing table rows, reconnection without a jump,
 * and how direct commands pick a sequence from firmware technology and execution mode.
 */
#include "EngineTestSupport.h"

using namespace VoskTest;

namespace {

using Ops = std::vector<std::pair<uint8_t, Operations>>;

class SequenceTest : public ManagerFixture {
protected:
    // Runs after the base fixture's setup; the recorder is cleared last so the connection's own
    // events never show up in a test's expectations.
    void SetUp() override
    {
        ManagerFixture::SetUp();
        activeReadyAccessory();
        // A connection without a jump in progress makes the engine ready.
        engine().adminEvent(adminEvent::AccessoryConnected, nullptr);
        recorder->clear();
    }

    // The opcode of each task the session holds, head first.
    std::vector<int> queuedOpcodes()
    {
        std::vector<int> out;
        for (const auto& p : session().queuedPackets())
            out.push_back(SessionPacket::opcode(p).value_or(-1));
        return out;
    }

    // Tells the engine the session's task buffer is free again; in these tests this is what moves
    // a running sequence on to its next operation.
    void taskBufferReady() { engine().adminEvent(adminEvent::TaskBufferReady, nullptr); }
};

} // namespace

TEST_F(SequenceTest, SequenceRunsItsOperationsOneAfterTheOther)
{
    // GetVersionsApp expands into three operations, one per image section, and only the first
    // one's packet is queued when the buffer executes.
    engine().load(SequenceEntry::sequenceElement(0, Sequences::GetVersionsApp));
    engine().executeSequenceBuffer();
    EXPECT_EQ(engine().currentOperations(),
              (Ops{{0, Operations::ParamsImageInfoApp}, {0, Operations::FwImageInfoApp},
                   {0, Operations::DataImageInfoApp}}));
    ASSERT_EQ(session().taskCount(), 1u);
    // The prep names section 1 of set 0 in byte 10 and asks with 11 in byte 12.
    EXPECT_EQ(session().queuedPackets()[0][10], 0x01);
    EXPECT_EQ(session().queuedPackets()[0][12], 11);

    // Emptying the session first means the count after the event sees only the packet the next
    // operation queued.
    session().clearTaskBuffer();
    taskBufferReady();
    // The finished head is dropped, so three operations become two, and the new head's prep names
    // section 2 in byte 10.
    EXPECT_EQ(engine().currentOperations().size(), 2u);
    ASSERT_EQ(session().taskCount(), 1u);
    EXPECT_EQ(session().queuedPackets()[0][10], 0x02);

    // Two more rounds finish the last two operations; with the list empty the sequence entry
    // itself is removed.
    session().clearTaskBuffer();
    taskBufferReady();
    session().clearTaskBuffer();
    taskBufferReady();
    EXPECT_TRUE(engine().currentOperations().empty());
    EXPECT_TRUE(engine().sequenceBuffer().empty()) << "the finished entry left the buffer";
}

TEST_F(SequenceTest, LoadedOperationWaitsForTheRunningOne)
{
    engine().loadOperation(SequenceEntry::operationElement(0, Operations::TunnelStatus));
    engine().loadOperation(SequenceEntry::operationElement(0, Operations::ResetAccessory));
    // The second execute finds TunnelStatus still running and does not start ResetAccessory, so
    // one operation and one packet remain.
    engine().executeSequenceBuffer();
    engine().executeSequenceBuffer();
    EXPECT_EQ(engine().currentOperations(), (Ops{{0, Operations::TunnelStatus}}));
    EXPECT_EQ(session().taskCount(), 1u);
    EXPECT_TRUE(log->contains("loaded OperationElement(0, TunnelStatus)"));
}

TEST_F(SequenceTest, InsertPlacesBehindTheRunningOperation)
{
    // With no running operation there is nothing to insert behind, so the insert has no effect.
    engine().insert({0, Operations::Jump2Bootloader});
    EXPECT_TRUE(engine().currentOperations().empty()) << "nothing runs: nothing to insert behind";

    engine().load(SequenceEntry::sequenceElement(0, Sequences::GetVersionsBtl));
    engine().executeSequenceBuffer();
    // Each insert lands directly behind the head, so the later ImageType ends up in front of the
    // earlier Jump2Bootloader; three GetVersionsBtl operations plus two inserts give five.
    engine().insert({0, Operations::Jump2Bootloader});
    engine().insert({0, Operations::ImageType});
    const auto ops = engine().currentOperations();
    ASSERT_EQ(ops.size(), 5u);
    EXPECT_EQ(ops[1].second, Operations::ImageType);
    EXPECT_EQ(ops[2].second, Operations::Jump2Bootloader);
}

TEST_F(SequenceTest, MissingTableRowsEndTheirEntryWithAnErrorAndTheRunGoesOn)
{
    // CustomSequence has no row, nor has the operation SetRunAppOnStart.
    engine().load(SequenceEntry::sequenceElement(0, Sequences::CustomSequence));
    engine().loadOperation(SequenceEntry::operationElement(0, Operations::SetRunAppOnStart));
    engine().loadOperation(SequenceEntry::operationElement(0, Operations::TunnelStatus));
    // One execute reports both missing rows in load order as Error statuses and goes on to run
    // TunnelStatus, the first entry that has a row.
    engine().executeSequenceBuffer();

    const auto errors = recorder->nonMessageStatuses();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].event, StatusEvent::Error);
    EXPECT_EQ(errors[0].value, Value("No table entry for sequence CustomSequence"));
    EXPECT_EQ(errors[1].value, Value("No table entry for operation SetRunAppOnStart"));
    EXPECT_EQ(engine().currentOperations(), (Ops{{0, Operations::TunnelStatus}}));
    // Only TunnelStatus queued a packet; the two failed entries queued none.
    EXPECT_EQ(queuedOpcodes().size(), 1u);
}

TEST_F(SequenceTest, ReconnectionWithoutAJumpDropsAllWork)
{
    engine().load(SequenceEntry::sequenceElement(0, Sequences::GetVersionsApp));
    engine().load(SequenceEntry::sequenceElement(0, Sequences::GetVersionsBtl));
    engine().executeSequenceBuffer();
    // With no jump in progress checkJumping answers false and drops the running operations and
    // every loaded sequence; a second call on the emptied engine still answers false.
    EXPECT_FALSE(engine().checkJumping());
    EXPECT_TRUE(engine().currentOperations().empty());
    EXPECT_TRUE(engine().sequenceBuffer().empty());
    EXPECT_FALSE(engine().checkJumping());
}

TEST_F(SequenceTest, UpdateImageSequenceIsRecognisedOnlyForItself)
{
    EXPECT_FALSE(engine().updateImageSequence());
    // Similarly named update sequences do not count; only UpdateImage itself does, and an empty
    // buffer answers false.
    for (auto s : {Sequences::UpdateImageApp, Sequences::UpdatePersistImage, Sequences::UpdateImageAndRunApp}) {
        engine().clearSequences();
        engine().load(SequenceEntry::sequenceElement(0, s));
        EXPECT_FALSE(engine().updateImageSequence());
    }
    engine().clearSequences();
    engine().load(SequenceEntry::sequenceElement(0, Sequences::UpdateImage));
    EXPECT_TRUE(engine().updateImageSequence());
}

TEST_F(SequenceTest, DirectEntryNamesLoadTheirWork)
{
    // Each case rewrites this entry's technology and execution mode before sending Run2App.
    auto entry = findAccessory(5);
    const struct {
        FWTech tech;
        ExecMode mode;
        Sequences expected;
    } cases[] = {
        {FWTech::Single, ExecMode::App, Sequences::RunToAppSafe},
        {FWTech::Dual, ExecMode::Btl, Sequences::StartFirmware},
        {FWTech::Dual, ExecMode::App, Sequences::SwitchFirmware},
    };
    for (const auto& c : cases) {
        engine().clearSequences();
        session().clearTaskBuffer();
        entry->accessory->fwTech = c.tech;
        entry->execMode = c.mode;
        // Nothing runs: each sequence begins with an operation the firmware
        // update adds, so only the loaded entry is checked.
        engine().load(SequenceEntry::sequenceElement(0, Sequences::AccessoryStrings));
        // AccessoryStrings holds the first slot, so the sequence Run2App chooses must land second
        // in a buffer of two.
        EXPECT_EQ(engine().sendCommand("Run2App", Action::Set, std::vector<Value>{Value(1)}, 0, 0), Status::Success);
        const auto buffer = engine().sequenceBuffer();
        ASSERT_EQ(buffer.size(), 2u);
        EXPECT_EQ(buffer[1], SequenceEntry::sequenceElement(0, c.expected));
    }

    entry->accessory->fwTech = FWTech::Single;
    // With single firmware, switching the image, selecting a set and reusing a section all answer
    // NotSupported.
    EXPECT_EQ(manager->switchImageTo(1), Status::NotSupported);
    EXPECT_EQ(engine().sendCommand("SelectImageSet", Action::Set, std::vector<Value>{Value(1)}, 0, 0),
              Status::NotSupported);
    EXPECT_EQ(manager->sendCommand("ReuseImage", 0, ImageType::Firmware, 0), Status::NotSupported);

    session().clearTaskBuffer();
    // UpdateImage with no arguments reports Success yet loads no sequence and queues no packet.
    EXPECT_EQ(engine().sendCommand("UpdateImage", Action::Set, std::vector<Value>{}, 0, 0), Status::Success);
    EXPECT_TRUE(engine().sequenceBuffer().empty());
    EXPECT_EQ(session().taskCount(), 0u);

    // Setting activeAccessory to 0 makes FWInfo answer NoActiveAccessory.
    mgrState()->activeAccessory = 0;
    EXPECT_EQ(engine().sendCommand("FWInfo", Action::Get, std::vector<Value>{Value(0)}, 0, 0),
              Status::NoActiveAccessory);
}
