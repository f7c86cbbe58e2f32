/*
 * Registers the built-in command tables with the accessory engine and derives the framework's
 * name-to-opcode dictionary from the Commands enum. Each define function builds a list of Row
 * values and hands it to defineRows, which passes every row to AccessoryEngine::addToCommand; the
 * engine keeps the resulting bank and command records. Each define function first checks the
 * process-wide engine() and defines nothing while it is null. In defineVosk2Commands the rows come
 * in two batches so that CommitConfigParams is registered before its direct value is written into
 * its template.
 */
#include "InternalCommands.h"

#include "AccessoryEngine.h"

namespace VoskLink {

namespace {

using PT = ParamType;
constexpr auto kDirect = CommandType::Direct;
constexpr auto kBuffered = CommandType::Buffered;

// One table entry, with fields in the order addToCommand takes its arguments; an empty set or get
// optional means the command has no format for that action.
struct Row {
    const char* bank;
    const char* name;
    uint8_t group;
    uint8_t id;
    uint8_t module;
    CommandType type;
    std::optional<FormatTriple> set;
    std::optional<FormatTriple> get;
};

// Builds a format with a single output: one({PT::UInt32}, "HWVersion", PT::UInt32) gives inputs
// {UInt32}, output names {"HWVersion"} and output types {UInt32}, while an empty input list, as in
// one({}, "ModelName", PT::String), describes a command that sends no value.
FormatTriple one(std::vector<PT> in, const std::string& name, PT out)
{
    return FormatTriple{std::move(in), {name}, {out}};
}

// Format shared by the ImageInfo get and the FlashCommit get: one Byte4 input and five outputs,
// two Byte4 fields then three single bytes, with names and types paired by position.
FormatTriple imageInfo()
{
    return FormatTriple{{PT::Byte4},
                        {"addr", "size", "rev", "min", "maj"},
                        {PT::Byte4, PT::Byte4, PT::Byte, PT::Byte, PT::Byte}};
}

// Rows reach the engine in list order, and every one is registered with preempt false.
void defineRows(AccessoryEngine& eng, const std::vector<Row>& rows)
{
    // Results are not examined: a table entry that cannot be defined is a
    // fault of the table, not of the accessory.
    for (const auto& r : rows)
        eng.addToCommand(r.bank, r.name, r.group, r.id, r.module, r.type, false, r.set, r.get);
}

} // namespace

// Name and opcode for each Commands case whose raw value lies in 0..127; because allCommands
// follows the enum's ascending declaration order, this list is in opcode order too.
const std::vector<std::pair<std::string, uint8_t>>& Vosk2BtldrCommands()
{
    // Built on the first call only; the language initializes a function-local static once even
    // when first calls overlap.
    static const std::vector<std::pair<std::string, uint8_t>> table = [] {
        std::vector<std::pair<std::string, uint8_t>> t;
        for (Commands c : allCommands()) {
            const int raw = rawValue(c);
            // Drops None (raw -2) and the five cases above Reset's 127, such as AncAwarenessPreset
            // at 134, leaving 53 of the 59 cases.
            if (raw < 0 || raw > rawValue(Commands::Reset))
                continue;
            std::string name = toString(c);
            // Two spellings are replaced by the names the Vosk2BtLdr bank gives the same opcodes:
            // AccHWVErsion (17) becomes "AccHWVersion", the bank's 0x11 row, and ImageType (32)
            // becomes "ExecMode", the bank's 0x20 row.
            if (c == Commands::AccHWVErsion)
                name = "AccHWVersion";
            else if (c == Commands::ImageType)
                name = "ExecMode";
            t.emplace_back(name, static_cast<uint8_t>(raw));
        }
        return t;
    }();
    return table;
}

// Defines the Vosk2BtLdr bank and two Internal bank commands on eng; the null check reads the
// process-wide engine(), not eng.
void defineVosk2Commands(AccessoryEngine& eng, const Globals& myState)
{
    if (!engine())
        return;
    const char* B = "Vosk2BtLdr";
    // Element type of FlashWrite's chunk: a chunkSize of exactly 128 selects Byte128, and any
    // other value, 64 or 256 alike, selects Byte64.
    const PT chunk = myState.chunkSize == 128 ? PT::Byte128 : PT::Byte64;

    // First batch: identity and accessory-string commands, ending with CommitConfigParams.
    defineRows(eng, {
        {B, "HWVersion", 0, 0x01, 0x41, kDirect, std::nullopt, one({PT::UInt32}, "HWVersion", PT::UInt32)},
        {B, "BootloaderVersion", 0, 0x02, 0x41, kDirect, std::nullopt,
         one({PT::UInt32}, "BootloaderVersion", PT::UInt32)},
        {B, "SerialNumber", 0, 0x03, 0x41, kBuffered, std::nullopt, one({}, "SerialNumber", PT::Byte32)},
        {B, "ModelName", 0, 0x04, 0x41, kBuffered, std::nullopt, one({}, "ModelName", PT::String)},
        {B, "AccHWVersion", 0, 0x11, 0x41, kDirect, std::nullopt, one({}, "AccHWVersion", PT::UInt32)},
        {B, "AccFWVersion", 0, 0x12, 0x41, kDirect, std::nullopt, one({}, "AccFWVersion", PT::UInt32)},
        {B, "AccManufacturer", 0, 0x13, 0x41, kBuffered, one({PT::String}, "AccManufacturer", PT::String),
         one({PT::Byte64}, "AccManufacturer", PT::Byte64)},
        {B, "AccProductName", 0, 0x14, 0x41, kBuffered, one({PT::String}, "AccProductName", PT::String),
         one({PT::Byte128}, "AccProductName", PT::Byte128)},
        {B, "AccModelName", 0, 0x15, 0x41, kBuffered, one({PT::String}, "AccModelName", PT::String),
         one({PT::Byte64}, "AccModelName", PT::Byte64)},
        {B, "AppSerialNumber", 0, 0x16, 0x40, kBuffered, std::nullopt, one({}, "AppSerialNumber", PT::Byte32)},
        {B, "EAProtocolName", 0, 0x17, 0x41, kBuffered, one({PT::String}, "EAProtocolName", PT::String),
         one({PT::Byte64}, "EAProtocolName", PT::Byte64)},
        {B, "CommitConfigParams", 0, 0x1F, 0x41, kDirect,
         one({PT::UInt32}, "CommitConfigParams", PT::UInt32), std::nullopt},
    });
    // Must stay after the first batch: setDirectValue does nothing when the command is unknown in
    // the bank. The bool overload writes the flag into byte 12 of CommitConfigParams' prepared
    // template, so every later framing of that command carries it.
    setDirectValue(eng.banks(), B, "CommitConfigParams", true);

    // Second batch: mode, authentication, flash, boot and tunnel commands of Vosk2BtLdr, followed
    // by the Internal bank's Enumerate and SetCurrent.
    defineRows(eng, {
        {B, "ExecMode", 0, 0x20, 0x40, kBuffered, std::nullopt, one({}, "ExecMode", PT::UInt32)},
        {B, "AppAuthStatus", 0, 0x22, 0x40, kDirect, std::nullopt, one({}, "AppAuthStatus", PT::UInt32)},
        {B, "AppAuthChallenge", 0, 0x23, 0x40, kBuffered, std::nullopt, one({}, "AppAuthChallenge", PT::Byte16)},
        {B, "AppAuthResponse", 0, 0x24, 0x40, kBuffered, one({PT::Byte16}, "AppAuthResponse", PT::Byte16),
         std::nullopt},
        {B, "JumpToBootloader", 0, 0x25, 0x40, kBuffered, one({PT::UInt32}, "JumpToBootloader", PT::UInt32),
         std::nullopt},
        {B, "ImageInfo", 0, 0x29, 0x40, kBuffered, std::nullopt, imageInfo()},
        {B, "FlashAccessStatus", 0, 0x72, 0x41, kDirect, std::nullopt,
         one({PT::UInt32}, "FlashAccessStatus", PT::UInt32)},
        {B, "FlashAccessChallenge", 0, 0x73, 0x41, kBuffered, std::nullopt,
         one({PT::Byte16}, "FlashAccessChallenge", PT::Byte16)},
        {B, "FlashAccessResponse", 0, 0x74, 0x41, kBuffered,
         one({PT::Byte16}, "FlashAccessResponse", PT::Byte16), std::nullopt},
        {B, "FlashRead", 0, 0x75, 0x41, kBuffered, one({PT::Byte128}, "FlashErase", PT::Byte128), std::nullopt},
        {B, "FlashErase", 0, 0x76, 0x41, kDirect, one({PT::UInt32}, "FlashErase", PT::UInt32), std::nullopt},
        {B, "FlashWrite", 0, 0x77, 0x41, kBuffered, one({chunk}, "FlashWrite", chunk), std::nullopt},
        {B, "FlashVerify", 0, 0x78, 0x41, kBuffered, one({PT::UInt32}, "FlashVerify", PT::UInt32), std::nullopt},
        {B, "FlashCommit", 0, 0x79, 0x41, kBuffered,
         FormatTriple{{PT::Byte4, PT::Byte4, PT::Byte4, PT::Byte4, PT::Byte4},
                      {"type", "size", "rev", "minor", "major"},
                      {PT::Byte, PT::Byte, PT::Byte, PT::Byte, PT::Byte}},
         imageInfo()},
        {B, "BootControl", 0, 0x7E, 0x41, kDirect, one({PT::UInt32}, "BootControl", PT::UInt32), std::nullopt},
        {B, "Reset", 0, 0x7F, 0x41, kDirect, one({PT::UInt32}, "Reset", PT::UInt32), std::nullopt},
        {B, "TunnelStatus", 0x44, 0x02, 0x41, kDirect, std::nullopt,
         one({PT::UInt32}, "TunnelStatus", PT::UInt32)},
        {B, "TunnelStatusStub", 0xFF, 0xFF, 0x41, kBuffered, std::nullopt,
         one({PT::UInt32}, "TunnelStatus", PT::UInt32)},
        {"Internal", "Enumerate", 1, 0x01, 0x41, kDirect, std::nullopt,
         FormatTriple{{PT::UInt32}, {"StartEnumerate"}, {}}},
        {"Internal", "SetCurrent", 1, 0x02, 0x41, kDirect, std::nullopt,
         FormatTriple{{PT::Byte}, {"SetCurrentAcc"}, {}}},
    });
}

// Defines the PxldBtLdr bank; since every entry goes through the row helper, all share group 0 and
// module 0x40 and carry only a set format.
void definePXLDCommands(AccessoryEngine& eng)
{
    if (!engine())
        return;
    const char* B = "PxldBtLdr";
    // Captures B by reference, which holds because the lambda is used only within this call.
    const auto row = [&](const char* name, uint8_t id, CommandType type, FormatTriple set) {
        return Row{B, name, 0, id, 0x40, type, std::move(set), std::nullopt};
    };
    defineRows(eng, {
        row("Manufacturer", 0x02, kBuffered, one({PT::Byte32}, "Manufacturer", PT::String)),
        row("ModelName", 0x03, kBuffered, one({PT::Byte32}, "ModelName", PT::String)),
        row("SerialNumber", 0x04, kBuffered, one({PT::Byte64}, "SerialNumber", PT::Byte64)),
        row("HWVersion", 0x05, kBuffered, one({PT::Byte32}, "HWVersion", PT::String)),
        row("BootloaderVersion", 0x06, kBuffered, one({PT::Byte32}, "BootloaderVersion", PT::String)),
        row("AccFWVersion", 0x12, kDirect, one({PT::UInt32}, "AccFWVersion", PT::UInt32)),
        row("AppSerialNumber", 0x16, kBuffered, one({PT::Byte64}, "AppSerialNumber", PT::Byte64)),
        row("ChipProduct", 0x1A, kBuffered, one({PT::Byte32}, "ChipProduct", PT::String)),
        row("ChipManufacturer", 0x1B, kBuffered, one({PT::Byte32}, "ChipManufacturer", PT::String)),
        row("ChipModelNumber", 0x1C, kBuffered, one({PT::Byte32}, "ChipModelNumber", PT::String)),
        row("ChipSerialNumber", 0x1D, kBuffered, one({PT::Byte32}, "ChipSerialNumber", PT::String)),
        row("ChipBootNumber", 0x1E, kBuffered, one({PT::Byte16}, "ChipBootNumber", PT::String)),
        row("ChipHWVersion", 0x1F, kDirect, one({PT::Byte32}, "ChipSerialNumber", PT::String)),
        row("ExecMode", 0x20, kBuffered, one({}, "ExecMode", PT::UInt32)),
        row("SImageType", 0x21, kBuffered, one({PT::UInt32}, "ImageType", PT::UInt32)),
        row("AppAuthStatus", 0x22, kBuffered, one({PT::UInt32}, "AppAuthStatus", PT::UInt32)),
        row("AppAuthChallenge", 0x23, kBuffered, one({PT::Byte16}, "AppAuthChallenge", PT::Byte16)),
        row("AppAuthResponse", 0x24, kBuffered, one({PT::Byte16}, "AppAuthResponse", PT::Byte16)),
        row("Jump2Bootloader", 0x25, kBuffered, one({PT::UInt32}, "J2Btl", PT::UInt32)),
        row("AppShutdown", 0x7F, kBuffered, one({PT::UInt32}, "AppShutdown", PT::UInt32)),
        row("FlashAccessStatus", 0x22, kBuffered, one({PT::UInt32}, "AppAuthStatus", PT::UInt32)),
        row("FlashErase", 0x26, kBuffered, one({PT::UInt32}, "FlashErase", PT::UInt32)),
        row("FlashWrite", 0x27, kBuffered, one({PT::Byte128}, "FlashWrite", PT::Byte128)),
        row("FlashVerify", 0x2C, kBuffered,
            FormatTriple{{PT::UInt32, PT::UInt32}, {"EraseSector", "CRC"}, {PT::UInt32, PT::UInt32}}),
        row("FlashCommit", 0x29, kBuffered, one({PT::Byte4}, "FlashCommit", PT::Byte4)),
        row("BootControl", 0x2A, kBuffered, one({PT::UInt32}, "BootControl", PT::UInt32)),
    });
}

// Takes no engine argument and uses the process-wide engine() directly, so the null check and the
// definition address the same object; defines the single ANC command of AppBank, whose set takes a
// Byte32 and names a Byte4 output.
void definePXLDAppCommands()
{
    AccessoryEngine* eng = engine();
    if (!eng)
        return;
    defineRows(*eng, {{"AppBank", "ANC", 0, 0x85, 0x41, kBuffered, one({PT::Byte32}, "ANC", PT::Byte4),
                       std::nullopt}});
}

// Adds ImageSetSelect to the Vosk2BtLdr bank in group 0x41 as a direct command: the set sends a
// UInt32 named type, and the get sends nothing and decodes a UInt32 named addr.
void addDualFWCommands(AccessoryEngine& eng)
{
    if (!engine())
        return;
    defineRows(eng, {{"Vosk2BtLdr", "ImageSetSelect", 0x41, 0x7B, 0x41, kDirect,
                      one({PT::UInt32}, "type", PT::UInt32), one({}, "addr", PT::UInt32)}});
}

} // namespace VoskLink
