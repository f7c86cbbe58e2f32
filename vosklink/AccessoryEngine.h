#pragma once

// The accessory engine. This unit holds its command banks so far; the
// connection, sequence and image-update parts build on it.

#include "GenericCommands.h"
#include "utils.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace VoskLink {

class AccessoryEngine {
public:
    explicit AccessoryEngine(GlobalsPtr myState = std::make_shared<Globals>());
    ~AccessoryEngine();
    AccessoryEngine(const AccessoryEngine&) = delete;
    AccessoryEngine& operator=(const AccessoryEngine&) = delete;

    const GlobalsPtr& settings() const { return myState_; }

    // Defines a command in the named bank, creating the bank (in the engine
    // and in its settings) on first use. A module id of 0 stands for the
    // active accessory's application module.
    bool addToCommand(const std::string& bank, const std::string& command, uint8_t group, uint8_t cmdId,
                      uint8_t moduleId, CommandType type, bool preempt,
                      const std::optional<FormatTriple>& setFormat,
                      const std::optional<FormatTriple>& getFormat);

    CommandBankPtr bank(const std::string& name) const;
    std::vector<CommandBankPtr> banks() const;
    // Command names of a bank, in name order; empty for an unknown bank.
    std::vector<std::string> supportedCommands(const std::string& bank) const;

private:
    GlobalsPtr myState_;
    mutable std::mutex banksMutex_;
    std::vector<CommandBankPtr> cmdBank_;
};

} // namespace VoskLink
