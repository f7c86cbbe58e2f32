// A simulated Lumora: a dual-set accessory chip (VoskFirmwareSim) laid out
// as the Lumora's flash, answering the headset's settings commands on the
// application module.
//
//   auto sim = HidSim::LumoraSim::plug();
//   sim->change([](auto& s) { s.gameChat = 101; });   // what reads answer
//   sim->failCommand(105, 2, 7);      // "SideTone" answers status 7 from now on
//   sim->settings().sidetone          // what writes left
//   sim->writes(98, 130)              // set requests of "GameChatLevel"
//
// Commands (module 0x43, buffered; group/id): SideTone 105/2, MicMute 1/15,
// GameChatLevel 98/130, WirelessBtMix 245/16, GrEqCurrentPreset 241/146,
// GrEqBandGains 241/148 (get with preset and count), GrEqSetGain 243/3,
// MicGainDefaultIndex 115/4, MicGainTableSize 115/5, AutoShutdownMinutes
// 173/1; BatteryLevel is a direct read on module 21, group 0, id 255. A
// write is answered with the value it stored, as the headset echoes it.
#pragma once

#include "VoskFirmwareSim.h"

namespace HidSim {

class LumoraSim : public VoskFirmwareSim
{
public:
    struct Settings
    {
        bool sidetone = true;
        bool micMute = false;
        uint32_t gameChat = 40;
        uint32_t wirelessBt = 8;
        uint32_t preset = 1;
        uint32_t micTableSize = 16;
        uint32_t micIndex = 8;
        uint32_t autoShutdown = 30;
        uint32_t battery = 77;
        std::array<std::array<int32_t, 10>, 5> bands{};
    };
    struct Shared
    {
        mutable std::mutex mutex;
        Settings settings;
        std::map<std::pair<uint8_t, uint8_t>, uint8_t> failing;
    };

    // Dual firmware, set 0 running, the images where the Lumora keeps them.
    static Options lumoraLayout();
    explicit LumoraSim(const Options& options);
    LumoraSim(const Options& options, std::shared_ptr<State> state, const Identity& identity,
              std::shared_ptr<Shared> shared);
    static std::shared_ptr<LumoraSim> plug(const Options& options = lumoraLayout());

    Settings settings() const;
    void change(const std::function<void(Settings&)>& edit);
    // Every later request of that command is answered with `status`; 0 ends it.
    void failCommand(uint8_t group, uint8_t id, uint8_t status);
    // Set requests of that command (group, id) this device object received.
    int writes(uint8_t group, uint8_t id);

protected:
    std::optional<Reply> answer(const Request& request) override;
    std::shared_ptr<VoskFirmwareSim> successor() override;

private:
    std::optional<Reply> lumoraAnswer(const Request& request);

    std::shared_ptr<Shared> shared_;
};

} // namespace HidSim
