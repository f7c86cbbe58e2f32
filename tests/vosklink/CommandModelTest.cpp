// Command definitions: templates, format sizes, the id map, direct values
// and the reply decoders.

#include "AccessoryEngine.h"
#include "GenericCommands.h"
#include "VoskTestSupport.h"

using namespace VoskLink;
using VoskTest::hex;
using VoskTest::zeros;
using PT = ParamType;

// create builds the raw command template. Direct and buffered templates use different layouts, and
// a buffered one is followed by as many zero bytes as the size passed last.
TEST(VoskCommandModel, TemplatesOfBothLayouts)
{
    EXPECT_EQ(GenericCommands::create(0x25, 0, 0x40, CommandType::Direct, 0),
              hex("00000000 08 40 00 00 25 00 0000 00000000"));
    // The 11 requested payload bytes are appended as zeros, and the 11 also appears in the header.
    EXPECT_EQ(GenericCommands::create(0x29, 0, 0x40, CommandType::Buffered, 11),
              VoskTest::cat(hex("00000000 08 40 80 00 0000 00 29 0B 000000"), zeros(11)));
    // Group and id swap places between the layouts.
    EXPECT_EQ(GenericCommands::create(0x12, 0x03, 0x41, CommandType::Direct, 0),
              hex("00000000 08 41 00 00 12 03 0000 00000000"));
    EXPECT_EQ(GenericCommands::create(0x12, 0x03, 0x41, CommandType::Buffered, 0),
              hex("00000000 08 41 80 00 0000 03 12 00 000000"));
}

TEST(VoskCommandModel, SizeMap)
{
    const std::vector<std::pair<PT, uint32_t>> expected = {
        {PT::Int16, 2},   {PT::Int32, 4},   {PT::UInt32, 4},  {PT::Bool, 4},     {PT::Byte, 1},
        {PT::Byte2, 2},   {PT::Byte4, 4},   {PT::Byte8, 8},   {PT::Byte16, 16},  {PT::Byte32, 32},
        {PT::Byte64, 64}, {PT::Byte128, 128}, {PT::Byte192, 192}, {PT::Float, 4}, {PT::Double, 8},
        {PT::String, 64}, {PT::Data, 128}};
    // The map holds exactly the 17 listed types, so a type given a size without a matching entry
    // here fails.
    EXPECT_EQ(sizeMap().size(), 17u);
    for (const auto& [t, n] : expected)
        EXPECT_EQ(paramSize(t), n) << toString(t);
}

TEST(VoskCommandModel, BufferedPayloadComesFromTheLargerFormat)
{
    GenericCommands cmds;
    // The input is a single Byte4 but there are five outputs. The payload size comes from the
    // outputs, 4+4+1+1+1 = 11, which is larger than the input's 4. The set format is nullopt, so
    // only a get format exists.
    ASSERT_TRUE(cmds.define("Info", 0, 0x29, 0x40, CommandType::Buffered, false, std::nullopt,
                            FormatTriple{{PT::Byte4}, {"a", "b", "c", "d", "e"},
                                         {PT::Byte4, PT::Byte4, PT::Byte, PT::Byte, PT::Byte}}));
    auto info = cmds.find("Info");
    ASSERT_TRUE(info && info->getFormat);
    EXPECT_FALSE(info->setFormat);
    EXPECT_EQ(info->getFormat->size, 11u);
    // A 16-byte header plus 11 payload bytes gives 27, and byte 12 holds the payload length 11.
    EXPECT_EQ(info->command.size(), 27u);
    EXPECT_EQ(info->command[12], 11);

    // A String output counts as long as the first input type.
    ASSERT_TRUE(cmds.define("Name", 0, 0x30, 0x40, CommandType::Buffered, false,
                            FormatTriple{{PT::Byte32}, {"n"}, {PT::String}},
                            FormatTriple{{}, {"m"}, {PT::Byte16}}));
    auto name = cmds.find("Name");
    // The set format's String output takes the Byte32 input's 32, and the get format is 16. The
    // template uses the larger of the two, 32.
    EXPECT_EQ(name->setFormat->size, 32u);
    EXPECT_EQ(name->getFormat->size, 16u);
    EXPECT_EQ(name->command[12], 32);
    // Without inputs it counts 64.
    ASSERT_TRUE(cmds.define("Name2", 0, 0x31, 0x40, CommandType::Buffered, false,
                            FormatTriple{{}, {"n"}, {PT::String}}, std::nullopt));
    EXPECT_EQ(cmds.find("Name2")->setFormat->size, 64u);

    // A direct command always gets format sizes of 4.
    ASSERT_TRUE(cmds.define("Vol", 0, 0x40, 0x41, CommandType::Direct, false,
                            FormatTriple{{PT::Byte64}, {"v"}, {PT::Byte64, PT::Double}},
                            FormatTriple{{}, {"v"}, {PT::Byte128}}));
    auto vol = cmds.find("Vol");
    // Even with a Byte64 input and a Double output, both sizes are 4 and the template keeps the
    // 16-byte direct length.
    EXPECT_EQ(vol->setFormat->size, 4u);
    EXPECT_EQ(vol->getFormat->size, 4u);
    EXPECT_EQ(vol->command.size(), 16u);
}

TEST(VoskCommandModel, OversizedDefinitionsAreRefusedWhole)
{
    GenericCommands cmds;
    // 128 + 128 = 256 does not fit the length byte.
    EXPECT_FALSE(cmds.define("Big", 0, 1, 0x40, CommandType::Buffered, false,
                             FormatTriple{{}, {"a", "b"}, {PT::Byte128, PT::Byte128}}, std::nullopt));
    // 252 fits a format but not a buffered template.
    EXPECT_FALSE(cmds.define("Big2", 0, 2, 0x40, CommandType::Buffered, false,
                             FormatTriple{{}, {"a", "b", "c"}, {PT::Byte192, PT::Byte32, PT::Byte32}},
                             std::nullopt));
    // Neither the name lookup nor the group/id lookup finds Big, so a refused definition leaves no
    // partial entry.
    EXPECT_FALSE(cmds.find("Big"));
    EXPECT_FALSE(cmds.getGenFormat(0, 1));
    // 251 is the largest payload.
    EXPECT_TRUE(cmds.define("Max", 0, 3, 0x40, CommandType::Buffered, false,
                            FormatTriple{{}, {"a", "b", "c", "d", "e", "f"},
                                         {PT::Byte192, PT::Byte32, PT::Byte16, PT::Byte8, PT::Byte2, PT::Byte}},
                            std::nullopt));
    // 192+32+16+8+2+1 = 251 payload bytes after the 16-byte header.
    EXPECT_EQ(cmds.find("Max")->command.size(), 16u + 251u);
}

TEST(VoskCommandModel, RedefinitionKeepsOneObjectAndTheOldKey)
{
    GenericCommands cmds;
    ASSERT_TRUE(cmds.define("A", 1, 2, 0x40, CommandType::Direct, false, std::nullopt, std::nullopt));
    auto first = cmds.find("A");
    // Redefining the same name with id 3 and preemptible true updates the existing object in
    // place.
    ASSERT_TRUE(cmds.define("A", 1, 3, 0x40, CommandType::Direct, true, std::nullopt, std::nullopt));
    EXPECT_EQ(cmds.find("A"), first);
    EXPECT_EQ(first->id, 3);
    EXPECT_TRUE(first->preemptible);
    // The entry is reachable under both the old key (1,2) and the new key (1,3), while the name
    // list still has one entry.
    EXPECT_EQ(cmds.getGenFormat(1, 2), first);
    EXPECT_EQ(cmds.getGenFormat(1, 3), first);
    EXPECT_EQ(cmds.names(), std::vector<std::string>{"A"});
}

TEST(VoskCommandModel, GetFormatFallsBackToTheSetFormatForReads)
{
    GenericCommands cmds;
    ASSERT_TRUE(cmds.define("S", 0, 5, 0x40, CommandType::Direct, false,
                            FormatTriple{{PT::UInt32}, {"s"}, {PT::UInt32}}, std::nullopt));
    auto set = cmds.find("S")->setFormat;
    // With no get format defined, every action, including DirectGet and Get, returns the set
    // format.
    EXPECT_EQ(cmds.getFormat(Action::DirectGet, "S"), set);
    EXPECT_EQ(cmds.getFormat(Action::Get, "S"), set);
    EXPECT_EQ(cmds.getFormat(Action::Set, "S"), set);
    EXPECT_FALSE(cmds.getFormat(Action::Get, "Unknown"));
    // defineParameters on a name that was never defined fails.
    EXPECT_FALSE(cmds.defineParameters("Unknown", std::nullopt, std::nullopt));
}

class VoskDirectValue : public VoskTest::VoskFixture {};

TEST_F(VoskDirectValue, WritesIntoTheTemplateOfTheNamedBank)
{
    setEngine(nullptr);
    AccessoryEngine eng(settings);
    ASSERT_TRUE(eng.addToCommand("Bank", "D", 0, 9, 0x41, CommandType::Direct, false, std::nullopt, std::nullopt));
    // The value is written into the template's last four bytes in little-endian order, lowest byte
    // first.
    setDirectValue("Bank", "D", 0x11223344u);
    EXPECT_EQ(eng.bank("Bank")->commands->find("D")->command, hex("00000000 08 41 00 00 09 00 0000 44332211"));
    // false is written as 0 at byte 12.
    setDirectValue("Bank", "D", false);
    EXPECT_EQ(eng.bank("Bank")->commands->find("D")->command[12], 0);
    // Unknown bank or command: nothing happens.
    setDirectValue("Other", "D", 1u);
    setDirectValue("Bank", "E", 1u);
    // Byte 13 still holds 0x33 from the first write. The calls naming an unknown bank or an
    // unknown command therefore changed nothing.
    EXPECT_EQ(eng.bank("Bank")->commands->find("D")->command[13], 0x33);
}

TEST_F(VoskDirectValue, ModuleZeroTakesTheActiveAccessorysApplicationModule)
{
    AccessoryEngine eng(settings);
    // Module 0 with no active accessory is refused. With debug on, the refusal is printed, and no
    // bank is created either way.
    EXPECT_FALSE(eng.addToCommand("AppBank", "X", 0, 1, 0, CommandType::Direct, false, std::nullopt, std::nullopt));
    settings->debug = true;
    EXPECT_FALSE(eng.addToCommand("AppBank", "X", 0, 1, 0, CommandType::Direct, false, std::nullopt, std::nullopt));
    EXPECT_NE(consoleText().find("addToCommand: Module Id not defined"), std::string::npos);
    EXPECT_FALSE(eng.bank("AppBank"));

    // Once accessory 3, with application module 0x44, is active, module 0 is replaced by 0x44 on
    // both the command and the new bank.
    auto entry = std::make_shared<InternalAccessory>();
    entry->appModuleId = 0x44;
    addAccessory(3, entry);
    settings->activeAccessory = 3;
    ASSERT_TRUE(eng.addToCommand("AppBank", "X", 0, 1, 0, CommandType::Direct, false, std::nullopt, std::nullopt));
    EXPECT_EQ(eng.bank("AppBank")->commands->find("X")->moduleId, 0x44);
    EXPECT_EQ(eng.bank("AppBank")->moduleId, 0x44);
    // The bank is shared with the engine's settings.
    ASSERT_EQ(settings->banks().size(), 1u);
    // The engine's bank and the one in settings are the same object.
    EXPECT_EQ(settings->banks()[0], eng.bank("AppBank"));
}

TEST(VoskDecoders, LittleEndianValues)
{
    // Decoders read little-endian and ignore extra bytes: fe 01 gives 0xFE.
    EXPECT_EQ(data2UInt8(hex("fe 01")).toUInt(), 0xFEu);
    EXPECT_EQ(data2UInt16(hex("34 12")).toUInt(), 0x34u); // byte 0 only
    EXPECT_EQ(data2UInt32(hex("78 56 34 12")).toUInt(), 0x12345678u);
    EXPECT_EQ(data2Int4(hex("fe ff ff ff")).toInt(), -2);
    // A nonzero byte past the first still decodes as true.
    EXPECT_TRUE(data2Bool(hex("00 01 00 00")).toBool());
    EXPECT_FALSE(data2Bool(hex("00 00 00 00")).toBool());
    EXPECT_FLOAT_EQ(static_cast<float>(data2Float32(hex("00 00 c0 3f")).toDouble()), 1.5f);
    EXPECT_DOUBLE_EQ(data2Double(hex("00 00 00 00 00 00 04 40")).toDouble(), 2.5);
    // data2String accepts valid UTF-8 and returns null for a cut-off sequence, an invalid byte or
    // an overlong form.
    EXPECT_EQ(data2String(hex("48 c3 a9")).toText(), "H\xC3\xA9");
    EXPECT_TRUE(data2String(hex("48 c3")).isNull());
    EXPECT_TRUE(data2String(hex("ff")).isNull());
    EXPECT_TRUE(data2String(hex("c0 80")).isNull()); // overlong
    EXPECT_EQ(data2data(hex("01 02")).toBytes(), hex("01 02"));
}

TEST(VoskDecoders, ShortInputGivesNoValue)
{
    // Input shorter than the type's width gives null rather than a partial value, for example 3
    // bytes for a UInt32 or 7 for a Double.
    EXPECT_TRUE(data2UInt8({}).isNull());
    EXPECT_TRUE(data2UInt32(hex("01 02 03")).isNull());
    EXPECT_TRUE(data2Int4(hex("01")).isNull());
    EXPECT_TRUE(data2Bool({}).isNull());
    EXPECT_TRUE(data2Float32(hex("01 02")).isNull());
    EXPECT_TRUE(data2Double(hex("01 02 03 04 05 06 07")).isNull());
}

TEST(VoskDecoders, EngineDecodingTable)
{
    struct Row {
        PT type;
        uint32_t size;
        Value (*decode)(const Bytes&);
    };
    const std::vector<Row> rows = {
        {PT::Byte, 1, &data2UInt8},   {PT::Byte2, 2, &data2UInt16}, {PT::UInt32, 4, &data2UInt32},
        {PT::Byte4, 4, &data2UInt32}, {PT::Byte8, 8, &data2UInt16}, {PT::Bool, 4, &data2Bool},
        {PT::Int32, 4, &data2Int4},   {PT::Float, 4, &data2Float32}, {PT::Double, 8, &data2Double},
        {PT::String, 0, &data2String}};
    for (const auto& r : rows) {
        // decoderFor gives the byte size and the function used to decode a reply field of that
        // type. String has size 0.
        auto d = decoderFor(r.type);
        ASSERT_TRUE(d) << toString(r.type);
        EXPECT_EQ(d->size, r.size) << toString(r.type);
        // Comparing function pointers checks exactly which decoder is chosen, not just what it
        // outputs.
        EXPECT_EQ(d->decode, r.decode) << toString(r.type);
    }
    // These types have no decoder entry at all.
    for (PT t : {PT::Int16, PT::Byte16, PT::Byte32, PT::Byte64, PT::Byte128, PT::Byte192, PT::Data})
        EXPECT_FALSE(decoderFor(t)) << toString(t);
}
