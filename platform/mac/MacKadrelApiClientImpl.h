#pragma once

#include "lumora/LumoraFwType.h"

#include "SpinFlag.h"
#include "TimersThread.h"
#include "VoskManager.h"

#include <QObject>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Platform {

// Drives the bridge manager for the Lumora: defines its commands, follows
// the accessory's life, keeps what the headset reports in a cache that
// readers copy under a spin flag, polls, writes and installs firmware.
class MacKadrelApiClientImpl : public QObject
{
    Q_OBJECT

public:
    MacKadrelApiClientImpl(Utils::TimersThread::RawClock clock, VoskBridge::ChallengeResponder responder);
    ~MacKadrelApiClientImpl() override;

    bool hasDevice() const;
    bool pollDynamics(bool enable);
    bool loadAutoShutdownMinutes(unsigned& minutes);
    bool loadEqPresetBands(unsigned preset, std::vector<int>& gains);
    bool loadFirmwareVersion(std::string& version);
    bool setSidetone(bool on);
    bool setGameVoiceMix(unsigned value);
    bool setWirelessBtMix(unsigned value);
    bool setAutoShutdownMinutes(unsigned minutes);
    bool setCurrentEqPreset(unsigned preset);
    bool setEqBand(unsigned preset, unsigned band, int gain);
    bool setMicLevel(unsigned level);
    bool readMicMute(bool& muted);
    bool readSidetone(bool& on);
    bool readMicLevel(unsigned& level);
    bool readBatteryLevel(unsigned& percent);
    bool readCurrentEqPreset(unsigned& preset);
    bool readGameVoiceMix(unsigned& value);
    bool readWirelessBtMix(unsigned& value);
    bool installFw(LumoraFwType part, const std::vector<unsigned char>& image, unsigned bundleVersion);
    bool setFwBundleVersion(unsigned version);
    bool switchFw();

    // The bridge's events, on the accessory link's threads.
    void adminCallback(int64_t event, const VoskBridge::Value& value);
    void responseCallback(const std::string& command, const VoskBridge::OutputList& values, int64_t status);
    void statusCallback(int64_t event, const VoskBridge::Value& value);

signals:
    void deviceGone();
    void dynamicDataUpdated();
    void installingFwFinished();
    void installingFwFailed();
    void installingFwProgress(uint percents);

private:
    struct Cache
    {
        std::string firmwareVersion;
        std::array<std::vector<int>, 5> presets;
        std::optional<unsigned> currentEqPreset;
        std::optional<unsigned> gameChatLevel;
        std::optional<unsigned> wirelessBtMix;
        std::optional<unsigned> autoShutdownMinutes;
        std::optional<unsigned> micGainTableSize;
        std::optional<unsigned> micGainIndex;
        std::optional<unsigned> batteryLevel;
        std::optional<bool> sidetone;
        std::optional<bool> micMute;
        std::optional<unsigned> currentAppSet;
        bool present = false;
    };

    struct Answer;
    struct Command;
    // The commands the client defines, in their order, with what their
    // answers do to the cache.
    static const std::vector<Command>& commands();
    void defineCommands();
    // A number answered for `command`, range-checked and stored.
    void storeNumber(const Command& command, unsigned value);
    void readData();
    // Drops a ready accessory: polls stopped, cache emptied, deviceGone.
    void removeCurrent();
    void stopPolls();
    void resetData();
    // A write of one value; true when the bridge took it.
    bool write(const char* command, const VoskBridge::Value& value);
    // Writes `value` and caches `cached`, taken back when the bridge refuses.
    template <class T>
    bool writeCached(const char* command, std::optional<T> Cache::*field, T value, T cached);
    void read(const char* command);
    template <class T>
    bool readCached(std::optional<T> Cache::*field, T& out);
    template <class T>
    void store(std::optional<T> Cache::*field, T value);
    void setPresent(bool present);
    // The set that is not running; nothing when the running one is unknown.
    std::optional<unsigned> otherSet();

    std::shared_ptr<VoskBridge::AccessoryManager> m_manager;
    std::shared_ptr<VoskBridge::Vosk2Protocol> m_delegate;
    bool m_hasResponder;
    mutable Devices::SpinFlag m_spin;
    Cache m_cache;
    // Counts the drops of the cache, under the spin flag.
    uint64_t m_generation = 0;
    std::atomic<int64_t> m_fwTech{0};
    std::atomic<bool> m_ready{false};
    // The link finds a headset already plugged in while the constructor
    // still defines the commands: its readiness waits for them.
    std::mutex m_definedMutex;
    std::condition_variable m_definedCondition;
    bool m_defined = false;
    const std::thread::id m_constructingThread = std::this_thread::get_id();
    std::atomic<uint8_t> m_accessoryId{0};
    // An image write was accepted and has not ended yet.
    std::atomic<bool> m_installing{false};
    Utils::TimersThread m_timers;
    std::atomic<Utils::TimersThread::TimerId> m_dynamicsTimer{Utils::TimersThread::InvalidId};
    std::atomic<Utils::TimersThread::TimerId> m_batteryTimer{Utils::TimersThread::InvalidId};
};

} // namespace Platform
