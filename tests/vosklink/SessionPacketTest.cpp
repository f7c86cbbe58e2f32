// The session packet: framing of each request kind byte for byte, sequence
// numbers, the encoders and their refusals, push detection, and the wire
// translations with their log line.

#include "AccessoryEngine.h"
#include "InternalCommands.h"
#include "SessionPacket.h"
#include "VoskTestSupport.h"

#include <thread>

using namespace VoskLink;
using VoskTest::cat;
using VoskTest::hex;
using VoskTest::zeros;
using PT = ParamType;

// Tests SessionPacket, which turns command definitions into request packets. A packet is a 16-byte
// header followed by an optional payload. Bytes 0 to 3 hold a little-endian sequence number taken
// from the shared settings. Direct commands put the id and group in bytes 8 and 9 and a 32-bit
// value in bytes 12 to 15. Buffered commands put the group and id in bytes 10 and 11 and the
// payload length in byte 12. The fixture registers its own commands in "AppBank" next to the
// framework definitions, and the later tests read opcodes, grids and pushes back from raw packets
// and check the bus and module translations with their log output.
class VoskSessionPacket : public VoskTest::VoskFixture {
protected:
    // The base fixture runs first, because the engine is built from its settings. The five app
    // commands all use module byte 0x40 and are stored in "AppBank". Each takes an optional set
    // format and an optional get format, and every format lists the parameter types, a name and
    // the wire types.
    void SetUp() override
    {
        VoskFixture::SetUp();
        eng = std::make_unique<AccessoryEngine>(settings);
        setEngine(eng.get());
        defineVosk2Commands(*eng, *settings);
        addDualFWCommands(*eng);
        AccessoryCommands::initCommands()->defineNameCommands();
        app("Level", 0x02, 0x10, CommandType::Direct, FormatTriple{{PT::UInt32}, {"Level"}, {PT::UInt32}},
            FormatTriple{{}, {"Level"}, {PT::UInt32}});
        app("Gain", 0x03, 0x20, CommandType::Buffered,
            FormatTriple{{PT::Byte, PT::Byte2, PT::Int32}, {"g"}, {PT::Byte, PT::Byte2, PT::Int32}},
            FormatTriple{{PT::Byte}, {"g"}, {PT::Int32}});
        app("Blob", 0x00, 0x30, CommandType::Buffered, FormatTriple{{PT::Data}, {"b"}, {PT::Byte128}}, std::nullopt);
        app("Mix", 0x00, 0x31, CommandType::Buffered,
            FormatTriple{{PT::Float, PT::Double, PT::Bool, PT::Byte8}, {"m"}, {PT::Byte32}}, std::nullopt);
        app("Odd", 0x00, 0x32, CommandType::Buffered, FormatTriple{{PT::Int16, PT::Byte}, {"o"}, {PT::Byte4}},
            std::nullopt);
    }
    void TearDown() override
    {
        // The engine is released before the base fixture's own teardown runs.
        eng.reset();
        VoskFixture::TearDown();
    }
    void app(const std::string& name, uint8_t group, uint8_t id, CommandType type,
             std::optional<FormatTriple> set, std::optional<FormatTriple> get)
    {
        ASSERT_TRUE(eng->addToCommand("AppBank", name, group, id, 0x40, type, false, set, get));
    }
    // The result of find() is dereferenced without a check, so the name must exist in the bank.
    const GenericCommands::CommandFormat& def(const std::string& name, const std::string& bank = "AppBank")
    {
        return *eng->bank(bank)->commands->find(name);
    }
    SessionPacket::Framed frame(const std::string& name, Action action, std::vector<Value> params,
                                uint32_t address = 0)
    {
        return SessionPacket::frameBankCommand(*settings, def(name), "AppBank", action, address, params);
    }
    std::unique_ptr<AccessoryEngine> eng;
};

TEST_F(VoskSessionPacket, DirectAndBufferedRequestsByteForByte)
{
    // Module byte 0x40, id 0x10 and group 0x02 come from the Level definition. The value
    // 0x11223344 is written little-endian at bytes 12 to 15. The first frame in each test gets
    // sequence number 10.
    auto set = frame("Level", Action::Set, {0x11223344u});
    ASSERT_EQ(set.status, Status::Success);
    EXPECT_EQ(set.packet, hex("0A000000 08 40 03 00 10 02 0000 44332211"));

    auto get = frame("Level", Action::Get, {});
    ASSERT_EQ(get.status, Status::Success);
    EXPECT_EQ(get.packet, hex("0B000000 08 40 04 00 10 02 0000 00000000"));

    // The payload is the Byte 07, then Byte2 0x1234 as 34 12, then Int32 -2 as FE FF FF FF. That
    // is 1 + 2 + 4 = 7 bytes, so byte 12 holds 07.
    auto gain = frame("Gain", Action::Set, {7, 0x1234, -2});
    ASSERT_EQ(gain.status, Status::Success);
    EXPECT_EQ(gain.packet, cat(hex("0C000000 08 40 82 00 0000 03 20 07 000000 07 3412 FEFFFFFF"), zeros(0)));

    // A buffered read keeps its 0x80 flag and takes the raw action 1.
    auto read = frame("Gain", Action::Get, {9});
    ASSERT_EQ(read.status, Status::Success);
    EXPECT_EQ(read.packet, hex("0D000000 08 40 81 00 0000 03 20 07 000000 09 0000 00000000"));

    // Float 1.5 becomes 0000C03F and double 2.5 becomes 0000000000000440, both little-endian. The
    // bool takes 4 bytes and Byte8 takes 8, for 24 bytes in total. The packet keeps the full
    // Byte32 wire field, 16 + 32 bytes.
    auto mix = frame("Mix", Action::Set, {1.5f, 2.5, true, hex("0102030405060708")});
    ASSERT_EQ(mix.status, Status::Success);
    EXPECT_EQ(Bytes(mix.packet.begin() + 16, mix.packet.begin() + 40),
              hex("0000C03F 0000000000000440 01000000 0102030405060708"));
    EXPECT_EQ(mix.packet.size(), 16u + 32u);
}

TEST_F(VoskSessionPacket, SequenceNumbersCountOnAndWrap)
{
    EXPECT_EQ(getLE32(frame("Level", Action::Get, {}).packet, 0), 10u);
    EXPECT_EQ(getLE32(frame("Level", Action::Get, {}).packet, 0), 11u);
    settings->sequenceNumber = 0xFFFFFFFFu;
    // Right after 0xFFFFFFFF is used, the counter wraps to 0.
    EXPECT_EQ(frame("Level", Action::Get, {}).packet, hex("FFFFFFFF 08 40 04 00 10 02 0000 00000000"));
    EXPECT_EQ(getLE32(frame("Level", Action::Get, {}).packet, 0), 0u);
    // A refused request takes no number.
    EXPECT_EQ(frame("Level", Action::Set, {}).status, Status::InputError);
    // The refused Set left the counter at 1, so the next frame gets 1.
    EXPECT_EQ(getLE32(frame("Level", Action::Get, {}).packet, 0), 1u);
}

TEST_F(VoskSessionPacket, AddressAndGroupBytes)
{
    // With address 5, the buffered packet still carries group 0x03 in byte 10. The direct packet
    // places the address in byte 10 and keeps its group in byte 9.
    auto buffered = frame("Gain", Action::Get, {1}, 5);
    EXPECT_EQ(buffered.packet[10], 0x03); // the group overwrites the address
    auto direct = frame("Level", Action::Get, {}, 5);
    EXPECT_EQ(direct.packet[10], 5);
    EXPECT_EQ(direct.packet[9], 0x02);
    // The address has to fit in one byte, so 256 is refused.
    EXPECT_EQ(frame("Level", Action::Get, {}, 256).status, Status::InputError);
}

TEST_F(VoskSessionPacket, DataParametersSetTheLengthAndCutShortPayloads)
{
    Bytes ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto shortOne = frame("Blob", Action::Set, {ten});
    ASSERT_EQ(shortOne.status, Status::Success);
    // Ten data bytes give byte 12 = 10, and the packet is cut to 16 + 10 = 26 bytes instead of the
    // full template.
    EXPECT_EQ(shortOne.packet.size(), 26u);
    EXPECT_EQ(shortOne.packet[12], 10);
    EXPECT_EQ(Bytes(shortOne.packet.begin() + 16, shortOne.packet.end()), ten);

    auto full = frame("Blob", Action::Set, {Bytes(128, 0xAB)});
    ASSERT_EQ(full.status, Status::Success);
    // A 128-byte value fills the Byte128 field exactly, so the packet keeps the template's full
    // length.
    EXPECT_EQ(full.packet.size(), def("Blob").command.size());
    EXPECT_EQ(full.packet[12], 128);
    EXPECT_EQ(full.packet.back(), 0xAB);
}

TEST_F(VoskSessionPacket, UnencodableRequestsAreRefusedAndLeaveNoTrace)
{
    const Bytes before = def("Blob").command;
    settings->debug = true;
    // Too few values.
    EXPECT_EQ(frame("Gain", Action::Set, {1, 2}).status, Status::InputError);
    // With debug on, the refusal is written to the console and names the given and required
    // counts, 2 against 3.
    EXPECT_NE(consoleText().find("input doesn't match required format: input:2, reqd:3"), std::string::npos);
    // A type without an encoding, where the old design wrote nothing.
    EXPECT_EQ(frame("Odd", Action::Set, {1, 2}).status, Status::InputError);
    // A value of the wrong kind.
    EXPECT_EQ(frame("Level", Action::Set, {"loud"}).status, Status::InputError);
    // A plain number is refused for a Data parameter.
    EXPECT_EQ(frame("Blob", Action::Set, {5}).status, Status::InputError);
    // Strings that do not fit their field or the template.
    EXPECT_EQ(frame("Blob", Action::Set, {Bytes(129, 1)}).status, Status::InputError);
    EXPECT_EQ(frame("Blob", Action::Set, {Bytes(300, 1)}).status, Status::InputError);
    // Nine bytes are too many for the Byte8 field.
    EXPECT_EQ(frame("Mix", Action::Set, {1.0, 1.0, 1, Bytes(9, 1)}).status, Status::InputError);
    // No format for the action, unknown bank.
    EXPECT_EQ(frame("Blob", Action::Get, {}).status, Status::Failed);
    EXPECT_EQ(SessionPacket::frameBankCommand(*settings, def("Level"), "NoBank", Action::Get, 0, {}).status,
              Status::Failed);
    // After all these refusals, the stored template still matches the copy taken at the start.
    EXPECT_EQ(def("Blob").command, before);
}

TEST_F(VoskSessionPacket, DefinitionsAreNeverFilledInPlace)
{
    const Bytes pristine = def("Blob").command;
    auto a = frame("Blob", Action::Set, {Bytes(4, 0x11)});
    auto b = frame("Blob", Action::Set, {Bytes(128, 0x22)});
    EXPECT_EQ(def("Blob").command, pristine);
    EXPECT_EQ(a.packet.size(), 20u);
    // b gets all 128 bytes, which shows that a's shorter 20-byte request did not trim the stored
    // template.
    EXPECT_EQ(b.packet.size(), pristine.size()); // not shortened by the earlier request

    // Two threads framing one command never see each other's values.
    std::atomic<int> mismatches{0};
    auto worker = [&](uint8_t fill) {
        for (int i = 0; i < 500; ++i) {
            auto f = frame("Blob", Action::Set, {Bytes(fill == 1 ? 8 : 100, fill)});
            const size_t n = fill == 1 ? 8 : 100;
            // Each frame must carry its own length in byte 12 and its own fill value in the last
            // byte. The two sizes, 8 and 100, make any crossover between the threads visible.
            if (f.status != Status::Success || f.packet.size() != 16 + n || f.packet[12] != n
                || f.packet[16 + n - 1] != fill)
                ++mismatches;
        }
    };
    std::thread t1(worker, 1);
    std::thread t2(worker, 2);
    t1.join();
    t2.join();
    EXPECT_EQ(mismatches, 0);
    // The counter started at 10. It took 2 for a and b and 1000 for the two threads' 500 frames
    // each.
    EXPECT_EQ(settings->sequenceNumber.load(), 10u + 2u + 1000u);
}

TEST_F(VoskSessionPacket, NamedFrameworkCommandsCarryTheirValues)
{
    // Direct bank packet: the value lands in bytes 12..15.
    auto erase = SessionPacket::frameNamedCommand(*settings, "FlashErase", Action::Set, 0, {0x8123u});
    ASSERT_EQ(erase.status, Status::Success);
    EXPECT_EQ(erase.packet, hex("0A000000 08 41 03 00 76 00 0000 23810000"));

    // Buffered bank packet: the value lands in the payload.
    auto jump = SessionPacket::frameNamedCommand(*settings, "JumpToBootloader", Action::Set, 7, {1});
    ASSERT_EQ(jump.status, Status::Success);
    // The payload length in byte 12 is 04, followed by the value 1 written as 4 little-endian
    // bytes.
    EXPECT_EQ(jump.packet, hex("0B000000 08 40 82 00 0000 07 25 04 000000 01000000"));

    // Not a framework name: the bank definition's own format places it.
    auto select = SessionPacket::frameNamedCommand(*settings, "ImageSetSelect", Action::Set, 0, {1});
    ASSERT_EQ(select.status, Status::Success);
    EXPECT_EQ(select.packet, hex("0C000000 08 41 03 00 7B 41 0000 01000000"));

    // Without values the template goes out as defined (CommitConfigParams keeps its 1).
    auto commit = SessionPacket::frameNamedCommand(*settings, "CommitConfigParams", Action::Set, 0, {});
    EXPECT_EQ(commit.packet, hex("0D000000 08 41 03 00 1F 00 0000 01000000"));

    // An unknown name gives Failed. A bad value or an address over 255 gives InputError instead.
    EXPECT_EQ(SessionPacket::frameNamedCommand(*settings, "NoSuch", Action::Set, 0, {}).status, Status::Failed);
    EXPECT_EQ(SessionPacket::frameNamedCommand(*settings, "AppAuthResponse", Action::Set, 0, {Bytes(16, 1)}).status,
              Status::InputError);
    EXPECT_EQ(SessionPacket::frameNamedCommand(*settings, "FlashErase", Action::Set, 300, {1}).status,
              Status::InputError);
    settings->activeBtldr = "PxldBtLdr"; // not defined here
    // With the active bootloader set to a name that is not defined here, FlashErase cannot be
    // resolved and gives Failed.
    EXPECT_EQ(SessionPacket::frameNamedCommand(*settings, "FlashErase", Action::Set, 0, {1}).status, Status::Failed);
}

TEST_F(VoskSessionPacket, FrameworkEncoderGrowsForData)
{
    // The packet starts as a bare 16-byte header. Passing 16 tells the encoder to write the data
    // from offset 16, and it grows the packet and sets byte 12 to the data length, here 4.
    Bytes packet = AccessoryCommands::create(0x00, 0x41, true, 0);
    EXPECT_EQ(SessionPacket::setInputParameters(Action::Set, Commands::None, std::string("Loopback"),
                                                {hex("DEADBEEF")}, packet, 16),
              Status::Success);
    EXPECT_EQ(packet, hex("00000000 08 41 80 00000000 00 04 000000 DEADBEEF"));
    EXPECT_EQ(SessionPacket::setInputParameters(Action::Set, Commands::None, std::string("Loopback"),
                                                {Bytes(252, 1)}, packet, 16),
              Status::InputError); // 4 + 252 does not fit the length byte

    // Byte fields take byte strings of at most their width.
    Bytes direct = GenericCommands::create(0x02, 0, 0x41, CommandType::Direct, 0);
    // With no offset given, the 7 goes into the direct value field at bytes 12 to 15.
    EXPECT_EQ(SessionPacket::setInputParameters(Action::Get, Commands::None, std::string("ImageInfo"),
                                                {7u}, direct),
              Status::Success);
    EXPECT_EQ(getLE32(direct, 12), 7u);
    // Unknown name: nothing to encode.
    EXPECT_EQ(SessionPacket::setInputParameters(Action::Set, Commands::None, std::string("Nope"), {1}, direct),
              Status::Success);
}

TEST_F(VoskSessionPacket, ApplicationAndOperationSteps)
{
    // The application step frames the header of a Gain read without taking any values, and it
    // matches the buffered read header with length 07.
    auto step = SessionPacket::frameApplicationStep(*settings, def("Gain"), Action::Get);
    ASSERT_TRUE(step);
    EXPECT_EQ(Bytes(step->begin(), step->begin() + 16), hex("0A000000 08 40 81 00 0000 03 20 07 000000"));
    GenericCommands::CommandFormat stranger;
    stranger.group = 9;
    stranger.id = 9;
    // A definition whose group and id, 9 and 9, are not registered gives an empty result.
    EXPECT_FALSE(SessionPacket::frameApplicationStep(*settings, stranger, Action::Get));

    auto op = SessionPacket::frameOperationStep(*settings, "FlashAccessStatus", Action::Get);
    ASSERT_TRUE(op);
    // This is the second frame of the test, so it gets sequence 0x0B.
    EXPECT_EQ(*op, hex("0B000000 08 41 04 00 72 00 0000 00000000"));
    EXPECT_FALSE(SessionPacket::frameOperationStep(*settings, "Nope", Action::Get));
}

TEST(VoskPacketReading, OpcodesGridsAndPushes)
{
    const Bytes direct = hex("00000000 08 40 04 00 C5 02 0000 00000000");
    const Bytes buffered = hex("00000000 08 40 81 00 0000 03 B5 00 000000");
    // For a direct packet the opcode is byte 8 and the grid is group << 8 | id, here 0x02 and
    // 0xC5. A buffered packet takes both from bytes 10 and 11.
    EXPECT_EQ(SessionPacket::opcode(direct), 0xC5);
    EXPECT_EQ(SessionPacket::getGrid(direct), 0x02C5);
    EXPECT_EQ(SessionPacket::getGrid(buffered), 0x03B5);
    EXPECT_TRUE(SessionPacket::isPushNotification(direct));
    EXPECT_FALSE(SessionPacket::isPushNotification(buffered));
    // Only the module 0x41 packet is recognised as a named command. The buffered app packet gives
    // None.
    EXPECT_EQ(SessionPacket::command(hex("00000000 08 41 03 00 7F 00 0000 01000000")), Commands::Reset);
    EXPECT_EQ(SessionPacket::command(buffered), Commands::None);
    // Too short to hold an opcode.
    EXPECT_FALSE(SessionPacket::getGrid(hex("00000000 08 40 04")));
    EXPECT_FALSE(SessionPacket::isPushNotification(hex("0000")));
}

class VoskWireTranslations : public VoskTest::VoskFixture {};

TEST_F(VoskWireTranslations, SecondBusProtocolSetsTheModuleByte)
{
    const Bytes req = hex("00000000 08 40 81 00 0000 00 20 04 000000");
    EXPECT_FALSE(SessionPacket::isQB7T(*settings));
    settings->busProtocol = "QB7T";
    EXPECT_TRUE(SessionPacket::isQB7T(*settings));
    // encodeQB7TProtocol returns a copy with byte 5 set to 0x41. decodeQB7TProtocol takes byte 5
    // back from the request, so the reply's 0x44 becomes 0x40.
    Bytes out = SessionPacket::encodeQB7TProtocol(req);
    EXPECT_EQ(out[5], 0x41);
    EXPECT_EQ(req[5], 0x40); // the task's own packet is untouched
    Bytes reply = hex("00000000 08 44 81 00 0000 00 20 04 000000");
    EXPECT_EQ(SessionPacket::decodeQB7TProtocol(reply, req)[5], 0x40);
    settings->busProtocol = "qb7t";
    EXPECT_FALSE(SessionPacket::isQB7T(*settings));
}

TEST_F(VoskWireTranslations, Module43DirectPacketsMoveIdAndGroup)
{
    // Going down, a module 0x43 direct packet moves its id and group from bytes 8 and 9 to bytes
    // 11 and 10 and clears bytes 8 and 9. Going up reverses the move. Each translation writes one
    // log line.
    const Bytes down = SessionPacket::translateFormat(hex("0A000000 08 43 04 00 12 03 0000 00000000"), true);
    EXPECT_EQ(Bytes(down.begin() + 8, down.begin() + 12), hex("00 00 03 12"));
    EXPECT_EQ(down[6], 0x04);
    const Bytes up = SessionPacket::translateFormat(hex("0A000000 08 43 04 00 00 00 03 12 00000000"), false);
    EXPECT_EQ(Bytes(up.begin() + 8, up.begin() + 12), hex("12 03 00 00"));
    EXPECT_TRUE(log->contains("🔺🔺Translated: 0A 00 00 00 08 43 04 00 12 03 00 00 00 00 00 00 -> "
                              "0A 00 00 00 08 43 04 00 00 00 03 12 00 00 00 00"));
    EXPECT_EQ(log->lines().size(), 2u);

    const Bytes buffered = hex("0A000000 08 43 82 00 12 03 0000 00000000");
    // A buffered packet, a packet for another module and a two-byte packet all come back
    // unchanged, and they add no log lines.
    EXPECT_EQ(SessionPacket::translateFormat(buffered, true), buffered);
    const Bytes otherModule = hex("0A000000 08 40 04 00 12 03 0000 00000000");
    EXPECT_EQ(SessionPacket::translateFormat(otherModule, true), otherModule);
    EXPECT_EQ(SessionPacket::translateFormat(hex("0A00"), true), hex("0A00"));
    EXPECT_EQ(log->lines().size(), 2u);
}

TEST_F(VoskWireTranslations, TheTranslatedLineMasksAnAuthenticationAnswer)
{
    // This direct packet has 16 answer bytes after its header. The log line must hide them while
    // still showing the header bytes before them.
    Bytes answer = hex("0A000000 08 43 03 00 24 00 0000 10000000");
    for (int i = 0; i < 16; ++i)
        answer.push_back(static_cast<uint8_t>(0xA0 + i));
    SessionPacket::translateFormat(answer, true);
    ASSERT_EQ(log->lines().size(), 1u);
    const std::string line = log->lines()[0];
    EXPECT_EQ(line.find("A0 A1"), std::string::npos);
    EXPECT_EQ(line.find("AF"), std::string::npos);
    EXPECT_NE(line.find("00 00 00 ** ** **"), std::string::npos);
    // A buffered answer (opcode in byte 11) is masked as well, trailing bytes stay.
    Bytes buffered = hex("0A000000 08 41 82 00 0000 00 74 11 000000");
    for (int i = 0; i < 17; ++i)
        buffered.push_back(0x5A);
    // For this buffered packet, exactly the 16 bytes after the header become "**", and the 17th
    // byte, 5A, stays visible.
    EXPECT_EQ(SessionPacket::describeForLog(buffered),
              "0A 00 00 00 08 41 82 00 00 00 00 74 11 00 00 00 "
              "** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** 5A");
    // Other packets keep their bytes readable.
    EXPECT_EQ(SessionPacket::describeForLog(hex("01 02 03")), "01 02 03");
}
