#pragma once

#include "lumora/LumoraFwType.h"

#include <QObject>

#include <string>
#include <vector>

namespace Platform {

// What the Lumora device needs of the accessory-link client. Reads answer from
// values the client received from the headset and fail until one arrived. The
// signals come from the accessory link's threads.
class KadrelApiClient : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~KadrelApiClient() override = default;

    virtual bool hasDevice() const = 0;
    virtual bool pollDynamics(bool on) = 0;
    virtual bool loadAutoShutdownMinutes(unsigned& minutes) = 0;
    virtual bool loadEqPresetBands(unsigned preset, std::vector<int>& gains) = 0;
    virtual bool loadFirmwareVersion(std::string& version) = 0;
    virtual bool setSidetone(bool on) = 0;
    virtual bool setGameVoiceMix(unsigned mix) = 0;
    virtual bool setWirelessBtMix(unsigned mix) = 0;
    virtual bool setAutoShutdownMinutes(unsigned minutes) = 0;
    virtual bool setCurrentEqPreset(unsigned preset) = 0;
    virtual bool setEqBand(unsigned preset, unsigned band, int gain) = 0;
    virtual bool setMicLevel(unsigned level) = 0;
    virtual bool readMicMute(bool& muted) = 0;
    virtual bool readSidetone(bool& on) = 0;
    virtual bool readMicLevel(unsigned& level) = 0;
    virtual bool readBatteryLevel(unsigned& level) = 0;
    virtual bool readCurrentEqPreset(unsigned& preset) = 0;
    virtual bool readGameVoiceMix(unsigned& mix) = 0;
    virtual bool readWirelessBtMix(unsigned& mix) = 0;
    virtual bool installFw(LumoraFwType part, const std::vector<unsigned char>& image, unsigned bundleVersion) = 0;
    virtual bool setFwBundleVersion(unsigned version) = 0;
    virtual bool switchFw() = 0;

signals:
    void deviceGone();
    // After the client stored a new set of polled values.
    void dynamicDataUpdated();
    void installingFwFinished();
    void installingFwFailed();
    void installingFwProgress(uint percents);
};

} // namespace Platform
