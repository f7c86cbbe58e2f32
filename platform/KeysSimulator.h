#pragma once

namespace Platform {

// Presses and releases keys on behalf of the user (head gestures).
class KeysSimulator
{
public:
    virtual ~KeysSimulator() = default;
    virtual bool sendKeyPress(unsigned key, bool pressed) = 0;
};

} // namespace Platform
