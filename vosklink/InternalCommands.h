#pragma once

// Built-in command tables: the bootloader and framework banks, the second
// chip generation's banks, the dual-firmware command, and the opcode
// dictionary behind the framework's named commands.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VoskLink {

class AccessoryEngine;
class Globals;

// (name, opcode) in opcode order.
const std::vector<std::pair<std::string, uint8_t>>& Vosk2BtldrCommands();

// Each defines nothing while the process-wide engine reference is unset.
void defineVosk2Commands(AccessoryEngine& eng, const Globals& myState);
void definePXLDCommands(AccessoryEngine& eng);
void definePXLDAppCommands();
void addDualFWCommands(AccessoryEngine& eng);

} // namespace VoskLink
