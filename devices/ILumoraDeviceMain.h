#pragma once

#include <QMetaObject>

#include <functional>
#include <string>
#include <vector>

class QObject;

namespace Platform {
class KadrelFirmwareApi;
}

namespace Devices {

// Model interface of the Lumora.
class ILumoraDeviceMain
{
public:
    virtual ~ILumoraDeviceMain() = default;

    virtual bool setSidetone(bool) = 0;
    virtual bool setGameVoiceMix(unsigned) = 0;
    virtual bool setWirelessBtMix(unsigned) = 0;
    virtual bool setAutoShutdownMinutes(unsigned) = 0;
    virtual bool setCurrentEqPreset(unsigned) = 0;
    virtual bool setEqBand(unsigned preset, unsigned band, int gain) = 0;
    virtual bool setMicLevel(unsigned) = 0;

    virtual bool loadAutoShutdownMinutes(unsigned&) = 0;
    virtual bool loadEqPresetBands(unsigned preset, std::vector<int>& gains) = 0;
    virtual bool loadFirmwareVersion(std::string&) = 0;

    virtual bool readMicMute(bool&) = 0;
    virtual bool readSidetone(bool&) = 0;
    virtual bool readMicLevel(unsigned&) = 0;
    virtual bool readBatteryLevel(unsigned&) = 0;
    virtual bool readCurrentEqPreset(unsigned&) = 0;
    virtual bool readGameVoiceMix(unsigned&) = 0;
    virtual bool readWirelessBtMix(unsigned&) = 0;

    // The callback runs in the thread of context whenever the headset reports
    // new dynamic values.
    virtual QMetaObject::Connection connectDynamicsUpdatedCallback(QObject* context,
                                                                   const std::function<void()>& callback) = 0;
    virtual bool disconnectDynamicsUpdatedCallback(QObject* context) = 0;
    // Owned by the device; null when it has none.
    virtual Platform::KadrelFirmwareApi* getFirmwareApi() = 0;
};

} // namespace Devices
