/*
 * Feeds hand-built reply packets straight into the engine's generic response parser and checks
 * what the recording delegate receives. SetUp registers accessory 5 as active and ready and
 * defines three commands. The fixture's reply() builds each packet in either the buffered or the
 * direct layout, and deliver() passes it to parseGenericResponse along with a status. The tests
 * cover how values are cut from a reply, a reply with no values, direct replies, malformed replies
 * that are dropped, notifications, and raw tunnel replies.
 */
#include "EngineTestSupport.h"

using namespace VoskTest;

namespace {

class DecodingTest : public ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        // Registers accessory 5 as active and ready and clears the recorder, so that only this
        // test's events are seen.
        activeReadyAccessory();
        // Group 2, id 7: a UInt32 then an Int32 then a String that takes the rest.
        ASSERT_TRUE(manager->define("Status", 2, 7, CommandType::Buffered, FormatTriple{},
                                    FormatTriple{{},
                                                 {"Battery", "Temp", "Label"},
                                                 {ParamType::UInt32, ParamType::Int32, ParamType::String}}));
        // Module 0x40 replies are named by the command id alone.
        ASSERT_TRUE(manager->define("Mode", 0x40, 0, 9, CommandType::Direct, FormatTriple{},
                                    FormatTriple{{}, {"Mode"}, {ParamType::Byte}}));
        // The notification test needs "Event", group 0, id 0xC1.
        ASSERT_TRUE(manager->define("Event", 0, 0xC1, CommandType::Buffered, FormatTriple{},
                                    FormatTriple{{}, {"Code"}, {ParamType::Byte}}));
    }

    void deliver(const Bytes& packet, Status status = Status::Success)
    {
        // A direct call on the test thread, so the delegate has already been called when deliver
        // returns, and no waiting is needed.
        engine().parseGenericResponse(packet, status);
    }
};

} // namespace

TEST_F(DecodingTest, ValuesAreCutInTheOrderOfTheOutputFormat)
{
    // 64000000 is 100 as little-endian UInt32, and f6ffffff is -10 as Int32. The String takes the
    // remaining three bytes, "hi" and a zero.
    deliver(reply(0x43, 2, 7, Action::Get, cat(hex("64000000 f6ffffff"), Bytes{'h', 'i', 0})));
    const auto responses = recorder->responseCalls();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].command, "Status");
    ASSERT_EQ(responses[0].values.size(), 3u);
    EXPECT_EQ(responses[0].values[0], (NamedValue{"Battery", Value(100u)}));
    EXPECT_EQ(responses[0].values[1].first, "Temp");
    EXPECT_EQ(responses[0].values[1].second.toInt(), -10);
    EXPECT_EQ(responses[0].values[2].first, "Label");
    // The String keeps the trailing zero, so only its first two characters are compared.
    EXPECT_EQ(responses[0].values[2].second.toText().substr(0, 2), "hi");
}

TEST_F(DecodingTest, HeaderOnlyReplyGivesAnEmptyList)
{
    // A length byte of 0 still produces a response, one with no values.
    deliver(reply(0x43, 2, 7, Action::Get, {}));
    const auto responses = recorder->responseCalls();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_TRUE(responses[0].values.empty());
}

TEST_F(DecodingTest, DirectReplyOfAnotherModuleIsNamedByItsIdAlone)
{
    // DirectGet uses the direct layout: id 9 at byte 8 and group 0 at byte 9.
    deliver(reply(0x40, 0, 9, Action::DirectGet, hex("03")));
    const auto responses = recorder->responseCalls();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].command, "Mode");
    EXPECT_EQ(responses[0].values, (NamedValues{{"Mode", Value(3u)}}));
}

TEST_F(DecodingTest, RepliesThatDoNotFitAreDropped)
{
    // Group 2, id 8 is not defined.
    deliver(reply(0x43, 2, 8, Action::Get, hex("01")));             // no such command
    // Only three bytes are sent where the UInt32 needs four.
    deliver(reply(0x43, 2, 7, Action::Get, hex("640000")));         // UInt32 cut short
    // Nine bytes are shorter than either reply layout.
    deliver(Bytes(9, 0));                                           // no header
    Bytes badAction = reply(0x43, 2, 7, Action::Get, hex("64000000 01000000"));
    // Byte 6 holds the action. Setting it to 0x07 makes an otherwise well-formed Status reply, and
    // the test expects it to be dropped.
    badAction[6] = 0x07;
    deliver(badAction);
    EXPECT_TRUE(recorder->responseCalls().empty());
    EXPECT_TRUE(recorder->pushCalls().empty());
}

TEST_F(DecodingTest, NotificationGoesToThePushCallbackWithItsSender)
{
    ASSERT_TRUE(manager->define("Volume", 1, 2, CommandType::Buffered, FormatTriple{},
                                FormatTriple{{}, {"Level"}, {ParamType::Byte}}));
    // The queued Volume shows that a notification leaves the queue alone.
    ASSERT_EQ(manager->sendCommand(Action::Get, {Value("Volume")}), Status::Queued);
    // The accId argument 5 goes into byte 1 and comes back as PushDevice 5.
    deliver(reply(0x43, 0, 0xC1, Action::Get, hex("2a"), 5), Status::Notification);
    const auto pushes = recorder->pushCalls();
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].action, Action::Get);
    EXPECT_EQ(pushes[0].command, "Event");
    EXPECT_EQ(pushes[0].values, (NamedValues{{"Code", Value(0x2au)}, {"PushDevice", Value(5u)}}));
    EXPECT_EQ(pushes[0].status, Status::Notification);
    EXPECT_EQ(manager->queuedCommands(), std::vector<std::string>{"Volume"}) << "the queue is not involved";
    EXPECT_TRUE(recorder->responseCalls().empty());
}

TEST_F(DecodingTest, RawTunnelReplyIsHeadedWithTheStoredHeader)
{
    // Accessory 9 is reached through a tunnel and speaks the raw format; the
    // header its last request replaced names a framework command, which
    // gives the value its name. The reply is named by the id in the
    // application bank.
    ASSERT_TRUE(manager->define("Remote", 0, 0x13, CommandType::Buffered, FormatTriple{},
                                FormatTriple{{}, {"Raw"}, {ParamType::Data}}));
    auto remote = std::make_shared<InternalAccessory>();
    // A one-byte tunnel header and the Raw format mark accessory 9 as tunnelled.
    remote->tunnelHeader = hex("00");
    remote->packetFormat = PacketFormat::Raw;
    const Bytes original = reply(0x41, 0, 0x13, Action::Get, {});
    // The stored header is bytes 4 to 15 of a module 0x41, group 0, id 0x13 Get reply, which is
    // "Remote".
    remote->originalHeader = Bytes(original.begin() + 4, original.begin() + 16);
    addAccessory(9, remote);
    Bytes packet = reply(0x44, 0, 0, Action::Get, hex("54 65 73 73"), 9);
    // The packet's module is 0x44 and its accessory id is 9, so the stored header is used to name
    // the reply.
    deliver(packet);
    const auto responses = recorder->responseCalls();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].command, "Remote");
    EXPECT_EQ(responses[0].values[0].first, "AccManufacturer");
    ASSERT_EQ(responses[0].values.size(), 1u);
    // The payload passes through unchanged as Data.
    EXPECT_EQ(responses[0].values[0].second.toBytes(), hex("54 65 73 73"));
    // The stored header is consumed by this one reply.
    EXPECT_FALSE(remote->originalHeader.has_value());
}
