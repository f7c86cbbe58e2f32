/*
 * Builds and inspects the byte packets a session sends and receives. Each framing function copies
 * a command template, encodes the caller's values through one of the two setInputParameters
 * overloads, writes the address, action nibble and group, and takes a sequence number last. The
 * readers (opcode, command, getGrid, isPushNotification) use the low nibble of byte 6 to decide
 * whether the opcode sits at byte 8 or byte 11. The wire rewrites (QB7T and translateFormat) and
 * describeForLog each work on a copy and leave their input unchanged.
 */
#include "SessionPacket.h"

#include "platform/SystemLog.h"

#include <cstring>

namespace VoskLink {

namespace {

// Framing functions refuse templates shorter than this, so the fixed header bytes they write, up
// to byte 10, always exist.
constexpr size_t kHeaderSize = 16;
// A packet with either opcode at byte 8 or 11 has bytes 16..31 masked in describeForLog.
constexpr uint8_t kAuthOpcodes[] = {0x24, 0x74}; // AppAuthResponse, FlashAccessResponse

// Compares n with size - at instead of at + n, so the sum cannot wrap. With a 16-byte packet: at
// 12, n 4 gives true; n 5 gives false; at 17 fails before the subtraction runs.
bool fits(const Bytes& p, size_t at, size_t n)
{
    return at <= p.size() && n <= p.size() - at;
}

// Writes the low n bytes of v, least significant first. For example 0x01020304 with n 4 becomes 04
// 03 02 01. The caller must already have checked the bounds.
void putLE(Bytes& p, size_t at, uint64_t v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Numbers: 1, 2 or 4 bytes little-endian (truncated), or IEEE floats.
Status writeNumber(Bytes& p, size_t& pos, ParamType t, const Value& v)
{
    // The value must be numeric. The type picks the field width, and putLE then drops any higher
    // bits, so 0x1FF written as Byte becomes FF.
    if (!v.isNumber())
        return Status::InputError;
    size_t width;
    uint64_t bits;
    switch (t) {
    case ParamType::Byte:
        width = 1;
        bits = v.toUInt();
        break;
    case ParamType::Byte2:
        width = 2;
        bits = v.toUInt();
        break;
    case ParamType::Int32:
        width = 4;
        // Passing through int32_t keeps the sign, so -1 is written as FF FF FF FF.
        bits = static_cast<uint32_t>(static_cast<int32_t>(v.toInt()));
        break;
    case ParamType::UInt32:
    case ParamType::Bool:
    case ParamType::Byte4:
        width = 4;
        bits = v.toUInt();
        break;
    // The float's bit pattern is copied with memcpy and written little-endian like an integer.
    case ParamType::Float: {
        width = 4;
        const float f = static_cast<float>(v.toDouble());
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        bits = u;
        break;
    }
    case ParamType::Double: {
        width = 8;
        const double d = v.toDouble();
        std::memcpy(&bits, &d, sizeof bits);
        break;
    }
    // Byte strings and the other non-numeric types are refused here.
    default:
        return Status::InputError;
    }
    // The packet is never grown, so the field must already lie inside the template. pos advances
    // only after a successful write.
    if (!fits(p, pos, width))
        return Status::InputError;
    putLE(p, pos, bits, width);
    pos += width;
    return Status::Success;
}

// A byte string of at most `width` bytes, zero-padded to the field.
Status writeFixedBytes(Bytes& p, size_t& pos, size_t width, const Value& v)
{
    // The field is zeroed before the copy, so no template bytes stay behind a short value. For
    // example, 3 bytes in an 8-byte field give the 3 bytes, 5 zeros, and pos moved on by 8.
    if (!v.isBytes())
        return Status::InputError;
    const Bytes b = v.toBytes();
    if (b.size() > width || !fits(p, pos, width))
        return Status::InputError;
    std::fill(p.begin() + static_cast<std::ptrdiff_t>(pos), p.begin() + static_cast<std::ptrdiff_t>(pos + width), 0);
    std::copy(b.begin(), b.end(), p.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += width;
    return Status::Success;
}

// A request's address has one byte on the wire (byte 10); 0 writes nothing.
bool writeAddress(Bytes& packet, uint32_t address)
{
    // Addresses above 255 do not fit the single byte and are refused. Callers have already checked
    // that the packet has at least 16 bytes, so byte 10 exists.
    if (address > 0xFF)
        return false;
    if (address != 0)
        packet[10] = static_cast<uint8_t>(address);
    return true;
}

// Logs the given and required counts, then returns InputError for the caller to pass on.
Status tooFewValues(size_t values, size_t types)
{
    diagPrint("input doesn't match required format: input:" + std::to_string(values) + ", reqd:"
              + std::to_string(types));
    return Status::InputError;
}

} // namespace

void SessionPacket::setSequenceNumber(Bytes& packet, Globals& st)
{
    // A packet too short for the field is left alone, and no number is taken from the settings, so
    // the counter does not advance.
    if (packet.size() < seqNumLoc.upperBound)
        return;
    putLE(packet, seqNumLoc.lowerBound, st.takeSequenceNumber(), 4);
}

void SessionPacket::setActionNibble(Bytes& packet, CommandType type, Action action)
{
    // Bits 3..7 of byte 6 are kept. For a direct definition, Get writes 4 and every other action
    // writes 3. Both values make isDirectLayout true. For example, 0x2D with a direct Get becomes
    // 0x2C.
    if (packet.size() < 7)
        return;
    uint8_t nibble;
    if (type == CommandType::Buffered)
        nibble = rawValue(action);
    else
        nibble = action == Action::Get ? 4 : 3;
    packet[6] = static_cast<uint8_t>((packet[6] & 0xF8) | nibble);
}

bool SessionPacket::isDirectLayout(const Bytes& packet)
{
    // Packets of 6 bytes or fewer count as buffered.
    return packet.size() > 6 && (packet[6] & 0x0F) > 2;
}

std::optional<uint8_t> SessionPacket::opcode(const Bytes& packet)
{
    // 12 bytes are needed because the buffered opcode is at byte 11, even when the packet is
    // direct.
    if (packet.size() < 12)
        return std::nullopt;
    return isDirectLayout(packet) ? packet[8] : packet[11];
}

Commands SessionPacket::command(const Bytes& packet)
{
    const auto op = opcode(packet);
    if (!op)
        return Commands::None;
    // A raw opcode with no matching command gives None, the same as a packet too short to have
    // one.
    return commandsFromRaw(*op).value_or(Commands::None);
}

std::optional<uint16_t> SessionPacket::getGrid(const Bytes& packet)
{
    if (packet.size() < 12)
        return std::nullopt;
    // Direct: byte 9 is the group and byte 8 the id, which is also the opcode byte. Buffered: byte
    // 10 is the group and byte 11 the id. Group 0x02 with id 0x05 gives 0x0205 = 517 in either
    // layout.
    if (isDirectLayout(packet))
        return static_cast<uint16_t>(packet[9] * 256 + packet[8]);
    return static_cast<uint16_t>(packet[10] * 256 + packet[11]);
}

bool SessionPacket::isPushNotification(const Bytes& packet)
{
    const auto op = opcode(packet);
    // A high nibble of C marks a push, so 0xC3 is a push and 0xB3 is not. A missing opcode gives
    // false. Each call logs its result.
    const bool push = op && (*op & 0xF0) == 0xC0;
    diagPrint(push ? "PUSH NOTIFICATION: true" : "PUSH NOTIFICATION: false");
    return push;
}

Status SessionPacket::setInputParameters(Globals& st, Action action, const std::string& bank,
                                         const GenericCommands::CommandFormat& opcode,
                                         const std::vector<Value>& params, Bytes& packet)
{
    // A missing bank, definition or format returns Failed. Problems with the values themselves
    // return InputError.
    auto b = st.bank(bank);
    if (!b)
        return Status::Failed;
    auto def = b->commands->getGenFormat(opcode.group, opcode.id);
    if (!def)
        return Status::Failed;
    // Any action other than Get uses the set format.
    const auto format = action == Action::Get ? def->getFormat : def->setFormat;
    if (!format)
        return Status::Failed;
    const auto& types = format->inputFormat;
    // Values beyond the number of types are ignored.
    if (params.size() < types.size())
        return tooFewValues(params.size(), types.size());

    // Values start after the 16-byte buffered header or the 12-byte direct header.
    size_t pos = def->cmdType == CommandType::Buffered ? 16 : 12;
    for (size_t i = 0; i < types.size(); ++i) {
        const Value& v = params[i];
        Status s = Status::Success;
        switch (types[i]) {
        case ParamType::Byte8:
            s = writeFixedBytes(packet, pos, 8, v);
            break;
        case ParamType::Byte128:
        // The single length byte holds the data size. The data overwrites template bytes from pos.
        // When the data is 127 bytes or fewer, the packet is cut to end right after it. For
        // example, 10 bytes at 16 give length 10 and a 26-byte packet.
        case ParamType::Data: {
            if (!v.isBytes())
                return Status::InputError;
            const Bytes data = v.toBytes();
            if (data.size() > 255 || packet.size() <= lengthLoc.lowerBound || !fits(packet, pos, data.size()))
                return Status::InputError;
            packet[lengthLoc.lowerBound] = static_cast<uint8_t>(data.size());
            std::copy(data.begin(), data.end(), packet.begin() + static_cast<std::ptrdiff_t>(pos));
            if (data.size() <= 127)
                packet.resize(pos + data.size());
            pos += data.size();
            break;
        }
        // No value is written and pos does not move, so later inputs follow straight on.
        case ParamType::Int16:
        case ParamType::Byte16:
        case ParamType::Byte32:
        case ParamType::Byte64:
        case ParamType::Byte192:
        case ParamType::String:
            // A Get names these inputs without sending them; a Set would
            // lose the value, so it is refused.
            if (action != Action::Get)
                return Status::InputError;
            break;
        default:
            // Numeric types go to writeNumber, which refuses the rest.
            s = writeNumber(packet, pos, types[i], v);
            break;
        }
        // The first failure stops encoding, and the packet may then be partly written.
        if (s != Status::Success)
            return s;
    }
    return Status::Success;
}

Status SessionPacket::setInputParameters(Action action, Commands opcode, const std::optional<std::string>& sopcode,
                                         const std::vector<Value>& params, Bytes& packet, size_t start)
{
    // The table is fetched on each call.
    auto table = AccessoryCommands::initCommands();
    // A name takes precedence over the opcode. With no entry found, the packet is left as it is
    // and Success is returned.
    auto def = sopcode ? table->named(*sopcode) : table->byOpcode(opcode);
    if (!def)
        return Status::Success;
    std::shared_ptr<ParamFormat> format;
    bool inputs = false;
    // Set and DirectSet take the set format, and both Gets take the get format. Only Get encodes
    // its input types; the other three encode the format's output types.
    switch (action) {
    case Action::Set:
    case Action::DirectSet:
        format = def->setFormat;
        break;
    case Action::DirectGet:
        format = def->getFormat;
        break;
    case Action::Get:
        format = def->getFormat;
        inputs = true;
        break;
    }
    if (!format)
        return Status::InputError;
    const auto& types = inputs ? format->inputFormat : format->outputFormat;
    if (params.size() < types.size())
        return tooFewValues(params.size(), types.size());

    size_t pos = start;
    for (size_t i = 0; i < types.size(); ++i) {
        const Value& v = params[i];
        Status s = Status::Success;
        switch (types[i]) {
        // Unlike the bank encoder, Byte and Byte2 here are byte strings, zero-padded to 1 or 2
        // bytes.
        case ParamType::Byte:
            s = writeFixedBytes(packet, pos, 1, v);
            break;
        case ParamType::Byte2:
            s = writeFixedBytes(packet, pos, 2, v);
            break;
        case ParamType::Byte8:
            s = writeFixedBytes(packet, pos, 8, v);
            break;
        case ParamType::Int32:
        case ParamType::UInt32:
        case ParamType::Bool:
        case ParamType::Byte4:
        case ParamType::Float:
            s = writeNumber(packet, pos, types[i], v);
            break;
        // Data is appended. The length byte grows by the data size, and the packet grows by the
        // same amount. For example, a length byte of 4 plus 6 bytes gives 10, with six bytes
        // added.
        case ParamType::Data: {
            if (!v.isBytes() || packet.size() <= lengthLoc.lowerBound)
                return Status::InputError;
            const Bytes data = v.toBytes();
            const size_t length = packet[lengthLoc.lowerBound] + data.size();
            // The check runs before the packet is resized, so an over-long value leaves the packet
            // at its size.
            if (length > 255)
                return Status::InputError;
            packet.resize(packet.size() + data.size(), 0);
            if (!fits(packet, pos, data.size()))
                return Status::InputError;
            packet[lengthLoc.lowerBound] = static_cast<uint8_t>(length);
            std::copy(data.begin(), data.end(), packet.begin() + static_cast<std::ptrdiff_t>(pos));
            pos += data.size();
            break;
        }
        // Double and all unlisted types are refused.
        default:
            s = Status::InputError;
            break;
        }
        if (s != Status::Success)
            return s;
    }
    return Status::Success;
}

SessionPacket::Framed SessionPacket::frameBankCommand(Globals& st, const GenericCommands::CommandFormat& def,
                                                      const std::string& bank, Action action, uint32_t address,
                                                      const std::vector<Value>& params)
{
    Framed out;
    Bytes packet = def.command;
    // A short template returns Failed with no packet.
    if (packet.size() < kHeaderSize)
        return out;
    packet[6] &= 0xF8;
    // Encoding comes first. Any failure returns before the address, nibble and sequence number are
    // touched.
    out.status = setInputParameters(st, action, bank, def, params, packet);
    if (out.status != Status::Success)
        return out;
    if (!writeAddress(packet, address)) {
        out.status = Status::InputError;
        return out;
    }
    setActionNibble(packet, def.cmdType, action);
    // The group goes where getGrid reads its high byte for the layout of this definition.
    if (def.cmdType == CommandType::Buffered)
        packet[10] = def.group;
    else
        packet[9] = def.group;
    // The sequence number is taken last, so a request refused above uses no number.
    setSequenceNumber(packet, st);
    out.packet = std::move(packet);
    return out;
}

SessionPacket::Framed SessionPacket::frameNamedCommand(Globals& st, const std::string& name, Action action,
                                                       uint32_t address, const std::vector<Value>& params)
{
    Framed out;
    // Named commands come from the active bootloader bank in the settings.
    auto bank = st.bank(st.activeBtldr);
    auto def = bank ? bank->commands->find(name) : nullptr;
    if (!def || def->command.size() < kHeaderSize)
        return out;
    Bytes packet = def->command;
    // The nibble is set first because isDirectLayout reads it below to choose the start offset.
    setActionNibble(packet, def->cmdType, action);
    if (!params.empty()) {
        // Values go where the queued packet's own layout keeps them.
        const size_t start = isDirectLayout(packet) ? directDataLoc.lowerBound : bufferedDataLoc.lowerBound;
        // A name also known to the framework table uses the framework encoder with that offset.
        // Otherwise the bank encoder runs, and it picks its own offset from the definition's type.
        if (AccessoryCommands::initCommands()->named(name))
            out.status = setInputParameters(action, Commands::None, name, params, packet, start);
        else
            out.status = setInputParameters(st, action, st.activeBtldr, *def, params, packet);
        if (out.status != Status::Success)
            return out;
    }
    if (!writeAddress(packet, address)) {
        out.status = Status::InputError;
        return out;
    }
    setSequenceNumber(packet, st);
    // Set explicitly because Framed starts as Failed and empty params skip encoding.
    out.status = Status::Success;
    out.packet = std::move(packet);
    return out;
}

std::optional<Bytes> SessionPacket::frameApplicationStep(Globals& st, const GenericCommands::CommandFormat& def,
                                                         Action action)
{
    // The definition comes from the AppBank of state(), while the sequence number comes from st.
    auto bank = state()->bank("AppBank");
    auto found = bank ? bank->commands->getGenFormat(def.group, def.id) : nullptr;
    if (!found || found->command.size() < kHeaderSize)
        return std::nullopt;
    Bytes packet = found->command;
    // The nibble is always the buffered one, whatever the definition's own type. No values or
    // address are written.
    setActionNibble(packet, CommandType::Buffered, action);
    setSequenceNumber(packet, st);
    return packet;
}

std::optional<Bytes> SessionPacket::frameOperationStep(Globals& st, const std::string& name, Action action)
{
    auto bank = st.bank(st.activeBtldr);
    auto def = bank ? bank->commands->find(name) : nullptr;
    if (!def || def->command.size() < kHeaderSize)
        return std::nullopt;
    Bytes packet = def->command;
    // These two calls write different bytes, so their order does not change the result. No values
    // are encoded.
    setSequenceNumber(packet, st);
    setActionNibble(packet, def->cmdType, action);
    return packet;
}

bool SessionPacket::isQB7T(const Globals& st)
{
    return st.busProtocol == "QB7T";
}

Bytes SessionPacket::encodeQB7TProtocol(const Bytes& packet)
{
    diagPrint("Encoding QB7T Packet");
    Bytes out = packet;
    // Outgoing copies get 0x41 at byte 5, and decoding restores 0x40. Packets of 5 bytes or fewer
    // pass unchanged.
    if (out.size() > 5)
        out[5] = 0x41;
    return out;
}

Bytes SessionPacket::decodeQB7TProtocol(const Bytes& inData, const Bytes& /*sentData*/)
{
    diagPrint("Decoding QB7T Packet");
    Bytes out = inData;
    if (out.size() > 5)
        out[5] = 0x40;
    return out;
}

Bytes SessionPacket::translateFormat(const Bytes& inData, bool downstream)
{
    // Only packets of 12 bytes or more in the direct layout with 0x43 at byte 5 are rewritten. All
    // others are returned as given.
    if (inData.size() < 12 || !isDirectLayout(inData) || inData[5] != 0x43)
        return inData;
    Bytes out = inData;
    if (downstream) {
        // Downstream moves the id from byte 8 to 11 and the group from 9 to 10, then zeroes 8 and
        // 9. Upstream reverses this.
        out[11] = inData[8];
        out[10] = inData[9];
        out[8] = 0;
        out[9] = 0;
    } else {
        out[8] = inData[11];
        out[9] = inData[10];
        out[10] = 0;
        out[11] = 0;
    }
    // Logged through describeForLog, so authentication bytes stay masked.
    Sys::sysLog("🔺🔺Translated: " + describeForLog(inData) + " -> " + describeForLog(out));
    return out;
}

std::string SessionPacket::describeForLog(const Bytes& packet)
{
    bool auth = false;
    for (uint8_t op : kAuthOpcodes) {
        // Either opcode position: a translated packet has moved its opcode.
        if (packet.size() >= 12 && (packet[8] == op || packet[11] == op))
            auth = true;
    }
    // A non-authentication packet, or one with nothing past byte 15, is described whole.
    if (!auth || packet.size() <= authKeyBuf.lowerBound)
        return describe(packet);
    // Bytes 0..15 are shown, each byte in 16..31 becomes **, and the rest is shown. A 40-byte
    // packet gives 16 bytes, 16 masks and 8 bytes; a 20-byte packet gives 16 bytes and 4 masks.
    std::string out = describe(Bytes(packet.begin(), packet.begin() + authKeyBuf.lowerBound));
    const size_t end = std::min(packet.size(), authKeyBuf.upperBound);
    for (size_t i = authKeyBuf.lowerBound; i < end; ++i)
        out += " **";
    if (packet.size() > end)
        out += " " + describe(Bytes(packet.begin() + static_cast<std::ptrdiff_t>(end), packet.end()));
    return out;
}

} // namespace VoskLink
