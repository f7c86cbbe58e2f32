// Built-in command tables: every definition as a snapshot of its ids,
// module, framing, formats and template bytes.

#include "AccessoryCommands.h"
#include "AccessoryEngine.h"
#include "InternalCommands.h"
#include "VoskTestSupport.h"

using namespace VoskLink;
using VoskTest::hex;
using VoskTest::zeros;

namespace {

// Renders a ParamFormat as one string so the tables below can state expected formats as text, and
// a failing EXPECT_EQ shows both sides readably. For inputFormat {UInt32}, outputNames
// {"HWVersion"}, outputFormat {UInt32} and size 4 the result is "in[UInt32] out[HWVersion:UInt32]
// size 4".
std::string describeFormat(const std::shared_ptr<ParamFormat>& f)
{
    // A null format renders as "-", which is how a row marks a command that has no set or no get
    // format.
    if (!f)
        return "-";
    std::string s = "in[";
    // Types are joined with commas and no leading separator, so an empty input list gives "in[]".
    for (size_t i = 0; i < f->inputFormat.size(); ++i)
        s += std::string(i ? "," : "") + toString(f->inputFormat[i]);
    s += "] out[";
    // Names and types are paired as name:type only when the two lists have equal length. Otherwise
    // both lists are printed apart so the mismatch stays visible, as in the Internal rows, where
    // one name meets no types and the text reads "out[names=StartEnumerate types=]".
    if (f->outputNames.size() == f->outputFormat.size()) {
        for (size_t i = 0; i < f->outputNames.size(); ++i)
            s += std::string(i ? "," : "") + f->outputNames[i] + ":" + toString(f->outputFormat[i]);
    } else {
        s += "names=";
        for (size_t i = 0; i < f->outputNames.size(); ++i)
            s += std::string(i ? "," : "") + f->outputNames[i];
        s += " types=";
        for (size_t i = 0; i < f->outputFormat.size(); ++i)
            s += std::string(i ? "," : "") + toString(f->outputFormat[i]);
    }
    // The size goes last in decimal and is taken from the format's own size field, not added up
    // from the listed types.
    return s + "] size " + std::to_string(f->size);
}

// Expected state of one command definition, found by bank name and command name and compared field
// by field in EveryBankDefinition. setFormat and getFormat hold describeFormat text, or "-" where
// the definition has none.
struct BankRow {
    const char* bank;
    const char* name;
    int group;
    int id;
    int module;
    // In this table every Direct row has payload 0, so its command is only the 16-byte header, and
    // every Buffered row has a nonzero payload.
    CommandType type;
    const char* setFormat;
    const char* getFormat;
    const char* header; // the first 16 template bytes
    size_t payload;     // zero bytes after them
};

// Expected definitions across four banks. A bank's rows need not be adjacent, as the Vosk2BtLdr
// row ImageSetSelect after AppBank shows, because each row is found by name. The test also counts
// rows per bank, so a command added to a definer needs a row here. Each template is header plus
// payload zeros, e.g. FlashWrite 16 + 128 = 144 bytes. PxldBtLdr AppAuthStatus and
// FlashAccessStatus share group 0 and id 0x22, and both must still be found by name.
const std::vector<BankRow> kBankRows = {
    {"Vosk2BtLdr", "HWVersion", 0, 0x01, 0x41, CommandType::Direct, "-", "in[UInt32] out[HWVersion:UInt32] size 4", "00000000 08 41 00 00 01 00 0000 00000000", 0},
    {"Vosk2BtLdr", "BootloaderVersion", 0, 0x02, 0x41, CommandType::Direct, "-", "in[UInt32] out[BootloaderVersion:UInt32] size 4", "00000000 08 41 00 00 02 00 0000 00000000", 0},
    {"Vosk2BtLdr", "SerialNumber", 0, 0x03, 0x41, CommandType::Buffered, "-", "in[] out[SerialNumber:Byte32] size 32", "00000000 08 41 80 00 0000 00 03 20 000000", 32},
    {"Vosk2BtLdr", "ModelName", 0, 0x04, 0x41, CommandType::Buffered, "-", "in[] out[ModelName:String] size 64", "00000000 08 41 80 00 0000 00 04 40 000000", 64},
    {"Vosk2BtLdr", "AccHWVersion", 0, 0x11, 0x41, CommandType::Direct, "-", "in[] out[AccHWVersion:UInt32] size 4", "00000000 08 41 00 00 11 00 0000 00000000", 0},
    {"Vosk2BtLdr", "AccFWVersion", 0, 0x12, 0x41, CommandType::Direct, "-", "in[] out[AccFWVersion:UInt32] size 4", "00000000 08 41 00 00 12 00 0000 00000000", 0},
    {"Vosk2BtLdr", "AccManufacturer", 0, 0x13, 0x41, CommandType::Buffered, "in[String] out[AccManufacturer:String] size 64", "in[Byte64] out[AccManufacturer:Byte64] size 64", "00000000 08 41 80 00 0000 00 13 40 000000", 64},
    {"Vosk2BtLdr", "AccProductName", 0, 0x14, 0x41, CommandType::Buffered, "in[String] out[AccProductName:String] size 64", "in[Byte128] out[AccProductName:Byte128] size 128", "00000000 08 41 80 00 0000 00 14 80 000000", 128},
    {"Vosk2BtLdr", "AccModelName", 0, 0x15, 0x41, CommandType::Buffered, "in[String] out[AccModelName:String] size 64", "in[Byte64] out[AccModelName:Byte64] size 64", "00000000 08 41 80 00 0000 00 15 40 000000", 64},
    {"Vosk2BtLdr", "AppSerialNumber", 0, 0x16, 0x40, CommandType::Buffered, "-", "in[] out[AppSerialNumber:Byte32] size 32", "00000000 08 40 80 00 0000 00 16 20 000000", 32},
    {"Vosk2BtLdr", "EAProtocolName", 0, 0x17, 0x41, CommandType::Buffered, "in[String] out[EAProtocolName:String] size 64", "in[Byte64] out[EAProtocolName:Byte64] size 64", "00000000 08 41 80 00 0000 00 17 40 000000", 64},
    {"Vosk2BtLdr", "CommitConfigParams", 0, 0x1F, 0x41, CommandType::Direct, "in[UInt32] out[CommitConfigParams:UInt32] size 4", "-", "00000000 08 41 00 00 1F 00 0000 01000000", 0},
    {"Vosk2BtLdr", "ExecMode", 0, 0x20, 0x40, CommandType::Buffered, "-", "in[] out[ExecMode:UInt32] size 4", "00000000 08 40 80 00 0000 00 20 04 000000", 4},
    {"Vosk2BtLdr", "AppAuthStatus", 0, 0x22, 0x40, CommandType::Direct, "-", "in[] out[AppAuthStatus:UInt32] size 4", "00000000 08 40 00 00 22 00 0000 00000000", 0},
    {"Vosk2BtLdr", "AppAuthChallenge", 0, 0x23, 0x40, CommandType::Buffered, "-", "in[] out[AppAuthChallenge:Byte16] size 16", "00000000 08 40 80 00 0000 00 23 10 000000", 16},
    {"Vosk2BtLdr", "AppAuthResponse", 0, 0x24, 0x40, CommandType::Buffered, "in[Byte16] out[AppAuthResponse:Byte16] size 16", "-", "00000000 08 40 80 00 0000 00 24 10 000000", 16},
    {"Vosk2BtLdr", "JumpToBootloader", 0, 0x25, 0x40, CommandType::Buffered, "in[UInt32] out[JumpToBootloader:UInt32] size 4", "-", "00000000 08 40 80 00 0000 00 25 04 000000", 4},
    {"Vosk2BtLdr", "ImageInfo", 0, 0x29, 0x40, CommandType::Buffered, "-", "in[Byte4] out[addr:Byte4,size:Byte4,rev:Byte,min:Byte,maj:Byte] size 11", "00000000 08 40 80 00 0000 00 29 0B 000000", 11},
    {"Vosk2BtLdr", "FlashAccessStatus", 0, 0x72, 0x41, CommandType::Direct, "-", "in[UInt32] out[FlashAccessStatus:UInt32] size 4", "00000000 08 41 00 00 72 00 0000 00000000", 0},
    {"Vosk2BtLdr", "FlashAccessChallenge", 0, 0x73, 0x41, CommandType::Buffered, "-", "in[Byte16] out[FlashAccessChallenge:Byte16] size 16", "00000000 08 41 80 00 0000 00 73 10 000000", 16},
    {"Vosk2BtLdr", "FlashAccessResponse", 0, 0x74, 0x41, CommandType::Buffered, "in[Byte16] out[FlashAccessResponse:Byte16] size 16", "-", "00000000 08 41 80 00 0000 00 74 10 000000", 16},
    {"Vosk2BtLdr", "FlashRead", 0, 0x75, 0x41, CommandType::Buffered, "in[Byte128] out[FlashErase:Byte128] size 128", "-", "00000000 08 41 80 00 0000 00 75 80 000000", 128},
    {"Vosk2BtLdr", "FlashErase", 0, 0x76, 0x41, CommandType::Direct, "in[UInt32] out[FlashErase:UInt32] size 4", "-", "00000000 08 41 00 00 76 00 0000 00000000", 0},
    {"Vosk2BtLdr", "FlashWrite", 0, 0x77, 0x41, CommandType::Buffered, "in[Byte128] out[FlashWrite:Byte128] size 128", "-", "00000000 08 41 80 00 0000 00 77 80 000000", 128},
    {"Vosk2BtLdr", "FlashVerify", 0, 0x78, 0x41, CommandType::Buffered, "in[UInt32] out[FlashVerify:UInt32] size 4", "-", "00000000 08 41 80 00 0000 00 78 04 000000", 4},
    {"Vosk2BtLdr", "FlashCommit", 0, 0x79, 0x41, CommandType::Buffered, "in[Byte4,Byte4,Byte4,Byte4,Byte4] out[type:Byte,size:Byte,rev:Byte,minor:Byte,major:Byte] size 5", "in[Byte4] out[addr:Byte4,size:Byte4,rev:Byte,min:Byte,maj:Byte] size 11", "00000000 08 41 80 00 0000 00 79 0B 000000", 11},
    {"Vosk2BtLdr", "BootControl", 0, 0x7E, 0x41, CommandType::Direct, "in[UInt32] out[BootControl:UInt32] size 4", "-", "00000000 08 41 00 00 7E 00 0000 00000000", 0},
    {"Vosk2BtLdr", "Reset", 0, 0x7F, 0x41, CommandType::Direct, "in[UInt32] out[Reset:UInt32] size 4", "-", "00000000 08 41 00 00 7F 00 0000 00000000", 0},
    {"Vosk2BtLdr", "TunnelStatus", 68, 0x02, 0x41, CommandType::Direct, "-", "in[UInt32] out[TunnelStatus:UInt32] size 4", "00000000 08 41 00 00 02 44 0000 00000000", 0},
    {"Vosk2BtLdr", "TunnelStatusStub", 255, 0xFF, 0x41, CommandType::Buffered, "-", "in[UInt32] out[TunnelStatus:UInt32] size 4", "00000000 08 41 80 00 0000 FF FF 04 000000", 4},
    {"Internal", "Enumerate", 1, 0x01, 0x41, CommandType::Direct, "-", "in[UInt32] out[names=StartEnumerate types=] size 4", "00000000 08 41 00 00 01 01 0000 00000000", 0},
    {"Internal", "SetCurrent", 1, 0x02, 0x41, CommandType::Direct, "-", "in[Byte] out[names=SetCurrentAcc types=] size 4", "00000000 08 41 00 00 02 01 0000 00000000", 0},
    {"PxldBtLdr", "Manufacturer", 0, 0x02, 0x40, CommandType::Buffered, "in[Byte32] out[Manufacturer:String] size 32", "-", "00000000 08 40 80 00 0000 00 02 20 000000", 32},
    {"PxldBtLdr", "ModelName", 0, 0x03, 0x40, CommandType::Buffered, "in[Byte32] out[ModelName:String] size 32", "-", "00000000 08 40 80 00 0000 00 03 20 000000", 32},
    {"PxldBtLdr", "SerialNumber", 0, 0x04, 0x40, CommandType::Buffered, "in[Byte64] out[SerialNumber:Byte64] size 64", "-", "00000000 08 40 80 00 0000 00 04 40 000000", 64},
    {"PxldBtLdr", "HWVersion", 0, 0x05, 0x40, CommandType::Buffered, "in[Byte32] out[HWVersion:String] size 32", "-", "00000000 08 40 80 00 0000 00 05 20 000000", 32},
    {"PxldBtLdr", "BootloaderVersion", 0, 0x06, 0x40, CommandType::Buffered, "in[Byte32] out[BootloaderVersion:String] size 32", "-", "00000000 08 40 80 00 0000 00 06 20 000000", 32},
    {"PxldBtLdr", "AccFWVersion", 0, 0x12, 0x40, CommandType::Direct, "in[UInt32] out[AccFWVersion:UInt32] size 4", "-", "00000000 08 40 00 00 12 00 0000 00000000", 0},
    {"PxldBtLdr", "AppSerialNumber", 0, 0x16, 0x40, CommandType::Buffered, "in[Byte64] out[AppSerialNumber:Byte64] size 64", "-", "00000000 08 40 80 00 0000 00 16 40 000000", 64},
    {"PxldBtLdr", "ChipProduct", 0, 0x1A, 0x40, CommandType::Buffered, "in[Byte32] out[ChipProduct:String] size 32", "-", "00000000 08 40 80 00 0000 00 1A 20 000000", 32},
    {"PxldBtLdr", "ChipManufacturer", 0, 0x1B, 0x40, CommandType::Buffered, "in[Byte32] out[ChipManufacturer:String] size 32", "-", "00000000 08 40 80 00 0000 00 1B 20 000000", 32},
    {"PxldBtLdr", "ChipModelNumber", 0, 0x1C, 0x40, CommandType::Buffered, "in[Byte32] out[ChipModelNumber:String] size 32", "-", "00000000 08 40 80 00 0000 00 1C 20 000000", 32},
    {"PxldBtLdr", "ChipSerialNumber", 0, 0x1D, 0x40, CommandType::Buffered, "in[Byte32] out[ChipSerialNumber:String] size 32", "-", "00000000 08 40 80 00 0000 00 1D 20 000000", 32},
    {"PxldBtLdr", "ChipBootNumber", 0, 0x1E, 0x40, CommandType::Buffered, "in[Byte16] out[ChipBootNumber:String] size 16", "-", "00000000 08 40 80 00 0000 00 1E 10 000000", 16},
    {"PxldBtLdr", "ChipHWVersion", 0, 0x1F, 0x40, CommandType::Direct, "in[Byte32] out[ChipSerialNumber:String] size 4", "-", "00000000 08 40 00 00 1F 00 0000 00000000", 0},
    {"PxldBtLdr", "ExecMode", 0, 0x20, 0x40, CommandType::Buffered, "in[] out[ExecMode:UInt32] size 4", "-", "00000000 08 40 80 00 0000 00 20 04 000000", 4},
    {"PxldBtLdr", "SImageType", 0, 0x21, 0x40, CommandType::Buffered, "in[UInt32] out[ImageType:UInt32] size 4", "-", "00000000 08 40 80 00 0000 00 21 04 000000", 4},
    {"PxldBtLdr", "AppAuthStatus", 0, 0x22, 0x40, CommandType::Buffered, "in[UInt32] out[AppAuthStatus:UInt32] size 4", "-", "00000000 08 40 80 00 0000 00 22 04 000000", 4},
    {"PxldBtLdr", "AppAuthChallenge", 0, 0x23, 0x40, CommandType::Buffered, "in[Byte16] out[AppAuthChallenge:Byte16] size 16", "-", "00000000 08 40 80 00 0000 00 23 10 000000", 16},
    {"PxldBtLdr", "AppAuthResponse", 0, 0x24, 0x40, CommandType::Buffered, "in[Byte16] out[AppAuthResponse:Byte16] size 16", "-", "00000000 08 40 80 00 0000 00 24 10 000000", 16},
    {"PxldBtLdr", "Jump2Bootloader", 0, 0x25, 0x40, CommandType::Buffered, "in[UInt32] out[J2Btl:UInt32] size 4", "-", "00000000 08 40 80 00 0000 00 25 04 000000", 4},
    {"PxldBtLdr", "AppShutdown", 0, 0x7F, 0x40, CommandType::Buffered, "in[UInt32] out[AppShutdown:UInt32] size 4", "-", "00000000 08 40 80 00 0000 00 7F 04 000000", 4},
    {"PxldBtLdr", "FlashAccessStatus", 0, 0x22, 0x40, CommandType::Buffered, "in[UInt32] out[AppAuthStatus:UInt32] size 4", "-", "00000000 08 40 80 00 0000 00 22 04 000000", 4},
    {"PxldBtLdr", "FlashErase", 0, 0x26, 0x40, CommandType::Buffered, "in[UInt32] out[FlashErase:UInt32] size 4", "-", "00000000 08 40 80 00 0000 00 26 04 000000", 4},
    {"PxldBtLdr", "FlashWrite", 0, 0x27, 0x40, CommandType::Buffered, "in[Byte128] out[FlashWrite:Byte128] size 128", "-", "00000000 08 40 80 00 0000 00 27 80 000000", 128},
    {"PxldBtLdr", "FlashVerify", 0, 0x2C, 0x40, CommandType::Buffered, "in[UInt32,UInt32] out[EraseSector:UInt32,CRC:UInt32] size 8", "-", "00000000 08 40 80 00 0000 00 2C 08 000000", 8},
    {"PxldBtLdr", "FlashCommit", 0, 0x29, 0x40, CommandType::Buffered, "in[Byte4] out[FlashCommit:Byte4] size 4", "-", "00000000 08 40 80 00 0000 00 29 04 000000", 4},
    {"PxldBtLdr", "BootControl", 0, 0x2A, 0x40, CommandType::Buffered, "in[UInt32] out[BootControl:UInt32] size 4", "-", "00000000 08 40 80 00 0000 00 2A 04 000000", 4},
    {"AppBank", "ANC", 0, 0x85, 0x41, CommandType::Buffered, "in[Byte32] out[ANC:Byte4] size 4", "-", "00000000 08 41 80 00 0000 00 85 04 000000", 4},
    {"Vosk2BtLdr", "ImageSetSelect", 65, 0x7B, 0x41, CommandType::Direct, "in[UInt32] out[type:UInt32] size 4", "in[] out[addr:UInt32] size 4", "00000000 08 41 00 00 7B 41 0000 00000000", 0},
};

// Expected state of one framework command, found by name in the AccessoryCommands table. An empty
// header means the command bytes must be empty. nameField is compared with the command's name
// field and is empty on every row except FlashWrite. pause is set only on AppAuthResponse and
// FlashAccessResponse.
struct NamedRow {
    const char* name;
    int opcode;
    const char* header; // empty: no template
    size_t payload;
    bool direct;
    bool pause;
    const char* nameField;
    const char* setFormat;
    const char* getFormat;
    bool sameFormat; // set and get format are one object
};

// Row order is part of the test: OpcodeDictionary compares Vosk2BtldrCommands() with these rows
// index by index, and the 53 rows must also match the nameCommands count in
// EveryNamedFrameworkCommand. Rows without a template expect setFormat "in[] out[] size 0" and no
// getFormat. ImageInfo describes its set and get formats identically yet has sameFormat false, so
// the check is format identity, not equal content.
const std::vector<NamedRow> kNamedRows = {
    {"Loopback", 0x00, "", 0, true, false, "", "in[Data] out[Loopback:Data] size 128", "in[Data] out[Loopback:Data] size 128", true},
    {"HardwareVersion", 0x01, "", 0, true, false, "", "in[Byte4] out[HWVersion:Byte4] size 4", "in[Byte4] out[HWVersion:Byte4] size 4", true},
    {"BootloaderVersion", 0x02, "00000000 08 41 00 00 02 00 0000 00000000", 0, true, false, "", "in[Byte4] out[BtlVersion:Byte4] size 4", "in[Byte4] out[BtlVersion:Byte4] size 4", true},
    {"SerialNumber", 0x03, "00000000 08 41 80 00000000 03 40 000000", 64, false, false, "", "in[Byte64] out[SerialNumber:Byte64] size 64", "in[Byte64] out[SerialNumber:Byte64] size 64", true},
    {"ModelName", 0x04, "00000000 08 41 80 00000000 04 40 000000", 64, false, false, "", "in[] out[ModelName:String] size 64", "in[] out[ModelName:String] size 64", true},
    {"FlashStatus", 0x05, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"FlashDI", 0x06, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"FlashDO", 0x07, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"AccHWVersion", 0x11, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"AccFWVersion", 0x12, "00000000 08 41 00 00 12 00 0000 00000000", 0, true, false, "", "in[Byte4] out[AccFWVersion:Byte4] size 4", "in[Byte4] out[AccFWVersion:Byte4] size 4", true},
    {"AccManufacturer", 0x13, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"AccProductName", 0x14, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"AccModelName", 0x15, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"AccSerialNumber", 0x16, "00000000 08 40 80 00000000 16 40 000000", 64, false, false, "", "in[Byte64] out[AppSerialNumber:Byte64] size 64", "in[Byte64] out[AppSerialNumber:Byte64] size 64", true},
    {"AccEAProtocolName", 0x17, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"AccAppBundleId", 0x18, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"AccRequestAppLaunch", 0x19, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"CommitConfigParams", 0x1F, "00000000 08 41 00 00 1F 00 0000 01000000", 0, true, false, "", "in[Byte4] out[CommitConfigPrams:Byte4] size 4", "in[Byte4] out[CommitConfigPrams:Byte4] size 4", true},
    {"ExecMode", 0x20, "00000000 08 40 80 00000000 20 04 000000", 4, false, false, "", "in[Byte4] out[ExecMode:Byte4] size 4", "in[Byte4] out[ExecMode:Byte4] size 4", true},
    {"AppAuthStatus", 0x22, "00000000 08 40 00 00 22 00 0000 00000000", 0, true, false, "", "in[Byte4] out[AppAuthStatus:Byte4] size 4", "in[Byte4] out[AppAuthStatus:Byte4] size 4", true},
    {"AppAuthChallenge", 0x23, "00000000 08 40 80 00000000 23 10 000000", 16, false, false, "", "in[Byte16] out[AppAuthChallenge:Byte16] size 16", "in[Byte16] out[AppAuthChallenge:Byte16] size 16", true},
    {"AppAuthResponse", 0x24, "00000000 08 40 80 00000000 24 10 000000", 16, false, true, "", "in[Byte16] out[AppAuthResponse:Byte16] size 16", "in[Byte16] out[AppAuthResponse:Byte16] size 16", true},
    {"JumpToBootloader", 0x25, "00000000 08 40 02 00 00000025 00000000", 0, false, false, "", "in[Byte4] out[J2Btl:Byte4] size 4", "in[Byte4] out[J2Btl:Byte4] size 4", true},
    {"ImageInfo", 0x29, "00000000 08 40 80 00000000 29 0B 000000", 11, false, false, "", "in[Byte4] out[addr:Byte4,size:Byte4,rev:Byte,min:Byte,maj:Byte] size 11", "in[Byte4] out[addr:Byte4,size:Byte4,rev:Byte,min:Byte,maj:Byte] size 11", false},
    {"JumpToApp", 0x2A, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagDVMChannel", 0x31, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagDVMRead", 0x32, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagGPIOSelect", 0x33, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagGPIOPinCfg", 0x34, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagGPIOValue", 0x35, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagEnableClockOutput", 0x36, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagI2CClockRate", 0x37, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagI2CSetSlaveAddress", 0x38, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagI2CRead", 0x39, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagI2CWrite", 0x3A, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagMBXCVRForce", 0x3B, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagVDDAuxAdj", 0x3C, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagJtagOverride", 0x3D, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagMBCMState", 0x3E, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagHWConfig", 0x3F, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"DiagHPVolume", 0x4E, "00000000 08 41 00 00 4E 00 0000 00000000", 0, true, false, "", "in[Float] out[Volume:Float] size 4", "in[Float] out[Volume:Float] size 4", true},
    {"FlashAccessStatus", 0x72, "00000000 08 41 00 00 72 00 0000 00000000", 0, true, false, "", "in[Byte4] out[FlashAccessStatus:Byte4] size 4", "in[Byte4] out[FlashAccessStatus:Byte4] size 4", true},
    {"FlashAccessChallenge", 0x73, "00000000 08 41 80 00000000 73 10 000000", 16, false, false, "", "in[Byte16] out[FlashAccessChallenge:Byte16] size 16", "in[Byte16] out[FlashAccessChallenge:Byte16] size 16", true},
    {"FlashAccessResponse", 0x74, "00000000 08 41 80 00000000 74 10 000000", 16, false, true, "", "in[Byte16] out[FlashAccessResponse:Byte16] size 16", "in[Byte16] out[FlashAccessResponse:Byte16] size 16", true},
    {"FlashRead", 0x75, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"FlashErase", 0x76, "00000000 08 41 00 00 76 00 0000 00000000", 0, true, false, "", "in[Byte4] out[FlashErase:Byte4] size 4", "in[Byte4] out[FlashErase:Byte4] size 4", true},
    {"FlashWrite", 0x77, "00000000 08 41 80 00000000 77 80 000000", 128, false, false, "FlashWrite", "in[Byte128] out[FlashWrite:Byte128] size 128", "in[Byte128] out[FlashWrite:Byte128] size 128", true},
    {"FlashVerify", 0x78, "00000000 08 41 82 00000000 78 04 000000", 4, false, false, "", "in[Byte4] out[FlashVerify:Byte4] size 4", "in[Byte4] out[FlashVerify:Byte4] size 4", true},
    {"FlashCommit", 0x79, "00000000 08 41 80 00000000 79 0B 000000", 11, false, false, "", "in[Byte4,Byte4,Byte4,Byte4,Byte4] out[type:Byte,size:Byte,rev:Byte,minor:Byte,major:Byte] size 5", "in[Byte4] out[addr:Byte4,size:Byte4,rev:Byte,min:Byte,maj:Byte] size 11", false},
    {"FlashLock", 0x7A, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"FlashControl", 0x7D, "", 0, true, false, "", "in[] out[] size 0", "-", false},
    {"BootControl", 0x7E, "00000000 08 41 03 00 7E000000 01000000", 0, true, false, "", "in[Byte4] out[Run2App:Byte4] size 4", "in[Byte4] out[Run2App:Byte4] size 4", true},
    {"Reset", 0x7F, "00000000 08 41 00 00 7F 00 0000 01000000", 0, true, false, "", "in[Byte4] out[resetStatus:Byte4] size 4", "in[Byte4] out[resetStatus:Byte4] size 4", true},
};

// Gives each test a fresh AccessoryEngine built over the fixture's settings and registered through
// setEngine. NothingIsDefinedWithoutTheEngineReference shows that the definers depend on that
// registration.
class VoskCommandTables : public VoskTest::VoskFixture {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because the engine is built from settings, which the base
        // fixture provides.
        VoskFixture::SetUp();
        eng = std::make_unique<AccessoryEngine>(settings);
        setEngine(eng.get());
    }
    void TearDown() override
    {
        // The engine is released before the base teardown, while the settings it was built over
        // still exist.
        eng.reset();
        VoskFixture::TearDown();
    }
    // Runs the four definers in one fixed order, so every test that calls it sees all four banks
    // and the same order of definitions.
    void defineAll()
    {
        defineVosk2Commands(*eng, *settings);
        definePXLDCommands(*eng);
        definePXLDAppCommands();
        addDualFWCommands(*eng);
    }
    // Owned here and handed to setEngine as a raw pointer, so that registration holds only until
    // TearDown resets it.
    std::unique_ptr<AccessoryEngine> eng;
};

} // namespace

// Checks every row against the live definitions. It then checks that each bank's supportedCommands
// count equals the rows tallied for it, so a definition missing from the table fails as well as a
// wrong one. The settings must see the same four banks.
TEST_F(VoskCommandTables, EveryBankDefinition)
{
    defineAll();
    // Slots: 0 Vosk2BtLdr, 1 Internal, 2 PxldBtLdr, 3 any other bank name, which in this table is
    // only AppBank.
    size_t perBank[4] = {};
    for (const auto& r : kBankRows) {
        // Labels each failure with bank/name, since every assertion in the loop shares one source
        // line.
        SCOPED_TRACE(std::string(r.bank) + "/" + r.name);
        auto bank = eng->bank(r.bank);
        // ASSERT ends the whole test on a missing bank or command, so the later rows and the count
        // checks do not run.
        ASSERT_TRUE(bank);
        auto def = bank->commands->find(r.name);
        ASSERT_TRUE(def);
        EXPECT_EQ(def->group, r.group);
        EXPECT_EQ(def->id, r.id);
        EXPECT_EQ(def->moduleId, r.module);
        EXPECT_EQ(def->cmdType, r.type);
        // No definition in the table is preemptible, so the row has no column for it.
        EXPECT_FALSE(def->preemptible);
        EXPECT_EQ(describeFormat(def->setFormat), r.setFormat);
        EXPECT_EQ(describeFormat(def->getFormat), r.getFormat);
        // The expected template is the row's header bytes followed by payload zero bytes.
        // SerialNumber becomes 16 + 32 = 48 bytes, and HWVersion is just its 16-byte header.
        EXPECT_EQ(def->command, VoskTest::cat(hex(r.header), zeros(r.payload)));
        const std::string b = r.bank;
        // Any bank name not matched here falls into slot 3.
        ++perBank[b == "Vosk2BtLdr" ? 0 : b == "Internal" ? 1 : b == "PxldBtLdr" ? 2 : 3];
    }
    // Nothing beyond the table.
    EXPECT_EQ(eng->supportedCommands("Vosk2BtLdr").size(), perBank[0]);
    EXPECT_EQ(eng->supportedCommands("Internal").size(), perBank[1]);
    EXPECT_EQ(eng->supportedCommands("PxldBtLdr").size(), perBank[2]);
    EXPECT_EQ(eng->supportedCommands("AppBank").size(), perBank[3]);
    // The banks are shared with the settings.
    EXPECT_EQ(settings->banks().size(), 4u);
}

// PxldBtLdr holds two commands with group 0 and id 0x22. Lookup by that key must give
// FlashAccessStatus, the one listed later in kBankRows, and not AppAuthStatus, although both stay
// reachable by name.
TEST_F(VoskCommandTables, LaterDefinitionOwnsASharedKey)
{
    defineAll();
    auto pxld = eng->bank("PxldBtLdr")->commands;
    EXPECT_EQ(pxld->getGenFormat(0, 0x22), pxld->find("FlashAccessStatus"));
    EXPECT_NE(pxld->getGenFormat(0, 0x22), pxld->find("AppAuthStatus"));
}

// LowBusSpeed is set before defining, and only Vosk2BtLdr is defined. FlashWrite then uses Byte64
// and a 16 + 64 = 80-byte template instead of the Byte128 and 144 bytes in kBankRows.
TEST_F(VoskCommandTables, FlashWritePayloadFollowsTheChunkSize)
{
    setEnv(*settings, Settings::LowBusSpeed, true);
    defineVosk2Commands(*eng, *settings);
    auto fw = eng->bank("Vosk2BtLdr")->commands->find("FlashWrite");
    EXPECT_EQ(describeFormat(fw->setFormat), "in[Byte64] out[FlashWrite:Byte64] size 64");
    EXPECT_EQ(fw->command.size(), 16u + 64u);
}

// Clears the engine reference the fixture registered. Even the definers handed *eng directly then
// add nothing to the engine or to the settings.
TEST_F(VoskCommandTables, NothingIsDefinedWithoutTheEngineReference)
{
    setEngine(nullptr);
    defineAll();
    EXPECT_TRUE(eng->banks().empty());
    EXPECT_TRUE(settings->banks().empty());
}

// Checks names and opcodes position by position. The size ASSERT runs first so the loop never
// indexes past either list.
TEST_F(VoskCommandTables, OpcodeDictionary)
{
    const auto& dict = Vosk2BtldrCommands();
    ASSERT_EQ(dict.size(), kNamedRows.size());
    for (size_t i = 0; i < dict.size(); ++i) {
        EXPECT_EQ(dict[i].first, kNamedRows[i].name);
        EXPECT_EQ(dict[i].second, kNamedRows[i].opcode) << dict[i].first;
    }
}

// initCommands must hand back the same table on each call. After defineNameCommands the table
// holds exactly 53 named commands, one per kNamedRows entry, and each is a framework command, not
// a generic one.
TEST_F(VoskCommandTables, EveryNamedFrameworkCommand)
{
    auto table = AccessoryCommands::initCommands();
    EXPECT_EQ(table, AccessoryCommands::initCommands());
    table->defineNameCommands();
    EXPECT_EQ(table->nameCommands().size(), 53u);
    for (const auto& r : kNamedRows) {
        SCOPED_TRACE(r.name);
        auto cmd = table->named(r.name);
        ASSERT_TRUE(cmd);
        // *r.header is false only for an empty header string, and in that case the command must
        // hold no bytes at all.
        const Bytes expected = *r.header ? VoskTest::cat(hex(r.header), zeros(r.payload)) : Bytes{};
        EXPECT_EQ(cmd->command, expected);
        EXPECT_EQ(cmd->direct, r.direct);
        EXPECT_EQ(cmd->pause, r.pause);
        EXPECT_EQ(cmd->name, r.nameField);
        EXPECT_TRUE(cmd->frameworkCmd);
        EXPECT_FALSE(cmd->generic);
        EXPECT_EQ(describeFormat(cmd->setFormat), r.setFormat);
        EXPECT_EQ(describeFormat(cmd->getFormat), r.getFormat);
        // Compares the two shared format pointers, not their text, so two equal-looking but
        // separate formats count as different.
        EXPECT_EQ(cmd->setFormat == cmd->getFormat, r.sameFormat);
    }
    // A rebuild starts from scratch.
    auto before = table->named("Reset");
    // A second defineNameCommands builds new entries. A Reset handle taken before no longer equals
    // the one returned afterwards, though its bytes are the same.
    table->defineNameCommands();
    EXPECT_NE(table->named("Reset"), before);
    EXPECT_EQ(table->named("Reset")->command, before->command);
}

// create builds a 16-byte header from its arguments and appends as many zero bytes as its last
// argument gives. So 0x29 with 11 gives 16 + 11 = 27 bytes, and 0x12 with 0 gives just the header.
TEST(VoskFrameworkTemplate, LayoutAndFormatGrowth)
{
    EXPECT_EQ(AccessoryCommands::create(0x29, 0x40, true, 11),
              VoskTest::cat(hex("00000000 08 40 80 00000000 29 0B 000000"), zeros(11)));
    EXPECT_EQ(AccessoryCommands::create(0x12, 0x41, false, 0), hex("00000000 08 41 00 00000000 12 00 000000"));

    // setFormat adds to an existing format rather than replacing it, so two Set calls with a
    // 4-byte triple give size 8. A Set call leaves getFormat empty. Get fills getFormat with 4,
    // and DirectGet then adds to that same slot, giving 8.
    AccessoryCommands::CommandsFormat cmd;
    const FormatTriple f{{ParamType::Byte4}, {"a"}, {ParamType::Byte4}};
    AccessoryCommands::setFormat(cmd, Action::Set, false, f);
    AccessoryCommands::setFormat(cmd, Action::Set, false, f);
    EXPECT_EQ(cmd.setFormat->size, 8u); // sizes add up
    EXPECT_FALSE(cmd.getFormat);
    AccessoryCommands::setFormat(cmd, Action::Get, false, f);
    ASSERT_TRUE(cmd.getFormat);
    EXPECT_EQ(cmd.getFormat->size, 4u);
    AccessoryCommands::setFormat(cmd, Action::DirectGet, false, f);
    EXPECT_EQ(cmd.getFormat->size, 8u);
}
