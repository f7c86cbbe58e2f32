#pragma once

// Command definitions of the command banks: formats, the packet template
// prepared at definition time, the value sizes and the reply decoders.

#include "InternalDefinitions.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace VoskLink {

// What a command sends and what comes back: the input value types, the
// output value names and types, and the payload size in bytes.
struct ParamFormat {
    std::vector<ParamType> inputFormat;
    std::vector<ParamType> outputFormat;
    std::vector<std::string> outputNames;
    uint32_t size = 0;
};

// A format as callers pass it: (input types, output names, output types).
struct FormatTriple {
    std::vector<ParamType> inputs;
    std::vector<std::string> outputNames;
    std::vector<ParamType> outputTypes;
};

using Completion = std::function<void(const Bytes& reply, Status status)>;

// A half-open range of packet bytes.
struct ByteRange {
    size_t lowerBound;
    size_t upperBound;
};

constexpr ByteRange lengthLoc{12, 16};
constexpr ByteRange directDataLoc{12, 16};
constexpr ByteRange bufferedDataLoc{16, 20};

// Largest payload of a buffered template, and of a format.
constexpr uint32_t kMaxBufferedPayload = 251;
constexpr uint32_t kMaxFormatSize = 255;

// Wire size of each value type.
const std::map<ParamType, uint32_t>& sizeMap();
uint32_t paramSize(ParamType t);

class GenericCommands {
public:
    using ParamFormat = VoskLink::ParamFormat;

    struct CommandFormat {
        Completion completion = [](const Bytes&, Status) {};
        uint8_t group = 0;
        uint8_t id = 0;
        uint8_t moduleId = 0x40;
        CommandType cmdType = CommandType::Buffered;
        bool generic = true;
        bool preemptible = false;
        bool pause = false;
        bool frameworkCmd = false;
        std::shared_ptr<ParamFormat> getFormat;
        std::shared_ptr<ParamFormat> setFormat;
        Bytes command; // the prepared template; framing copies it
    };
    using CommandFormatPtr = std::shared_ptr<CommandFormat>;

    // The instance the engine's generic and bootloader command sets share.
    static std::shared_ptr<GenericCommands> cmds();

    static Bytes create(uint8_t id, uint8_t group, uint8_t module, CommandType buffered, uint8_t numBytes);

    void addCommand(const std::string& name, uint8_t group, uint8_t id, CommandType type, uint8_t module, bool preempt);
    bool define(const std::string& command, uint8_t group, uint8_t id, uint8_t module, CommandType type,
                bool preempt, const std::optional<FormatTriple>& setFormat,
                const std::optional<FormatTriple>& getFormat);
    bool defineParameters(const std::string& name, const std::optional<FormatTriple>& setFormat,
                          const std::optional<FormatTriple>& getFormat);

    CommandFormatPtr getGenFormat(uint8_t gr, uint8_t id) const;
    CommandFormatPtr find(const std::string& name) const;
    std::shared_ptr<ParamFormat> getFormat(Action action, const std::string& name) const;

    // Snapshots, in name order and key order.
    std::map<std::string, CommandFormatPtr> genericCommandSet() const;
    std::map<uint16_t, std::string> idMap() const;
    std::vector<std::string> names() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, CommandFormatPtr> genericCommandSet_;
    std::map<uint16_t, std::string> idMap_;
};

struct CommandBank {
    std::string name;
    uint32_t bankId = 0;
    uint8_t moduleId = 0;
    bool active = true;
    std::shared_ptr<GenericCommands> commands = std::make_shared<GenericCommands>();
};
using CommandBankPtr = std::shared_ptr<CommandBank>;

// Bank of that name in the list, or nullptr.
CommandBankPtr findBank(const std::vector<CommandBankPtr>& banks, const std::string& name);

// Write a value into bytes 12..15 (or a flag into byte 12) of a command's
// template in a bank of the process-wide settings; nothing when bank or
// command is unknown.
void setDirectValue(const std::string& forBank, const std::string& cmd, uint32_t value);
void setDirectValue(const std::string& forBank, const std::string& cmd, bool enable);
// The same on a given bank list.
void setDirectValue(const std::vector<CommandBankPtr>& banks, const std::string& forBank,
                    const std::string& cmd, uint32_t value);
void setDirectValue(const std::vector<CommandBankPtr>& banks, const std::string& forBank,
                    const std::string& cmd, bool enable);

// Little-endian reply decoders. Too few bytes give a null Value.
Value data2UInt8(const Bytes& d);
Value data2UInt16(const Bytes& d); // byte 0 only
Value data2UInt32(const Bytes& d);
Value data2Int4(const Bytes& d);
Value data2Bool(const Bytes& d);
Value data2Float32(const Bytes& d);
Value data2Double(const Bytes& d);
Value data2String(const Bytes& d); // null when not valid UTF-8
Value data2data(const Bytes& d);

// The engine's decoding table: size and decoder per value type it decodes.
struct ValueDecoder {
    uint32_t size;
    Value (*decode)(const Bytes&);
};
std::optional<ValueDecoder> decoderFor(ParamType t);

// Little-endian helpers for packet fields. Writes need the bytes to exist.
void putLE32(Bytes& b, size_t at, uint32_t v);
uint32_t getLE32(const Bytes& b, size_t at);

} // namespace VoskLink
