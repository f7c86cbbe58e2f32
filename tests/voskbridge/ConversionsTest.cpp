// Codes, conversions, records and values between the bridge and VoskLink.

#include "VoskBridgeLibrary.h"

#include <gtest/gtest.h>

using namespace VoskBridge;
namespace L = VoskLink;

namespace {

// One row of the code table: a label printed on mismatch, the value obtained and the value
// expected, both as plain int64_t.
struct CodeCase {
    const char* what;
    int64_t got;
    int64_t expected;
};

// Turns any bridge enumeration into int64_t through rawValue, so it compares against the expected
// column as a number.
template <class E>
int64_t code(E e)
{
    return static_cast<int64_t>(rawValue(e));
}

// An enumeration value that names none of the cases.
template <class E>
E unknown()
{
    // The table below expects from() to map this value to a fixed fallback case, e.g. an unknown
    // VoskLink Status becomes bridge Status 13.
    return static_cast<E>(99);
}

} // namespace

// to() goes from the bridge to VoskLink and from() goes back. The codes need not match: bridge
// Action Get is 0 but VoskLink's is 1, and DirectGet is 3 against 4. Fallback rows check that
// values outside an enumeration land on one fixed case rather than passing through.
TEST(BridgeCodes, CodesConversionsAndFallbacks)
{
    const std::vector<CodeCase> cases{
        {"Action code 0 is VoskLink's Get", L::rawValue(to(Action::Get)), 1},
        {"Action code 3 is VoskLink's DirectGet", L::rawValue(to(Action::DirectGet)), 4},
        {"VoskLink's DirectSet is Action 2", code(from(L::Action::DirectSet)), 2},
        {"unknown Action is Get", code(from(unknown<L::Action>())), 0},
        {"VoskLink's Act Set is 1", code(from(L::Act::Set)), 1},
        {"unknown Act is Get", code(from(static_cast<L::Act>(7))), 0},
        {"Status AccessoryNotConnected", code(from(L::Status::AccessoryNotConnected)), 16},
        {"Status InputError", code(from(L::Status::InputError)), 15},
        {"Status NoActiveAccessory", code(from(L::Status::NoActiveAccessory)), 23},
        {"unknown Status is Error", code(from(unknown<L::Status>())), 13},
        {"StatusEvent InputError", code(from(L::StatusEvent::InputError)), 16},
        {"StatusEvent Error", code(from(L::StatusEvent::Error)), 17},
        {"StatusEvent CurrentAccessory", code(from(L::StatusEvent::CurrentAccessory)), 20},
        {"unknown StatusEvent is Error", code(from(unknown<L::StatusEvent>())), 17},
        {"AdminEvent TimeOut", code(from(L::AdminEvent::TimeOut)), 5},
        {"unknown AdminEvent is AccessoryNotReady", code(from(unknown<L::AdminEvent>())), 3},
        {"FWTech Dual", code(from(L::FWTech::Dual)), 1},
        {"unknown FWTech is Single", code(from(unknown<L::FWTech>())), 0},
        {"ChipType PXLD", code(from(L::ChipType::PXLD)), 0},
        {"unknown ChipType is Vosk2", code(from(unknown<L::ChipType>())), 1},
        {"Transport Bluetooth", code(from(L::Transport::Bluetooth)), 2},
        {"unknown Transport is Unknown", code(from(unknown<L::Transport>())), 0},
        {"VoskLink's ParamType Data", code(from(L::ParamType::Data)), 16},
        {"unknown ParamType is Byte", code(from(unknown<L::ParamType>())), 4},
        {"ParamType Float to VoskLink", L::rawValue(to(ParamType::Float)), 13},
        {"ImageType Persist to VoskLink", L::rawValue(to(ImageType::Persist)), 4},
        {"unknown ImageType is None", code(from(unknown<L::ImageType>())), 0},
        {"Settings LowBusSpeed to VoskLink", static_cast<int64_t>(to(Settings::LowBusSpeed)),
         static_cast<int64_t>(L::Settings::LowBusSpeed)},
        {"unknown Settings is Warn", code(from(unknown<L::Settings>())), 2},
        {"CommandType Buffered to VoskLink", static_cast<int64_t>(to(CommandType::Buffered)),
         static_cast<int64_t>(L::CommandType::Buffered)},
        {"kByte192", kByte192, 12},
        {"kData", kData, 16},
        {"PacketFormat Raw", code(PacketFormat::Raw), 1},
    };
    // EXPECT rather than ASSERT, so every row is checked and each mismatch names its row.
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;

    // Construction from a code: the case at that position, nothing outside.
    EXPECT_EQ(fromRawValue<ParamType>(16), ParamType::Data);
    // ParamType Data is 16 and 17 is outside the enumeration. Action 4 yields nothing, so its last
    // case is DirectGet at 3; Status ends at 23.
    EXPECT_EQ(fromRawValue<ParamType>(17), std::nullopt);
    EXPECT_EQ(fromRawValue<ParamType>(-1), std::nullopt);
    EXPECT_EQ(fromRawValue<Action>(4), std::nullopt);
    EXPECT_EQ(fromRawValue<Status>(23), Status::NoActiveAccessory);
    EXPECT_EQ(fromRawValue<Status>(24), std::nullopt);
}

// Each case from 0 up to caseCount must come back unchanged after to() then from(), so a case
// added to one side without its twin fails here. Status and StatusEvent are checked only from
// VoskLink, where case c must become bridge code c.
TEST(BridgeCodes, EveryCaseRoundTripsThroughItsTwin)
{
    for (int64_t c = 0; c < caseCount<ParamType>; ++c)
        EXPECT_EQ(code(from(to(static_cast<ParamType>(c)))), c);
    for (int64_t c = 0; c < caseCount<Action>; ++c)
        EXPECT_EQ(code(from(to(static_cast<Action>(c)))), c);
    for (int64_t c = 0; c < caseCount<ImageType>; ++c)
        EXPECT_EQ(code(from(to(static_cast<ImageType>(c)))), c);
    for (int64_t c = 0; c < caseCount<Settings>; ++c)
        EXPECT_EQ(code(from(to(static_cast<Settings>(c)))), c);
    // VoskLink's cases without raw values follow the same order.
    for (int64_t c = 0; c < caseCount<Status>; ++c)
        EXPECT_EQ(code(from(static_cast<L::Status>(c))), c);
    for (int64_t c = 0; c < caseCount<StatusEvent>; ++c)
        EXPECT_EQ(code(from(static_cast<L::StatusEvent>(c))), c);
}

TEST(BridgeFormats, TypeCodesListsAndMappings)
{
    // Inputs 1, 2 and 3 become Int32, UInt32 and Bool. Of the outputs, 17, 99 and -1 lie outside
    // ParamType and become Byte, while 16 stays Data. Two names against four types shows that the
    // lists are passed on without checking their lengths against each other.
    const ParameterFormat f({1, 2, 3}, {"a", "b"}, {17, 99, -1, 16});
    const L::FormatTriple t = to(f);
    EXPECT_EQ(t.inputs, (std::vector<L::ParamType>{L::ParamType::Int32, L::ParamType::UInt32, L::ParamType::Bool}));
    EXPECT_EQ(t.outputNames, (std::vector<std::string>{"a", "b"})) << "names and types are not compared here";
    EXPECT_EQ(t.outputTypes, (std::vector<L::ParamType>{L::ParamType::Byte, L::ParamType::Byte, L::ParamType::Byte,
                                                        L::ParamType::Data}));

    // An empty input list stays empty, and a single empty name is kept as an entry.
    const L::FormatTriple empty = to(ParameterFormat({}, {""}, {2}));
    EXPECT_TRUE(empty.inputs.empty());
    EXPECT_EQ(empty.outputNames, std::vector<std::string>{""});
    EXPECT_EQ(empty.outputTypes, std::vector<L::ParamType>{L::ParamType::UInt32});

    // The outputs come from a std::map, so they arrive sorted by key: "x" (1, Int32) comes before
    // "y" (15, String) whatever order the braces give.
    const L::NamedFormat named = to(ParameterFormat2({4}, {{"y", 15}, {"x", 1}}));
    EXPECT_EQ(named.first, std::vector<L::ParamType>{L::ParamType::Byte});
    EXPECT_EQ(named.second, (std::vector<std::pair<std::string, L::ParamType>>{{"x", L::ParamType::Int32},
                                                                                {"y", L::ParamType::String}}));

    // A format's lists are held by value.
    ParameterFormat g({1}, {"n"}, {2});
    // inputFormat returns a copy, so pushing 3 onto it leaves g's list at {1}.
    auto inputs = g.inputFormat();
    inputs.push_back(3);
    EXPECT_EQ(g.inputFormat(), std::vector<int64_t>{1});
}

TEST(BridgeRecords, NewRecordsHoldTheirDefaults)
{
    // A default record's nested objects already exist: both image maps and fwInfo are non-null,
    // and the two maps are separate objects.
    const AccessoryInfo info;
    EXPECT_EQ(info.transport(), Transport::Unknown);
    EXPECT_EQ(info.chipGeneration(), ChipType::Vosk2);
    EXPECT_EQ(info.fwTech(), FWTech::Single);
    EXPECT_EQ(info.accessoryId(), 0);
    EXPECT_FALSE(info.connected() || info.reConnected() || info.ready());
    EXPECT_EQ(info.name() + info.firmwareRev() + info.bundleId(), "");
    EXPECT_EQ(hwDetails(info), std::nullopt);
    ASSERT_NE(info.imageMap0(), nullptr);
    ASSERT_NE(info.imageMap1(), nullptr);
    EXPECT_NE(info.imageMap0(), info.imageMap1()) << "two maps of its own";
    EXPECT_EQ(info.imageMap0()->firmwareVersion(), 0u);
    ASSERT_NE(info.fwInfo(), nullptr);
    EXPECT_EQ(info.fwInfo()->currentFWSet(), 0);

    EXPECT_EQ(RemoteAccessory(7).accessoryId(), 7);
    EXPECT_EQ(RemoteAccessory().accessoryId(), 0);
    // These types need arguments to construct; adding a default constructor breaks the build here.
    static_assert(!std::is_default_constructible_v<AccessoryManagerInitResult>);
    static_assert(!std::is_default_constructible_v<ParameterFormat>);
    static_assert(!std::is_default_constructible_v<ParameterFormat2>);
    static_assert(!std::is_default_constructible_v<OutputFormat>);
}

TEST(BridgeRecords, CopiesOfVoskLinkRecordsShareNothing)
{
    // Every field is set to a value different from its default. fwInfo's fwTech is set apart from
    // the record's own fwTech, so the two are shown to be converted separately.
    auto link = std::make_shared<L::AccessoryInfo>();
    link->transport = L::Transport::Bluetooth;
    link->usbDeviceId = 4;
    link->accessoryId = 9;
    link->connected = true;
    link->ready = true;
    link->name = "Lumora";
    link->manufacturer = "Tessaly";
    link->modelNumber = "LM-100";
    link->firmwareRev = "2.0.5";
    link->hardwareRev = "1.3.0";
    link->serialNumber = "SN0042";
    link->accProtocol = "com.tessaly.vosk2";
    link->bundleId = "com.tessaly.quarnel";
    link->imageMap0->firmwareVersion = 0x020005;
    link->imageMap1->dataSize = 3;
    link->chipGeneration = L::ChipType::PXLD;
    link->fwTech = L::FWTech::Dual;
    link->fwInfo->fwTech = L::FWTech::Single; // its own, not the record's
    link->fwInfo->currentFWSet = 1;
    link->fwInfo->appActive = true;
    link->HwDetails = L::UsbHWDetails{0x170D, 0x4C01};

    // from() builds a new bridge record; reConnected is never set on the link record, so the copy
    // must still read false.
    const auto copy = from(*link);
    EXPECT_EQ(copy->transport(), Transport::Bluetooth);
    EXPECT_EQ(copy->usbDeviceId(), 4);
    EXPECT_EQ(copy->accessoryId(), 9);
    EXPECT_TRUE(copy->connected());
    EXPECT_FALSE(copy->reConnected());
    EXPECT_TRUE(copy->ready());
    EXPECT_EQ(copy->name(), "Lumora");
    EXPECT_EQ(copy->manufacturer(), "Tessaly");
    EXPECT_EQ(copy->modelNumber(), "LM-100");
    EXPECT_EQ(copy->firmwareRev(), "2.0.5");
    EXPECT_EQ(copy->hardwareRev(), "1.3.0");
    EXPECT_EQ(copy->serialNumber(), "SN0042");
    EXPECT_EQ(copy->accProtocol(), "com.tessaly.vosk2");
    EXPECT_EQ(copy->bundleId(), "com.tessaly.quarnel");
    EXPECT_EQ(copy->imageMap0()->firmwareVersion(), 0x020005u);
    EXPECT_EQ(copy->imageMap1()->dataSize(), 3u);
    EXPECT_EQ(copy->chipGeneration(), ChipType::PXLD);
    EXPECT_EQ(copy->fwTech(), FWTech::Dual);
    EXPECT_EQ(copy->fwInfo()->fwTech(), FWTech::Single);
    EXPECT_EQ(copy->fwInfo()->currentFWSet(), 1);
    EXPECT_TRUE(copy->fwInfo()->appActive());
    EXPECT_EQ(hwDetails(*copy), std::optional<L::HWDetails>(L::UsbHWDetails{0x170D, 0x4C01}));

    // Changes flow in neither direction, including through the nested image maps and fwInfo, so
    // the conversion copies deeply and does not share pointers.
    copy->imageMap0()->setFirmwareVersion(7);
    copy->fwInfo()->setCurrentFWSet(0);
    copy->setName("changed");
    EXPECT_EQ(link->imageMap0->firmwareVersion, 0x020005u);
    EXPECT_EQ(link->fwInfo->currentFWSet, 1);
    EXPECT_EQ(link->name, "Lumora");
    link->imageMap1->dataSize = 8;
    EXPECT_EQ(copy->imageMap1()->dataSize(), 3u);

    // Bluetooth details and none travel whole as well.
    link->HwDetails = L::BTHWDetails{{1, 2, 3, 4, 5, 6}};
    // The other hardware-details alternative and an empty optional also convert whole.
    EXPECT_EQ(hwDetails(*from(*link)), std::optional<L::HWDetails>(L::BTHWDetails{{1, 2, 3, 4, 5, 6}}));
    link->HwDetails.reset();
    EXPECT_EQ(hwDetails(*from(*link)), std::nullopt);
}

TEST(BridgeValues, KindsSurviveBothWays)
{
    // One Value of each kind; to(from(v)) must equal v, and the two checks after the loop show
    // that unsigned and bool do not collapse into signed int.
    const std::vector<L::Value> kinds{L::Value(),           L::Value(-5),         L::Value(5u),
                                      L::Value(2.5),        L::Value(true),       L::Value("text"),
                                      L::Value(L::Bytes{1, 2})};
    for (const auto& v : kinds)
        EXPECT_EQ(to(from(v)), v);
    EXPECT_TRUE(from(L::Value(5u)).isUnsigned());
    EXPECT_TRUE(from(L::Value(true)).isBool());

    // A VoskLink record goes up unconverted and comes back as the same one.
    auto record = std::make_shared<L::AccessoryInfo>();
    // A VoskLink record is wrapped rather than converted, so the same pointer comes back. A bridge
    // record inside a Value goes down to VoskLink as a null value.
    const Value opaque = from(L::Value(record));
    ASSERT_TRUE(opaque.isLinkObject());
    EXPECT_EQ(to(opaque).toAccessoryInfo(), record);
    EXPECT_TRUE(to(Value(std::make_shared<AccessoryInfo>())).isNull());

    // Order and empty names survive the conversion to an OutputList.
    const OutputList list = from(L::NamedValues{{"", L::Value(57)}, {"mode", L::Value(2u)}});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->name(), "");
    EXPECT_EQ(list[0]->value().toInt(), 57);
    EXPECT_EQ(list[1]->name(), "mode");
    EXPECT_EQ(list[1]->value(), Value(2u));
}
