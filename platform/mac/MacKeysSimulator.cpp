/*
 * Desktop key simulator: every sendKeyPress is refused, and the factory returns a new instance on
 * each call.
 */
#include "MacKeysSimulator.h"

#include "PlatformFactories.h"

namespace Platform {

bool MacKeysSimulator::sendKeyPress(unsigned /*key*/, bool /*pressed*/)
{
    return false;
}

std::unique_ptr<KeysSimulator> GetKeysSimulator()
{
    return std::make_unique<MacKeysSimulator>();
}

} // namespace Platform
