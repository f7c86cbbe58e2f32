#pragma once

#include "DeviceData.h"

#include <QQuaternion>

namespace Devices {

// Model interface of the Orvix. Every operation fails by default and leaves
// its arguments untouched, so a device class overrides only what its headset
// supports; head tracking is assumed available unless a class says otherwise.
class IDeviceMain
{
public:
    virtual ~IDeviceMain() = default;

    virtual bool setPersonalizationSettings(const DeviceData::PersonalizationSettings&) { return false; }
    virtual bool setEqProfile(DeviceData::EqProfile) { return false; }
    virtual bool loadPersonalizationSettings(DeviceData::PersonalizationSettings&) { return false; }
    virtual bool loadSoundMode(DeviceData::SoundMode& /*mode*/, bool& /*available*/) { return false; }
    virtual bool loadFwVersions(unsigned& /*alc4042*/, unsigned& /*gd32*/, unsigned& /*wnx7000*/) { return false; }
    virtual bool loadWnxValid(bool&) { return false; }
    virtual bool readHeadPosition(QQuaternion&) { return false; }
    virtual bool readStatus3D(DeviceData::Status3D&) { return false; }
    virtual bool readMicLevel(unsigned char&) { return false; }
    virtual bool readMicMute(bool&) { return false; }
    virtual bool readBatteryPercentage(double&) { return false; }
    virtual bool readEqProfilie(DeviceData::EqProfile&) { return false; }
    virtual bool setBatteryChargingEnabled(bool) { return false; }
    virtual bool set3dStatus(DeviceData::Status3D) { return false; }
    virtual bool centralize() { return false; }
    virtual bool setSoundMode(DeviceData::SoundMode) { return false; }
    virtual bool isHeadtrackingAvailable() const { return true; }
};

} // namespace Devices
