#pragma once

#include "KeysSimulator.h"

namespace Platform {

// Key presses are not simulated on the desktop: every press is refused.
class MacKeysSimulator : public KeysSimulator
{
public:
    bool sendKeyPress(unsigned key, bool pressed) override;
};

} // namespace Platform
