#pragma once

#include "Enumer.h"

#include <cstdint>

// Device type codes; the same codes as the user-interface model types. The
// key of Zephyra is also the folder name of saved Zephyra firmware.
enum class DeviceType : uint32_t
{
    None = 0,
    Orvix = 1,
    Lumora = 2,
    Zephyra = 3,
};

// Zephyra hardware variants; the keys are update-feed attribute names and the
// file stems of saved firmware images.
enum class ZephyraHwType : uint32_t
{
    PsHeadset = 0,
    PsDongle = 1,
    XboxHeadset = 2,
    XboxDongle = 3,
};

template <>
void EnumerMetadataStorageHelper<DeviceType>::FillData(Data& data);
template <>
void EnumerMetadataStorageHelper<ZephyraHwType>::FillData(Data& data);
