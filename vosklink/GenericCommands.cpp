/*
 * Keeps a locked registry of named accessory commands. Each definition holds its group, id, module
 * and kind, its parameter formats, and a prebuilt command packet sized from those formats. define
 * checks that a buffered definition fits the packet limits before it registers the command. A
 * group*256+id index lets reply handling find a definition by the ids in a packet. Free functions
 * patch the value bytes of a bank's direct command in place. Decoders turn little-endian reply
 * bytes into Values, and decoderFor picks the one for each parameter type.
 */
#include "GenericCommands.h"

#include "platform/Utf8.h"
#include "utils.h"

#include <algorithm>
#include <cstring>

namespace VoskLink {

const std::map<ParamType, uint32_t>& sizeMap()
{
    static const std::map<ParamType, uint32_t> m = {
        {ParamType::Int16, 2},    {ParamType::Int32, 4},    {ParamType::UInt32, 4},
        {ParamType::Bool, 4},     {ParamType::Byte, 1},     {ParamType::Byte2, 2},
        {ParamType::Byte4, 4},    {ParamType::Byte8, 8},    {ParamType::Byte16, 16},
        {ParamType::Byte32, 32},  {ParamType::Byte64, 64},  {ParamType::Byte128, 128},
        {ParamType::Byte192, 192}, {ParamType::Float, 4},   {ParamType::Double, 8},
        {ParamType::String, 64},  {ParamType::Data, 128},
    };
    return m;
}

uint32_t paramSize(ParamType t)
{
    // at() throws std::out_of_range for a type absent from the map.
    return sizeMap().at(t);
}

void putLE32(Bytes& b, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t getLE32(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(b.at(at + i)) << (8 * i);
    return v;
}

std::shared_ptr<GenericCommands> GenericCommands::cmds()
{
    // Lives for the process, as does the queued work that frames commands.
    static const auto* instance = new std::shared_ptr<GenericCommands>(std::make_shared<GenericCommands>());
    return *instance;
}

Bytes GenericCommands::create(uint8_t id, uint8_t group, uint8_t module, CommandType buffered, uint8_t numBytes)
{
    if (buffered == CommandType::Direct) {
        // A direct packet is always 16 bytes: 0x08 at byte 4, module at 5, id at 8 and group at 9.
        // Its value bytes sit inside this fixed frame.
        Bytes b(16, 0);
        b[4] = 0x08;
        b[5] = module;
        b[8] = id;
        b[9] = group;
        return b;
    }
    // A buffered packet adds numBytes of payload after a 16-byte header. Byte 6 is 0x80, group and
    // id are at 10 and 11, and the length is at 12.
    Bytes b(16 + static_cast<size_t>(numBytes), 0);
    b[4] = 0x08;
    b[5] = module;
    b[6] = 0x80;
    b[10] = group;
    b[11] = id;
    b[12] = numBytes;
    return b;
}

namespace {

std::shared_ptr<ParamFormat> makeFormat(const FormatTriple& t, uint32_t size)
{
    auto f = std::make_shared<ParamFormat>();
    f->inputFormat = t.inputs;
    f->outputNames = t.outputNames;
    f->outputFormat = t.outputTypes;
    f->size = size;
    return f;
}

uint64_t sumSizes(const std::vector<ParamType>& types, std::optional<ParamType> stringAs)
{
    // The sum is 64-bit so that many large types cannot wrap before being compared with the
    // limits.
    uint64_t total = 0;
    for (ParamType t : types) {
        if (t == ParamType::String && stringAs)
            total += paramSize(*stringAs);
        else
            total += paramSize(t);
    }
    return total;
}

// Payload sizes of a buffered definition: (set size, get size). A String
// output is as long as the first input type says (64 without one).
std::pair<uint64_t, uint64_t> bufferedSizes(const std::optional<FormatTriple>& setFormat,
                                            const std::optional<FormatTriple>& getFormat)
{
    uint64_t setSize = 0;
    uint64_t getSize = 0;
    if (setFormat) {
        std::optional<ParamType> stringAs;
        if (!setFormat->inputs.empty())
            stringAs = setFormat->inputs.front();
        // Example: set outputs {Int32, String} with first input Byte32 give 4 + 32 = 36. The same
        // outputs as a get format give 4 + 64 = 68.
        setSize = sumSizes(setFormat->outputTypes, stringAs);
    }
    if (getFormat)
        getSize = sumSizes(getFormat->outputTypes, std::nullopt);
    return {setSize, getSize};
}

// The length byte and the report size bound the payload; a definition
// beyond them cannot be framed and is refused whole.
bool fitsTemplate(CommandType type, const std::optional<FormatTriple>& setFormat,
                  const std::optional<FormatTriple>& getFormat)
{
    if (type == CommandType::Direct)
        return true;
    const auto [setSize, getSize] = bufferedSizes(setFormat, getFormat);
    // The larger of the two sizes becomes the single payload length byte, so both must fit the
    // buffered limit.
    return setSize <= kMaxFormatSize && getSize <= kMaxFormatSize
        && std::max(setSize, getSize) <= kMaxBufferedPayload;
}

} // namespace

void GenericCommands::addCommand(const std::string& name, uint8_t group, uint8_t id, CommandType type,
                                 uint8_t module, bool preempt)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second definition with the same name reuses and overwrites the existing format object, so
    // holders of the old pointer see the new values.
    auto& fmt = genericCommandSet_[name];
    if (!fmt)
        fmt = std::make_shared<CommandFormat>();
    fmt->group = group;
    fmt->id = id;
    fmt->cmdType = type;
    fmt->moduleId = module;
    // Example: group 2, id 5 gives key 517. A different name with the same group and id takes over
    // this key, while the older name stays in the set.
    idMap_[static_cast<uint16_t>(group * 256 + id)] = name;
    fmt->preemptible = preempt;
}

bool GenericCommands::define(const std::string& command, uint8_t group, uint8_t id, uint8_t module,
                             CommandType type, bool preempt, const std::optional<FormatTriple>& setFormat,
                             const std::optional<FormatTriple>& getFormat)
{
    // Checked before addCommand so that a refused definition leaves no registry entry behind.
    if (!fitsTemplate(type, setFormat, getFormat))
        return false;
    addCommand(command, group, id, type, module, preempt);
    return defineParameters(command, setFormat, getFormat);
}

bool GenericCommands::defineParameters(const std::string& name, const std::optional<FormatTriple>& setFormat,
                                       const std::optional<FormatTriple>& getFormat)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = genericCommandSet_.find(name);
    if (it == genericCommandSet_.end())
        return false;
    auto& fmt = *it->second;

    if (fmt.cmdType == CommandType::Direct) {
        // Direct formats always have size 4, whatever their types.
        fmt.command = create(fmt.id, fmt.group, fmt.moduleId, CommandType::Direct, 0);
        if (setFormat)
            fmt.setFormat = makeFormat(*setFormat, 4);
        if (getFormat)
            fmt.getFormat = makeFormat(*getFormat, 4);
        return true;
    }

    // Repeated here because defineParameters can be called without define.
    if (!fitsTemplate(CommandType::Buffered, setFormat, getFormat))
        return false;
    const auto [setSize, getSize] = bufferedSizes(setFormat, getFormat);
    const uint64_t payload = std::max(setSize, getSize);
    if (setFormat)
        fmt.setFormat = makeFormat(*setFormat, static_cast<uint32_t>(setSize));
    if (getFormat)
        fmt.getFormat = makeFormat(*getFormat, static_cast<uint32_t>(getSize));
    // The packet payload is the larger of the set and get sizes, for example 68 in the case above;
    // fitsTemplate has already bounded it to one byte.
    fmt.command = create(fmt.id, fmt.group, fmt.moduleId, CommandType::Buffered, static_cast<uint8_t>(payload));
    return true;
}

GenericCommands::CommandFormatPtr GenericCommands::getGenFormat(uint8_t gr, uint8_t id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto key = idMap_.find(static_cast<uint16_t>(gr * 256 + id));
    if (key == idMap_.end())
        return nullptr;
    auto it = genericCommandSet_.find(key->second);
    return it == genericCommandSet_.end() ? nullptr : it->second;
}

GenericCommands::CommandFormatPtr GenericCommands::find(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = genericCommandSet_.find(name);
    return it == genericCommandSet_.end() ? nullptr : it->second;
}

std::shared_ptr<ParamFormat> GenericCommands::getFormat(Action action, const std::string& name) const
{
    auto fmt = find(name);
    if (!fmt)
        return nullptr;
    if (action == Action::Get || action == Action::DirectGet)
        return fmt->getFormat ? fmt->getFormat : fmt->setFormat;
    return fmt->setFormat;
}

std::map<std::string, GenericCommands::CommandFormatPtr> GenericCommands::genericCommandSet() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return genericCommandSet_;
}

std::map<uint16_t, std::string> GenericCommands::idMap() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return idMap_;
}

std::vector<std::string> GenericCommands::names() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, fmt] : genericCommandSet_)
        out.push_back(name);
    return out;
}

CommandBankPtr findBank(const std::vector<CommandBankPtr>& banks, const std::string& name)
{
    for (const auto& b : banks)
        if (b && b->name == name)
            return b;
    return nullptr;
}

namespace {

GenericCommands::CommandFormatPtr directTarget(const std::vector<CommandBankPtr>& banks,
                                               const std::string& forBank, const std::string& cmd)
{
    auto bank = findBank(banks, forBank);
    if (!bank)
        return nullptr;
    auto fmt = bank->commands->find(cmd);
    // A command shorter than directDataLoc.upperBound is skipped, so the writes at lowerBound
    // below never see a missing packet.
    if (!fmt || fmt->command.size() < directDataLoc.upperBound)
        return nullptr;
    return fmt;
}

} // namespace

void setDirectValue(const std::vector<CommandBankPtr>& banks, const std::string& forBank,
                    const std::string& cmd, uint32_t value)
{
    if (auto fmt = directTarget(banks, forBank, cmd))
        putLE32(fmt->command, directDataLoc.lowerBound, value);
}

void setDirectValue(const std::vector<CommandBankPtr>& banks, const std::string& forBank,
                    const std::string& cmd, bool enable)
{
    if (auto fmt = directTarget(banks, forBank, cmd))
        fmt->command[directDataLoc.lowerBound] = enable ? 1 : 0;
}

void setDirectValue(const std::string& forBank, const std::string& cmd, uint32_t value)
{
    // Uses the bank list returned by state() at the moment of the call.
    setDirectValue(state()->banks(), forBank, cmd, value);
}

void setDirectValue(const std::string& forBank, const std::string& cmd, bool enable)
{
    setDirectValue(state()->banks(), forBank, cmd, enable);
}

namespace {

uint64_t readLE(const Bytes& d, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= static_cast<uint64_t>(d[i]) << (8 * i);
    return v;
}

bool validUtf8(const Bytes& d)
{
    return Sys::validUtf8(d.data(), d.size());
}

} // namespace

Value data2UInt8(const Bytes& d)
{
    if (d.empty())
        return {};
    return Value(static_cast<uint64_t>(d[0]));
}

Value data2UInt16(const Bytes& d)
{
    // Only the low byte is read; clients rely on this for Byte2 values.
    return data2UInt8(d);
}

Value data2UInt32(const Bytes& d)
{
    if (d.size() < 4)
        return {};
    return Value(readLE(d, 4));
}

Value data2Int4(const Bytes& d)
{
    if (d.size() < 4)
        return {};
    // The value is sign-extended through int32: FF FF FF FF gives -1, not 4294967295.
    return Value(static_cast<int64_t>(static_cast<int32_t>(readLE(d, 4))));
}

Value data2Bool(const Bytes& d)
{
    if (d.size() < 4)
        return {};
    return Value(readLE(d, 4) != 0);
}

Value data2Float32(const Bytes& d)
{
    if (d.size() < 4)
        return {};
    const uint32_t bits = static_cast<uint32_t>(readLE(d, 4));
    float f;
    // memcpy reinterprets the bits without breaking aliasing rules; the float is then widened to
    // double.
    std::memcpy(&f, &bits, sizeof f);
    return Value(static_cast<double>(f));
}

Value data2Double(const Bytes& d)
{
    if (d.size() < 8)
        return {};
    const uint64_t bits = readLE(d, 8);
    double f;
    std::memcpy(&f, &bits, sizeof f);
    return Value(f);
}

Value data2String(const Bytes& d)
{
    // Invalid UTF-8 gives an empty Value. Zero bytes are kept, since no cut is made here.
    if (!validUtf8(d))
        return {};
    return Value(std::string(d.begin(), d.end()));
}

Value data2data(const Bytes& d)
{
    return Value(d);
}

std::optional<ValueDecoder> decoderFor(ParamType t)
{
    switch (t) {
    case ParamType::Byte:
        return ValueDecoder{1, &data2UInt8};
    case ParamType::Byte2:
        return ValueDecoder{2, &data2UInt16};
    case ParamType::UInt32:
    case ParamType::Byte4:
        return ValueDecoder{4, &data2UInt32};
    case ParamType::Byte8:
        return ValueDecoder{8, &data2UInt16};
    case ParamType::Bool:
        return ValueDecoder{4, &data2Bool};
    case ParamType::Int32:
        return ValueDecoder{4, &data2Int4};
    case ParamType::Float:
        return ValueDecoder{4, &data2Float32};
    case ParamType::Double:
        return ValueDecoder{8, &data2Double};
    case ParamType::String:
        // String gets size 0 here, unlike its 64 in sizeMap.
        return ValueDecoder{0, &data2String};
    default:
        // Types not listed, Int16, Byte16 to Byte192 and Data among them, give no decoder.
        return std::nullopt;
    }
}

} // namespace VoskLink
