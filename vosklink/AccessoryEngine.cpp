#include "AccessoryEngine.h"

namespace VoskLink {

AccessoryEngine::AccessoryEngine(GlobalsPtr myState)
    : myState_(myState ? std::move(myState) : std::make_shared<Globals>())
{
}

AccessoryEngine::~AccessoryEngine()
{
    // The tables must not reach a destroyed engine.
    if (engine() == this)
        setEngine(nullptr);
}

bool AccessoryEngine::addToCommand(const std::string& bankName, const std::string& command, uint8_t group,
                                   uint8_t cmdId, uint8_t moduleId, CommandType type, bool preempt,
                                   const std::optional<FormatTriple>& setFormat,
                                   const std::optional<FormatTriple>& getFormat)
{
    if (moduleId == 0) {
        auto active = findAccessory(myState_->activeAccessory);
        if (!active || active->appModuleId == 0) {
            diagPrint("addToCommand: Module Id not defined");
            return false;
        }
        moduleId = active->appModuleId;
    }

    CommandBankPtr target;
    {
        std::lock_guard<std::mutex> lock(banksMutex_);
        target = findBank(cmdBank_, bankName);
        if (!target) {
            target = std::make_shared<CommandBank>();
            target->bankId = moduleId;
            target->moduleId = moduleId;
            target->name = bankName;
            cmdBank_.push_back(target);
            myState_->cmdBank.push_back(target);
        }
    }
    return target->commands->define(command, group, cmdId, moduleId, type, preempt, setFormat, getFormat);
}

CommandBankPtr AccessoryEngine::bank(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(banksMutex_);
    return findBank(cmdBank_, name);
}

std::vector<CommandBankPtr> AccessoryEngine::banks() const
{
    std::lock_guard<std::mutex> lock(banksMutex_);
    return cmdBank_;
}

std::vector<std::string> AccessoryEngine::supportedCommands(const std::string& name) const
{
    auto b = bank(name);
    return b ? b->commands->names() : std::vector<std::string>{};
}

} // namespace VoskLink
