#pragma once

#include <cstdint>

// The parts of a Lumora firmware bundle.
enum class LumoraFwType : uint32_t
{
    None = 0,
    Persist = 1,
    Params = 2,
    Data = 3,
    Firmware = 4,
};
