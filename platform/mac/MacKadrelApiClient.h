#pragma once

#include "lumora/KadrelApiClient.h"

#include "TimersThread.h"
#include "VoskManager.h"

#include <memory>

namespace Platform {

class MacKadrelApiClientImpl;

// The Lumora's accessory-link client over VoskBridge. Every operation goes
// to the implementation; its signals come back on the accessory link's
// threads (or the client's poll thread) unchanged.
class MacKadrelApiClient : public KadrelApiClient
{
    Q_OBJECT

public:
    struct Options
    {
        // The poll thread's clock; empty for the steady clock.
        Utils::TimersThread::RawClock clock;
        // Answers the headset's flash-access challenge. None is built in:
        // without one, firmware installation is refused.
        VoskBridge::ChallengeResponder challengeResponder;
    };

    explicit MacKadrelApiClient(Options options = {});
    ~MacKadrelApiClient() override;

    // The process-wide client, made on first use.
    static MacKadrelApiClient* GetMacKadrelApiClient();

    bool hasDevice() const override;
    bool pollDynamics(bool on) override;
    bool loadAutoShutdownMinutes(unsigned& minutes) override;
    bool loadEqPresetBands(unsigned preset, std::vector<int>& gains) override;
    bool loadFirmwareVersion(std::string& version) override;
    bool setSidetone(bool on) override;
    bool setGameVoiceMix(unsigned mix) override;
    bool setWirelessBtMix(unsigned mix) override;
    bool setAutoShutdownMinutes(unsigned minutes) override;
    bool setCurrentEqPreset(unsigned preset) override;
    bool setEqBand(unsigned preset, unsigned band, int gain) override;
    bool setMicLevel(unsigned level) override;
    bool readMicMute(bool& muted) override;
    bool readSidetone(bool& on) override;
    bool readMicLevel(unsigned& level) override;
    bool readBatteryLevel(unsigned& level) override;
    bool readCurrentEqPreset(unsigned& preset) override;
    bool readGameVoiceMix(unsigned& mix) override;
    bool readWirelessBtMix(unsigned& mix) override;
    bool installFw(LumoraFwType part, const std::vector<unsigned char>& image, unsigned bundleVersion) override;
    bool setFwBundleVersion(unsigned version) override;
    bool switchFw() override;

private:
    std::unique_ptr<MacKadrelApiClientImpl> m_impl;
};

} // namespace Platform
