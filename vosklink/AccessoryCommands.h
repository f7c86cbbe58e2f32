/*
 * Declares the process-wide table of named commands. Each CommandsFormat record carries a packet
 * template, parameter formats, flags and callbacks. Static helpers build the templates and
 * formats, and one mutex guards both maps.
 */
#pragma once

// The framework's named commands: bootloader and framework functions the
// session addresses by name, with their own short packet templates.

#include "GenericCommands.h"
#include "utils.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VoskLink {

class AccessoryCommands {
public:
    using ParamFormat = VoskLink::ParamFormat;

    // Callbacks default to no-ops, so callers can invoke them without null checks.
    struct CommandsFormat {
        std::function<void()> prepData = [] {};
        Completion completion = [](const Bytes&, Status) {};
        std::function<void(const NamedValues&, Status)> handleResult = [](const NamedValues&, Status) {};
        bool generic = false;
        bool direct = true;
        bool frameworkCmd = true;
        bool pause = false;
        std::string name;
        // setFormat starts allocated while getFormat starts null. DirectSet and DirectGet
        // therefore have no effect until a Get, or a Set with both, assigns a getFormat.
        std::shared_ptr<ParamFormat> setFormat = std::make_shared<ParamFormat>();
        std::shared_ptr<ParamFormat> getFormat;
        uint32_t bytes = 0;
        Bytes command;
    };
    using CommandsFormatPtr = std::shared_ptr<CommandsFormat>;

    // The one process-wide instance, created on first call.
    static std::shared_ptr<AccessoryCommands> initCommands();

    static Bytes create(uint8_t id, uint8_t module, bool buffered, uint8_t numBytes);
    static void setFormat(CommandsFormat& cmd, Action act, bool both, const FormatTriple& format);

    // Rebuilds the named commands from scratch.
    void defineNameCommands();

    CommandsFormatPtr named(const std::string& name) const;
    CommandsFormatPtr byOpcode(Commands c) const;
    std::map<std::string, CommandsFormatPtr> nameCommands() const;
    std::map<Commands, CommandsFormatPtr> commands() const;

    // These equal the 0x41 and 0x40 module values used in the templates that setupNameCommand
    // builds.
    const uint8_t btlId = 0x41;
    const uint8_t appId = 0x40;
    GlobalsPtr state;

private:
    static void setupNameCommand(CommandsFormat& cmd, const std::string& name, uint8_t cmdId);

    // Mutable so the const lookup methods can lock it.
    mutable std::mutex mutex_;
    std::map<Commands, CommandsFormatPtr> commands_;
    std::map<std::string, CommandsFormatPtr> nameCommands_;
};

} // namespace VoskLink
