/*
 * Builds the named bootloader and framework commands and serves lookups into them.
 * defineNameCommands walks the name/opcode pairs from Vosk2BtldrCommands and hands each to
 * setupNameCommand. That function fills a fresh CommandsFormat with a packet template and with
 * parameter formats made by setFormat. The finished map is swapped in whole under the mutex. Every
 * lookup and map copy takes the same mutex, so a reader sees either the old table or the new one,
 * never a half-built one.
 */
#include "AccessoryCommands.h"

#include "InternalCommands.h"

namespace VoskLink {

std::shared_ptr<AccessoryCommands> AccessoryCommands::initCommands()
{
    // The shared pointer lives on the heap and is not freed, so the instance survives static
    // destruction. C++11 makes the first-call initialisation of this local static thread-safe.
    static const auto* instance = new std::shared_ptr<AccessoryCommands>(std::make_shared<AccessoryCommands>());
    return *instance;
}

Bytes AccessoryCommands::create(uint8_t id, uint8_t module, bool buffered, uint8_t numBytes)
{
    // Zero-filled 16-byte header followed by numBytes payload bytes; for example, numBytes 64
    // gives an 80-byte packet. Byte 6 carries the buffered flag, byte 11 the command id and byte
    // 12 the payload length.
    Bytes b(16 + static_cast<size_t>(numBytes), 0);
    b[4] = 0x08;
    b[5] = module;
    b[6] = buffered ? 0x80 : 0x00;
    b[11] = id;
    b[12] = numBytes;
    return b;
}

void AccessoryCommands::setFormat(CommandsFormat& cmd, Action act, bool both, const FormatTriple& format)
{
    // Set keeps an existing setFormat and only creates one when it is null. Get always replaces
    // getFormat with a new object. DirectSet and DirectGet write into whatever getFormat already
    // is.
    std::shared_ptr<ParamFormat> target;
    switch (act) {
    case Action::Set:
        if (!cmd.setFormat)
            cmd.setFormat = std::make_shared<ParamFormat>();
        target = cmd.setFormat;
        break;
    case Action::Get:
        cmd.getFormat = std::make_shared<ParamFormat>();
        target = cmd.getFormat;
        break;
    case Action::DirectSet:
    case Action::DirectGet:
        target = cmd.getFormat;
        break;
    }
    // DirectSet or DirectGet on a command with no getFormat yet has nothing to write into, so the
    // call does nothing.
    if (!target)
        return;
    target->inputFormat = format.inputs;
    target->outputNames = format.outputNames;
    target->outputFormat = format.outputTypes;
    // size is added to whatever the target already held rather than reset, so it grows with each
    // call that reuses the same ParamFormat.
    for (ParamType t : format.outputTypes)
        target->size += paramSize(t);
    // With both set, getFormat becomes the same object as setFormat, so a later change through
    // either pointer shows through the other.
    if (both)
        cmd.getFormat = cmd.setFormat;
}

namespace {

using PT = ParamType;

// One input type, one named output and one output type, which is the shape most named commands
// use.
FormatTriple single(PT in, const std::string& name, PT out)
{
    return FormatTriple{{in}, {name}, {out}};
}

// The image-information layout shared by ImageInfo and FlashCommit replies.
FormatTriple imageInfoFormat()
{
    return FormatTriple{{PT::Byte4},
                        {"addr", "size", "rev", "min", "maj"},
                        {PT::Byte4, PT::Byte4, PT::Byte, PT::Byte, PT::Byte}};
}

} // namespace

// direct builds a Direct template through GenericCommands and leaves cmd.direct at its default
// true. framework builds a buffered template with create and clears cmd.direct. Names with neither
// call, such as Loopback, keep an empty command, and unknown names leave cmd untouched.
void AccessoryCommands::setupNameCommand(CommandsFormat& cmd, const std::string& name, uint8_t cmdId)
{
    const auto direct = [&](uint8_t module) {
        cmd.command = GenericCommands::create(cmdId, 0, module, CommandType::Direct, 0);
    };
    const auto framework = [&](uint8_t module, uint8_t n) {
        cmd.command = create(cmdId, module, true, n);
        cmd.direct = false;
    };
    const auto both = [&](const FormatTriple& f) { setFormat(cmd, Action::Set, true, f); };

    if (name == "Loopback") {
        both(single(PT::Data, "Loopback", PT::Data));
    } else if (name == "HardwareVersion") {
        both(single(PT::Byte4, "HWVersion", PT::Byte4));
    } else if (name == "BootloaderVersion") {
        direct(0x41);
        both(single(PT::Byte4, "BtlVersion", PT::Byte4));
    } else if (name == "SerialNumber") {
        framework(0x41, 64);
        both(single(PT::Byte64, "SerialNumber", PT::Byte64));
    } else if (name == "ModelName") {
        framework(0x41, 64);
        both(FormatTriple{{}, {"ModelName"}, {PT::String}});
    } else if (name == "AccFWVersion") {
        direct(0x41);
        both(single(PT::Byte4, "AccFWVersion", PT::Byte4));
    } else if (name == "AccSerialNumber") {
        framework(0x40, 64);
        both(single(PT::Byte64, "AppSerialNumber", PT::Byte64));
    } else if (name == "CommitConfigParams") {
        direct(0x41);
        // This must follow direct(0x41), since that call replaces cmd.command wholesale and would
        // overwrite this byte.
        cmd.command[12] = 1;
        both(single(PT::Byte4, "CommitConfigPrams", PT::Byte4));
    } else if (name == "ExecMode") {
        framework(0x40, 4);
        both(single(PT::Byte4, "ExecMode", PT::Byte4));
    } else if (name == "AppAuthStatus") {
        direct(0x40);
        both(single(PT::Byte4, "AppAuthStatus", PT::Byte4));
    } else if (name == "AppAuthChallenge") {
        framework(0x40, 16);
        both(single(PT::Byte16, "AppAuthChallenge", PT::Byte16));
    } else if (name == "AppAuthResponse") {
        framework(0x40, 16);
        cmd.pause = true;
        both(single(PT::Byte16, "AppAuthResponse", PT::Byte16));
    } else if (name == "JumpToBootloader") {
        // A fixed template is used instead of create, so the cmdId argument is not placed in the
        // packet.
        cmd.command = {0x00, 0x00, 0x00, 0x00, 0x08, 0x40, 0x02, 0x00,
                       0x00, 0x00, 0x00, 0x25, 0x00, 0x00, 0x00, 0x00};
        cmd.direct = false;
        both(single(PT::Byte4, "J2Btl", PT::Byte4));
    } else if (name == "ImageInfo") {
        framework(0x40, 11);
        // Separate Set and Get calls give two distinct objects with the same layout, unlike
        // both(), which would alias them.
        setFormat(cmd, Action::Set, false, imageInfoFormat());
        setFormat(cmd, Action::Get, false, imageInfoFormat());
    } else if (name == "DiagHPVolume") {
        direct(0x41);
        both(single(PT::Float, "Volume", PT::Float));
    } else if (name == "FlashAccessStatus") {
        direct(0x41);
        both(single(PT::Byte4, "FlashAccessStatus", PT::Byte4));
    } else if (name == "FlashAccessChallenge") {
        framework(0x41, 16);
        both(single(PT::Byte16, "FlashAccessChallenge", PT::Byte16));
    } else if (name == "FlashAccessResponse") {
        framework(0x41, 16);
        cmd.pause = true;
        both(single(PT::Byte16, "FlashAccessResponse", PT::Byte16));
    } else if (name == "FlashErase") {
        direct(0x41);
        both(single(PT::Byte4, "FlashErase", PT::Byte4));
    } else if (name == "FlashWrite") {
        framework(0x41, 128);
        cmd.name = "FlashWrite";
        both(single(PT::Byte128, "FlashWrite", PT::Byte128));
    } else if (name == "FlashVerify") {
        framework(0x41, 4);
        // create has already put 0x80 in byte 6 for a buffered packet, so the result here is 0x82.
        cmd.command[6] |= 0x02;
        both(single(PT::Byte4, "FlashVerify", PT::Byte4));
    } else if (name == "FlashCommit") {
        framework(0x41, 11);
        // FlashCommit's set and get formats differ: the set side has five Byte4 inputs and
        // byte-sized outputs, while the get side uses the image-info layout.
        setFormat(cmd, Action::Set, false,
                  FormatTriple{{PT::Byte4, PT::Byte4, PT::Byte4, PT::Byte4, PT::Byte4},
                               {"type", "size", "rev", "minor", "major"},
                               {PT::Byte, PT::Byte, PT::Byte, PT::Byte, PT::Byte}});
        setFormat(cmd, Action::Get, false, imageInfoFormat());
    } else if (name == "BootControl") {
        // Fixed template with no framework() call, so cmd.direct stays true and cmdId is not used.
        cmd.command = {0x00, 0x00, 0x00, 0x00, 0x08, 0x41, 0x03, 0x00,
                       0x7E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
        both(single(PT::Byte4, "Run2App", PT::Byte4));
    } else if (name == "Reset") {
        direct(0x41);
        cmd.command[12] = 1;
        both(single(PT::Byte4, "resetStatus", PT::Byte4));
    }
}

void AccessoryCommands::defineNameCommands()
{
    // The new map is built without holding the lock and only the swap is guarded. Readers holding
    // an old CommandsFormatPtr keep that entry alive after the swap.
    std::map<std::string, CommandsFormatPtr> fresh;
    for (const auto& [name, opcode] : Vosk2BtldrCommands()) {
        auto cmd = std::make_shared<CommandsFormat>();
        setupNameCommand(*cmd, name, opcode);
        // A repeated name overwrites the earlier entry, so the last pair with that name wins.
        fresh[name] = cmd;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    nameCommands_ = std::move(fresh);
}

AccessoryCommands::CommandsFormatPtr AccessoryCommands::named(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nameCommands_.find(name);
    // An unknown name gives nullptr, so callers must check the result.
    return it == nameCommands_.end() ? nullptr : it->second;
}

AccessoryCommands::CommandsFormatPtr AccessoryCommands::byOpcode(Commands c) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = commands_.find(c);
    return it == commands_.end() ? nullptr : it->second;
}

// Returns a copy of the map taken under the lock, so callers can iterate without holding it; the
// CommandsFormat objects themselves are shared, not copied.
std::map<std::string, AccessoryCommands::CommandsFormatPtr> AccessoryCommands::nameCommands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nameCommands_;
}

std::map<Commands, AccessoryCommands::CommandsFormatPtr> AccessoryCommands::commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

} // namespace VoskLink
