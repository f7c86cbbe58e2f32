// A simulated accessory chip with firmware: application and bootloader
// modes, one or two firmware sets with their image maps, flash access
// authorization, flash memory and a persist area.
//
//   VoskFirmwareSim::Options o;
//   o.dual = true;                      // two firmware sets
//   auto sim = VoskFirmwareSim::plug(o);
//   sim->refuseAuthorization(true);     // every answer is refused
//   sim->failWriteAt(0x21000);          // that write chunk fails
//   sim->refuseCommits(true);           // image commits answer Failed
//   sim->flash().corruptWriteAt(0x21000);   // ... or is stored wrongly
//   sim->state().imageMap(1)            // the maps as the device keeps them
//
// A jump to the bootloader, and a reset, unplug the device and plug a new
// one (another HID path) that shares this state, as a real chip re-enumerates.
// Keep using the first object: every accessor reads the shared state.
//
// The flash commands (erase, write, verify, read) and the commit need flash
// access: in the bootloader after authentication; with two firmware sets the
// application may write the set that does not run once it is authenticated.
// Authentication answers are checked with testChallengeAnswer(), the
// derivation that tests install in the library. A bundle version set and
// committed is the firmware version the chip reports once it restarts.
#pragma once

#include "VoskFlashAccessorySim.h"

#include <array>
#include <condition_variable>
#include <thread>

namespace HidSim {

class VoskFirmwareSim : public VoskAccessorySim
{
public:
    struct Section
    {
        uint32_t address = 0;
        uint32_t size = 0; // 4096-byte units
        uint32_t version = 0;
    };
    // Parameters, firmware, data.
    using ImageMap = std::array<Section, 3>;

    struct Options
    {
        bool dual = false;
        bool startInApp = true;
        uint8_t runningSet = 0;
        uint32_t flashBase = 0;
        uint32_t flashSize = 0x300000;
        std::array<ImageMap, 2> maps{{{{{0x010000, 1, 0x010000}, {0x020000, 16, 0x010000}, {0x040000, 2, 0x010000}}},
                                      {{{0x110000, 1, 0x010000}, {0x120000, 16, 0x010000}, {0x140000, 2, 0x010000}}}}};
    };

    // What the device keeps across re-enumerations.
    struct State
    {
        explicit State(const Options& o);
        bool dual;
        bool app;
        bool authorized = false;
        bool refuse = false;
        bool alreadyAuthorized = false;
        // Whether the device takes flash commands now.
        bool flashAccess() const;
        bool runAppOnReset = false;
        uint8_t currentSet;
        uint8_t nextSet;
        std::array<bool, 2> valid{{true, true}};
        std::array<ImageMap, 2> maps;
        std::vector<uint8_t> challenge;
        std::optional<uint32_t> failWriteAt;
        bool refuseCommits = false;
        std::shared_ptr<VoskFlashModel> flash;
        // (destination set, section) of each section copy, in order.
        std::vector<std::pair<uint8_t, uint8_t>> reuses;
        // Commits as (set, section, size, version).
        std::vector<std::array<uint32_t, 4>> commits;
        int invalidations = 0;
        int configCommits = 0;
        // The bundle version the host set on the bootloader module, kept
        // by the next configuration commit; the firmware version the chip
        // reports from its next start on.
        std::optional<uint32_t> setBundleVersion;
        std::optional<uint32_t> bundleVersion;
        int reconnections = 0;
        int authResponses = 0;
        // Flash requests refused for want of access.
        int refusedFlashRequests = 0;
        std::chrono::microseconds exchangeLatency{0};
        // Requests that reached the device, and the time their latency took
        // on this machine.
        int exchanges = 0;
        std::chrono::nanoseconds latencySpent{0};
        std::mutex mutex;
        std::condition_variable changed;
        std::weak_ptr<VoskFirmwareSim> current;
        bool stopping = false;
        std::vector<std::thread> workers;
        ~State();

        uint8_t setByte() const;
        ImageMap imageMap(uint8_t set);
    };

    explicit VoskFirmwareSim(const Options& options);
    VoskFirmwareSim(const Options& options, std::shared_ptr<State> state, const Identity& identity);
    static std::shared_ptr<VoskFirmwareSim> plug(const Options& options);

    // The derivation the simulated chip expects, and tests install.
    static std::vector<uint8_t> testChallengeAnswer(const std::vector<uint8_t>& serial,
                                                    const std::vector<uint8_t>& challenge);

    State& state() { return *state_; }
    VoskFlashModel& flash() { return *state_->flash; }
    bool inApplication();
    void refuseAuthorization(bool refuse);
    void setAlreadyAuthorized(bool on);
    void failWriteAt(uint32_t address);
    void refuseCommits(bool refuse);
    // Time the chip takes for each request it answers (a full-speed
    // device answers one report exchange per 1 ms frame).
    void setExchangeLatency(std::chrono::microseconds latency);
    // What the device has answered so far, and how long its latency took
    // (a sleep overshoots on a loaded machine): the time the wire alone
    // needs, against which a benchmark sets the host's share.
    struct ExchangeStats
    {
        int exchanges = 0;
        std::chrono::nanoseconds latency{0};
    };
    ExchangeStats exchangeStats();
    // The device object now on the bus (a later one after a re-enumeration).
    std::shared_ptr<VoskFirmwareSim> current();
    // Blocks until the device has re-enumerated `count` times.
    bool waitForReconnections(int count, std::chrono::milliseconds limit);

protected:
    std::optional<Reply> answer(const Request& request) override;
    // The device that comes back after a re-enumeration, sharing the state.
    virtual std::shared_ptr<VoskFirmwareSim> successor();
    const Options& options() const { return options_; }
    const std::shared_ptr<State>& sharedState() const { return state_; }

private:
    std::optional<Reply> firmwareAnswer(const Request& r);
    std::optional<Reply> flashAnswer(const Request& r);
    std::optional<Reply> commitAnswer(const Request& r, const std::vector<uint8_t>& data);
    // Leaves the bus and comes back as a new device in the given mode.
    void reenumerate(bool app);

    Options options_;
    std::shared_ptr<State> state_;
};

} // namespace HidSim
