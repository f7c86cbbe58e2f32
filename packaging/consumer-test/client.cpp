// Defines one command through each library and finds it listed again.
#include <AccessoryManager.h>
#include <VoskManager.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Exact, case-sensitive match.
bool listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

int main()
{
    VoskLink::AccessoryManager link;
    const VoskLink::FormatTriple setFormat{{VoskLink::ParamType::Bool}, {}, {}};
    // The check passes only if the define succeeds and the name appears in the supported commands
    // right after.
    if (!link.define("LinkProbe", 105, 2, VoskLink::CommandType::Buffered, setFormat, std::nullopt)
        || !listed(link.getSupportedCommands(), "LinkProbe")) {
        std::puts("VoskLink: the defined command is not listed");
        return 1;
    }

    // init may give a null manager, which is reported as a failure like a missing name.
    const auto bridge = VoskBridge::AccessoryManager::init();
    const auto format = std::make_shared<VoskBridge::ParameterFormat>(
        std::vector<int64_t>{VoskBridge::rawValue(VoskBridge::ParamType::Bool)}, std::vector<std::string>{},
        std::vector<int64_t>{});
    if (!bridge
        || !bridge->defineWithCommand("BridgeProbe", 105, 3, VoskBridge::rawValue(VoskBridge::CommandType::Buffered),
                                      format)
        || !listed(bridge->getSupportedCommandsForGroup(), "BridgeProbe")) {
        std::puts("VoskBridge: the defined command is not listed");
        return 1;
    }
    // Reached only when both libraries have listed their probe command.
    std::puts("VoskLink and VoskBridge: ok");
    return 0;
}
