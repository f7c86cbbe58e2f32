// Public and internal vocabulary: case positions and raw values the bridge
// converts by, from-raw conversions, the value type and record defaults.

#include "Definitions.h"
#include "InternalDefinitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VoskLink;

namespace {

// Expected numbering of one enum case, looked up by the enum's and the case's names as text. raw
// holds the value that the from-raw and rawValue functions use.
struct EnumCase {
    const char* enumName;
    const char* caseName;
    int position;
    long long raw; // -1 where the enum has no raw value
};

// Positions and raw values as the interface fixes them.
const std::vector<EnumCase> kPublicCases = {
    {"Status", "Success", 0, -1}, {"Status", "Failed", 1, -1}, {"Status", "Pending", 2, -1},
    {"Status", "NotFound", 3, -1}, {"Status", "NotSupported", 4, -1},
    {"Status", "ExceedingLimits", 5, -1}, {"Status", "NotReady", 6, -1},
    {"Status", "CommFailure", 7, -1}, {"Status", "Queued", 8, -1}, {"Status", "Submitted", 9, -1},
    {"Status", "Progress", 10, -1}, {"Status", "Notification", 11, -1}, {"Status", "TimeOut", 12, -1},
    {"Status", "Error", 13, -1}, {"Status", "InvalidAddress", 14, -1}, {"Status", "InputError", 15, -1},
    {"Status", "AccessoryNotConnected", 16, -1}, {"Status", "ImageUpdateFailed", 17, -1},
    {"Status", "ImageWEraseFailed", 18, -1}, {"Status", "UnknownCommand", 19, -1},
    {"Status", "CyclePluginSuccess", 20, -1}, {"Status", "CyclePluginFail", 21, -1},
    {"Status", "Aborted", 22, -1}, {"Status", "NoActiveAccessory", 23, -1},

    {"StatusEvent", "EraseProgress", 0, -1}, {"StatusEvent", "UpdateProgress", 1, -1},
    {"StatusEvent", "PrepImageUpdate", 2, -1}, {"StatusEvent", "PrepImageUpdateFailed", 3, -1},
    {"StatusEvent", "ImageWritten", 4, -1}, {"StatusEvent", "ImageUpdateComplete", 5, -1},
    {"StatusEvent", "ImageUpdateFinalize", 6, -1}, {"StatusEvent", "CyclePlugin", 7, -1},
    {"StatusEvent", "Message", 8, -1}, {"StatusEvent", "PrepImageError", 9, -1},
    {"StatusEvent", "ImageWriteError", 10, -1}, {"StatusEvent", "ImageUpdateError", 11, -1},
    {"StatusEvent", "ImageVerifyError", 12, -1}, {"StatusEvent", "ImageUpdatePreparing", 13, -1},
    {"StatusEvent", "ImageUpdateInterrupted", 14, -1}, {"StatusEvent", "IncompleteImageUpdate", 15, -1},
    {"StatusEvent", "InputError", 16, -1}, {"StatusEvent", "Error", 17, -1},
    {"StatusEvent", "AbortActiveFWOverwrite", 18, -1}, {"StatusEvent", "InvalidImage", 19, -1},
    {"StatusEvent", "CurrentAccessory", 20, -1},

    {"AdminEvent", "AccessoryConnected", 0, -1}, {"AdminEvent", "AccessoryDisconnected", 1, -1},
    {"AdminEvent", "AccessoryReady", 2, -1}, {"AdminEvent", "AccessoryNotReady", 3, -1},
    {"AdminEvent", "AccessoryModified", 4, -1}, {"AdminEvent", "TimeOut", 5, -1},

    {"ParamType", "Int16", 0, 0}, {"ParamType", "Int32", 1, 1}, {"ParamType", "UInt32", 2, 2},
    {"ParamType", "Bool", 3, 3}, {"ParamType", "Byte", 4, 4}, {"ParamType", "Byte2", 5, 5},
    {"ParamType", "Byte4", 6, 6}, {"ParamType", "Byte8", 7, 7}, {"ParamType", "Byte16", 8, 8},
    {"ParamType", "Byte32", 9, 9}, {"ParamType", "Byte64", 10, 10}, {"ParamType", "Byte128", 11, 11},
    {"ParamType", "Byte192", 12, 12}, {"ParamType", "Float", 13, 13}, {"ParamType", "Double", 14, 14},
    {"ParamType", "String", 15, 15}, {"ParamType", "Data", 16, 16},

    {"Action", "Get", 0, 1}, {"Action", "Set", 1, 2}, {"Action", "DirectSet", 2, 3},
    {"Action", "DirectGet", 3, 4},
    {"Act", "Get", 0, 1}, {"Act", "Set", 1, 2},
    {"ChipType", "PXLD", 0, -1}, {"ChipType", "Vosk2", 1, -1},
    {"FWTech", "Single", 0, -1}, {"FWTech", "Dual", 1, -1},
    {"ImageType", "None", 0, 0}, {"ImageType", "Parameters", 1, 1}, {"ImageType", "Firmware", 2, 2},
    {"ImageType", "Data", 3, 3}, {"ImageType", "Persist", 4, 4},
    {"CommandType", "Direct", 0, -1}, {"CommandType", "Buffered", 1, -1},
    {"PacketFormat", "Default", 0, -1}, {"PacketFormat", "Raw", 1, -1},
    {"Settings", "AutoImageUpdate", 0, -1}, {"Settings", "Env", 1, -1}, {"Settings", "Warn", 2, -1},
    {"Settings", "Error", 3, -1}, {"Settings", "Msg", 4, -1}, {"Settings", "LowBusSpeed", 5, -1},
    {"Settings", "QueueSetCurrent", 6, -1},
    {"Transport", "Unknown", 0, -1}, {"Transport", "Usb", 1, -1}, {"Transport", "Bluetooth", 2, -1},
};

// Actual position and raw value of one case, looked up by name.
struct Actual {
    // Starts at -100 so a row whose names match no macro below fails the position check instead of
    // matching a real position such as 0.
    int position = -100;
    // Stays -1 for every enum that has no raw conversion below, which is what those rows expect.
    long long raw = -1;
};

// Expands to one if per known case, and when both names match, position takes that case's number.
// No branch returns early, so every comparison runs on each call. Afterwards raw is derived from
// the found position for the four enums that have raw values.
Actual actual(const std::string& e, const std::string& c)
{
    Actual a;
// POS stringizes its arguments, so the table text must spell enum and case exactly as the code
// does. The position is the enum's integer value itself.
#define POS(Enum, Case)                                                                              \
    if (e == #Enum && c == #Case)                                                                   \
        a.position = static_cast<int>(Enum::Case);
// ORDER sets the position from an explicit expression, for enums whose integer value is not the
// position.
#define ORDER(Enum, Case, Index)                                                                    \
    if (e == #Enum && c == #Case)                                                                   \
        a.position = Index;
    POS(Status, Success) POS(Status, Failed) POS(Status, Pending) POS(Status, NotFound)
    POS(Status, NotSupported) POS(Status, ExceedingLimits) POS(Status, NotReady) POS(Status, CommFailure)
    POS(Status, Queued) POS(Status, Submitted) POS(Status, Progress) POS(Status, Notification)
    POS(Status, TimeOut) POS(Status, Error) POS(Status, InvalidAddress) POS(Status, InputError)
    POS(Status, AccessoryNotConnected) POS(Status, ImageUpdateFailed) POS(Status, ImageWEraseFailed)
    POS(Status, UnknownCommand) POS(Status, CyclePluginSuccess) POS(Status, CyclePluginFail)
    POS(Status, Aborted) POS(Status, NoActiveAccessory)
    POS(StatusEvent, EraseProgress) POS(StatusEvent, UpdateProgress) POS(StatusEvent, PrepImageUpdate)
    POS(StatusEvent, PrepImageUpdateFailed) POS(StatusEvent, ImageWritten)
    POS(StatusEvent, ImageUpdateComplete) POS(StatusEvent, ImageUpdateFinalize) POS(StatusEvent, CyclePlugin)
    POS(StatusEvent, Message) POS(StatusEvent, PrepImageError) POS(StatusEvent, ImageWriteError)
    POS(StatusEvent, ImageUpdateError) POS(StatusEvent, ImageVerifyError)
    POS(StatusEvent, ImageUpdatePreparing) POS(StatusEvent, ImageUpdateInterrupted)
    POS(StatusEvent, IncompleteImageUpdate) POS(StatusEvent, InputError) POS(StatusEvent, Error)
    POS(StatusEvent, AbortActiveFWOverwrite) POS(StatusEvent, InvalidImage) POS(StatusEvent, CurrentAccessory)
    POS(AdminEvent, AccessoryConnected) POS(AdminEvent, AccessoryDisconnected) POS(AdminEvent, AccessoryReady)
    POS(AdminEvent, AccessoryNotReady) POS(AdminEvent, AccessoryModified) POS(AdminEvent, TimeOut)
    POS(ParamType, Int16) POS(ParamType, Int32) POS(ParamType, UInt32) POS(ParamType, Bool)
    POS(ParamType, Byte) POS(ParamType, Byte2) POS(ParamType, Byte4) POS(ParamType, Byte8)
    POS(ParamType, Byte16) POS(ParamType, Byte32) POS(ParamType, Byte64) POS(ParamType, Byte128)
    POS(ParamType, Byte192) POS(ParamType, Float) POS(ParamType, Double) POS(ParamType, String)
    POS(ParamType, Data)
    // Action and Act count their raw values from 1; the position is one less.
    ORDER(Action, Get, static_cast<int>(Action::Get) - 1) ORDER(Action, Set, static_cast<int>(Action::Set) - 1)
    ORDER(Action, DirectSet, static_cast<int>(Action::DirectSet) - 1)
    ORDER(Action, DirectGet, static_cast<int>(Action::DirectGet) - 1)
    ORDER(Act, Get, static_cast<int>(Act::Get) - 1) ORDER(Act, Set, static_cast<int>(Act::Set) - 1)
    POS(ChipType, PXLD) POS(ChipType, Vosk2) POS(FWTech, Single) POS(FWTech, Dual)
    POS(ImageType, None) POS(ImageType, Parameters) POS(ImageType, Firmware) POS(ImageType, Data)
    POS(ImageType, Persist) POS(CommandType, Direct) POS(CommandType, Buffered)
    POS(PacketFormat, Default) POS(PacketFormat, Raw)
    POS(Settings, AutoImageUpdate) POS(Settings, Env) POS(Settings, Warn) POS(Settings, Error)
    POS(Settings, Msg) POS(Settings, LowBusSpeed) POS(Settings, QueueSetCurrent)
    POS(Transport, Unknown) POS(Transport, Usb) POS(Transport, Bluetooth)
#undef POS
#undef ORDER
    if (e == "ParamType")
        a.raw = rawValue(static_cast<ParamType>(a.position));
    // Adding 1 undoes the offset ORDER applied and restores the enum value before its raw value is
    // read. DirectGet has position 3, so the code casts 4 to Action and gets raw 4.
    if (e == "Action")
        a.raw = rawValue(static_cast<Action>(a.position + 1));
    // Act uses the same offset: Set has position 1, so the code casts 2 to Act and gets raw 2.
    if (e == "Act")
        a.raw = rawValue(static_cast<Act>(a.position + 1));
    // ImageType raw values equal their positions, so Persist at 4 reads back raw 4.
    if (e == "ImageType")
        a.raw = rawValue(static_cast<ImageType>(a.position));
    return a;
}

} // namespace

// Each row is checked against actual(), and the trace names the case so a failing row can be found
// inside the loop.
TEST(VoskDefinitions, PublicEnumPositionsAndRawValues)
{
    for (const auto& c : kPublicCases) {
        SCOPED_TRACE(std::string(c.enumName) + "::" + c.caseName);
        const Actual a = actual(c.enumName, c.caseName);
        EXPECT_EQ(a.position, c.position);
        EXPECT_EQ(a.raw, c.raw);
    }
    // The case names used in log lines follow the same order.
    EXPECT_STREQ(toString(Status::NoActiveAccessory), "NoActiveAccessory");
    EXPECT_STREQ(toString(StatusEvent::CurrentAccessory), "CurrentAccessory");
    EXPECT_STREQ(toString(Action::DirectGet), "DirectGet");
}

// Raw values outside an enum's cases yield nothing. Action accepts 1 to 4, so 0 and 5 fail. Act
// accepts 1 and 2. ParamType stops at 16 (Data) and ImageType at 4 (Persist). FWTech converts from
// its case name as text with case-sensitive matching, so "single" fails, and rawValue gives that
// text back.
TEST(VoskDefinitions, FromRawConversionsYieldNothingOutsideTheirCases)
{
    EXPECT_FALSE(actionFromRaw(0));
    EXPECT_FALSE(actionFromRaw(5));
    EXPECT_EQ(actionFromRaw(4), Action::DirectGet);
    EXPECT_EQ(actFromRaw(2), Act::Set);
    EXPECT_FALSE(actFromRaw(3));
    EXPECT_EQ(paramTypeFromRaw(16), ParamType::Data);
    EXPECT_FALSE(paramTypeFromRaw(17));
    EXPECT_EQ(imageTypeFromRaw(4), ImageType::Persist);
    EXPECT_FALSE(imageTypeFromRaw(5));
    EXPECT_EQ(fwTechFromRaw("Single"), FWTech::Single);
    EXPECT_EQ(fwTechFromRaw("Dual"), FWTech::Dual);
    EXPECT_FALSE(fwTechFromRaw("single"));
    EXPECT_EQ(rawValue(FWTech::Dual), "Dual");
}

// Commands raw values are not contiguous: -2 is None, 0x7F is Reset and 155 is UpdateImage, while
// -1, 8, 16, 26 and 156 map to no case. allCommands lists 59 cases, starting with None and ending
// with UpdateImage. cmdResponse rejects 9 and adminEvent rejects 17. Operations, Sequences and
// FrmWrkStatusEvent are pinned by their integer values.
TEST(VoskDefinitions, InternalEnumsFromRaw)
{
    EXPECT_EQ(commandsFromRaw(-2), Commands::None);
    for (int bad : {-1, 8, 16, 26, 156})
        EXPECT_FALSE(commandsFromRaw(bad)) << bad;
    EXPECT_EQ(commandsFromRaw(155), Commands::UpdateImage);
    EXPECT_EQ(commandsFromRaw(0x7F), Commands::Reset);
    EXPECT_EQ(allCommands().size(), 59u);
    EXPECT_EQ(allCommands().front(), Commands::None);
    EXPECT_EQ(allCommands().back(), Commands::UpdateImage);

    EXPECT_FALSE(cmdResponseFromRaw(9));
    EXPECT_EQ(cmdResponseFromRaw(8), cmdResponse::Retry);
    EXPECT_EQ(adminEventFromRaw(16), adminEvent::PendingEnumeration);
    EXPECT_FALSE(adminEventFromRaw(17));
    EXPECT_EQ(static_cast<int>(Operations::TunnelStatus), 46);
    EXPECT_EQ(static_cast<int>(Sequences::ReuseImage), 22);
    EXPECT_EQ(static_cast<int>(FrmWrkStatusEvent::EndIncoming), 16);
}

// Value holds numbers, text, bytes and accessory records. Read as unsigned, -1 wraps to
// 0xFFFFFFFFFFFFFFFF. 2.9 truncates to 2, 1e300 clamps to INT64_MAX, and true counts as a number
// with value 1. Text is not a number and reads as 0. Bytes and the AccessoryInfo pointer come back
// equal, and a default Value is null.
TEST(VoskDefinitions, ValueConvertsNumbersAndKeepsTextAndBytes)
{
    EXPECT_EQ(Value(-5).toInt(), -5);
    EXPECT_EQ(Value(-1).toUInt(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(Value(7u).toInt(), 7);
    EXPECT_EQ(Value(2.9).toInt(), 2);
    EXPECT_EQ(Value(1e300).toInt(), INT64_MAX);
    EXPECT_TRUE(Value(true).isNumber());
    EXPECT_EQ(Value(true).toUInt(), 1u);
    EXPECT_TRUE(Value(3).toBool());
    EXPECT_FALSE(Value(0.0).toBool());
    EXPECT_EQ(Value("abc").toText(), "abc");
    EXPECT_FALSE(Value("abc").isNumber());
    EXPECT_EQ(Value("abc").toInt(), 0);
    EXPECT_EQ(Value(Bytes{1, 2}).toBytes(), (Bytes{1, 2}));
    EXPECT_TRUE(Value().isNull());
    auto info = std::make_shared<AccessoryInfo>();
    EXPECT_EQ(Value(info).toAccessoryInfo(), info);
}

// A new AccessoryInfo starts on Usb, Vosk2 and Single, unconnected and not ready, without hardware
// details, and with both image maps and fwInfo allocated. The image maps are separate objects:
// writing 7 into imageMap0's paramsSize leaves imageMap1 at 0.
TEST(VoskDefinitions, NewRecordsHoldTheirDefaults)
{
    AccessoryInfo info;
    EXPECT_EQ(info.transport, Transport::Usb);
    EXPECT_EQ(info.chipGeneration, ChipType::Vosk2);
    EXPECT_EQ(info.fwTech, FWTech::Single);
    EXPECT_EQ(info.accessoryId, 0);
    EXPECT_FALSE(info.connected || info.reConnected || info.ready);
    EXPECT_TRUE(info.name.empty() && info.bundleId.empty());
    EXPECT_FALSE(info.HwDetails);
    ASSERT_TRUE(info.imageMap0 && info.imageMap1 && info.fwInfo);
    EXPECT_NE(info.imageMap0, info.imageMap1);
    info.imageMap0->paramsSize = 7;
    EXPECT_EQ(info.imageMap1->paramsSize, 0u);
    EXPECT_FALSE(info.fwInfo->appActive);

    // USB details are alternative 0 of the variant that HwDetails holds once assigned.
    info.HwDetails = UsbHWDetails{0x170D, 2};
    EXPECT_EQ(info.HwDetails->index(), 0u);

    // HidAccessory revisions start as "0.0.0" with module 0x41. A new InternalAccessory instead
    // uses module 0x40, starts not ready, has transport Unknown rather than AccessoryInfo's Usb,
    // and has no tunnel header.
    HidAccessory hid;
    EXPECT_EQ(hid.firmwareRev, "0.0.0");
    EXPECT_EQ(hid.hardwareRev, "0.0.0");
    EXPECT_EQ(hid.accStringsModuleId, 0x41);
    InternalAccessory entry;
    EXPECT_EQ(entry.appModuleId, 0x40);
    EXPECT_EQ(entry.ready, adminEvent::AccessoryNotReady);
    EXPECT_EQ(entry.transport, Transport::Unknown);
    EXPECT_FALSE(entry.tunnelHeader);
}
