#pragma once

#include "lumora/KadrelApiClient.h"

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Plays the accessory-link client: scriptable cached values (absent until
// "received"), per-operation failure injection, a log of every call, and
// signals emitted from a worker thread as the real client's are.
class TestKadrelApiClient : public Platform::KadrelApiClient
{
public:
    struct State
    {
        bool hasDevice = false;
        std::optional<bool> micMute, sidetone;
        std::optional<unsigned> micLevel, batteryLevel, currentEqPreset, gameVoiceMix, wirelessBtMix,
            autoShutdownMinutes;
        std::array<std::optional<std::vector<int>>, 5> presets;
        std::optional<std::string> firmwareVersion;
        // The headset keeps the mic level in steps of this size.
        unsigned micLevelStep = 1;
    };

    // A connected headset that reported every value.
    static State FullState();

    State state() const;
    void setState(const State& state);
    void modify(const std::function<void(State&)>& change);

    // The named operation (e.g. "setEqBand") fails from now on.
    void failOperation(const std::string& name, bool fail = true);
    std::vector<std::string> calls() const;
    int countCalls(const std::string& name) const;
    void clearCalls();

    // Changes the values and emits dynamicDataUpdated() on a std::thread, as
    // the client does after a poll; returns once the thread ended.
    void pollFromWorkerThread(const std::function<void(State&)>& change = {});
    // Emits the firmware signals on a std::thread; returns the thread's id.
    std::thread::id emitFirmwareSignalsFromWorkerThread(uint percents);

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
    // Logs the call; false when the operation was made to fail.
    bool record(const std::string& name, const std::string& args = {});
    template <typename T>
    bool readValue(const char* name, const std::optional<T> State::*field, T& out);
    template <typename T>
    bool writeValue(const char* name, std::optional<T> State::*field, T value);

    mutable std::mutex m_lock;
    State m_state;
    std::set<std::string> m_failing;
    std::vector<std::string> m_calls;
};
