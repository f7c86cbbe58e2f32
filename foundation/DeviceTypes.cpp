/*
 * Registers lower-case keys for the device type and hardware variant enums. These rows have no
 * captions, so their translations are empty. There is no setDefault call, so Default returns the
 * invalid value.
 */
#include "DeviceTypes.h"

template <>
void EnumerMetadataStorageHelper<DeviceType>::FillData(Data& data)
{
    EnumerAppend(data, DeviceType::None, "none");
    EnumerAppend(data, DeviceType::Orvix, "orvix");
    EnumerAppend(data, DeviceType::Lumora, "lumora");
    EnumerAppend(data, DeviceType::Zephyra, "zephyra");
}

template <>
void EnumerMetadataStorageHelper<ZephyraHwType>::FillData(Data& data)
{
    EnumerAppend(data, ZephyraHwType::PsHeadset, "ps_headset");
    EnumerAppend(data, ZephyraHwType::PsDongle, "ps_dongle");
    EnumerAppend(data, ZephyraHwType::XboxHeadset, "xbox_headset");
    EnumerAppend(data, ZephyraHwType::XboxDongle, "xbox_dongle");
}
